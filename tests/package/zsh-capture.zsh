# zsh -f capture.zsh COMPLETION-DIR LINE: the words zsh's completion offers at the end of LINE,
# one a line. An interactive zsh on a pseudo-terminal gets LINE and a Tab; its compadd is
# wrapped to print what it adds, between two marks.
zmodload zsh/zpty || exit 3
zpty z zsh -f -i || exit 3
setup=$(mktemp) || exit 3
trap 'rm -f $setup; zpty -d z 2>/dev/null' EXIT
cat >$setup <<EOF
PROMPT= RPROMPT=
fpath=(${(q)1} \$fpath)
autoload -Uz compinit && compinit -u -D
bindkey '^I' complete-word
__capture_mark() { print -rn -- \$'\\n@@mark@@\\n' }
compprefuncs=(__capture_mark)
comppostfuncs=(__capture_mark exit)
compadd() {
  # Calls that only fill arrays or ask are the builtin's alone.
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a __hits
  builtin compadd -A __hits "\$@"
  local __hit
  for __hit in \$__hits; do print -r -- "@@hit@@\$__hit"; done
}
print @@ready@@
EOF
zpty -w z "source ${(q)setup}"
local out
repeat 50; do
  zpty -r -t z out 2>/dev/null || { sleep 0.1; continue }
  [[ $out == *@@ready@@* ]] && break
done
zpty -w -n z "$2"$'\t'
integer marks=0
while zpty -r z out; do
  [[ $out == *@@mark@@* ]] && (( ++marks == 2 )) && break
  [[ $out == @@hit@@* ]] && print -r -- ${${out#@@hit@@}%$'\r'*}
done
