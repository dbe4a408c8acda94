#!/bin/sh
# Installs the build into a temporary DESTDIR under /usr, as the package does, and checks what
# an installed Scoutrel is made of: the file list and its split into the Debian packages, no run
# path, the validators' verdicts on the desktop entry, the metainfo and the manual pages, their
# translations and screenshots, the icons' sizes, the changelogs' newest entries, that the
# terminal tool and the simulator link no GUI library, and that each installed program answers
# --version with the project's version.
# usage: check-install.sh BUILD-DIR SOURCE-DIR VERSION
set -u
build=$1
source=$2
version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! DESTDIR="$root/dest" cmake --install "$build" --prefix /usr >"$root/install.log" 2>&1; then
  cat "$root/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
dest=$root/dest

(cd "$dest" && find . \( -type f -o -type l \) | sed 's|^\.||' | LC_ALL=C sort) >"$root/files"
if ! diff -u "$source/tests/package/installed-files.txt" "$root/files" >&2; then
  fail "the installed files differ from tests/package/installed-files.txt (- expected, + installed)"
fi

# The packages split the installed files: each file is in one of them (package-files.txt) or
# left out on purpose (debian/not-installed); the packages add only what Debian's tools add.
grep -v '^#' "$source/debian/not-installed" | sed 's|^|/|' >"$root/left-out"
sed 's/^[^ ]* //' "$source/tests/package/package-files.txt" |
  grep -v -E '^/usr/share/doc/[^/]*/(changelog\.Debian\.gz|changelog\.gz|copyright)$|^/usr/share/lintian/overrides/' |
  cat - "$root/left-out" | LC_ALL=C sort >"$root/split"
if ! diff -u "$root/files" "$root/split" >&2; then
  fail "tests/package/package-files.txt and debian/not-installed do not split the installed files (- installed, + split)"
fi

for program in scoutrel scoutrel-cli scoutrel-sim; do
  binary=$dest/usr/bin/$program
  [ -x "$binary" ] || { fail "$program is not installed"; continue; }
  if readelf -d "$binary" | grep -E 'R(UN)?PATH' >&2; then
    fail "$program has a run path"
  fi
  # The terminal tool and the simulator run on machines without a desktop.
  if [ "$program" != scoutrel ] && ldd "$binary" | grep -E 'libQt6(Gui|Widgets)' >&2; then
    fail "$program links a GUI library"
  fi
  # The window answers before it makes its application, so no display is needed.
  answer=$("$binary" --version 2>&1)
  [ "$answer" = "$program $version" ] || fail "$program --version said '$answer', not '$program $version'"
done

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'
}
for png in "$dest"/usr/share/icons/hicolor/*/apps/scoutrel.png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  size=$(png_size "$png")
  [ "$size" = "$folder" ] || fail "$png is $size"
done

desktop=$dest/usr/share/applications/scoutrel.desktop
# Hints count: desktop-file-validate exits 0 on them, but they are what desktops trip on.
said=$(desktop-file-validate "$desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$said" ] || fail "desktop-file-validate: $said"

metainfo=$dest/usr/share/metainfo/com.kelvaro.scoutrel.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$root/appstream" 2>&1 || {
  cat "$root/appstream" >&2
  fail "appstreamcli validate --no-net"
}
grep -q '<launchable type="desktop-id">scoutrel.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch scoutrel.desktop"

# The window's languages are its language files, resources/<CODE>.txt, English the untranslated
# one: the desktop entry and the metainfo speak each of them, and no other.
codes=""
for file in "$source"/resources/*.txt; do
  name=$(basename "$file" .txt)
  language=$(echo "${name%%-*}" | tr 'A-Z' 'a-z')
  # Locale names: DE.txt is de, PT-BR.txt is pt_BR.
  case "$name" in *-*) code=${language}_${name#*-} ;; *) code=$language ;; esac
  codes="$codes $code"
  grep -q "<lang>$code</lang>" "$metainfo" || fail "the metainfo's languages do not list $code"
  [ "$code" = en ] && continue
  for key in Name GenericName Comment Keywords; do
    grep -q "^$key\[$code\]=." "$desktop" || fail "the desktop entry has no $key[$code]"
  done
  # Each text of the metainfo in each language: as many translations as English texts.
  for element in summary p li caption; do
    english=$(grep -c "<$element>" "$metainfo")
    translated=$(grep -c "<$element xml:lang=\"$code\">" "$metainfo")
    [ "$translated" -eq "$english" ] ||
      fail "the metainfo has $translated <$element> texts in $code for $english in English"
  done
  grep -q "<keyword xml:lang=\"$code\">" "$metainfo" || fail "the metainfo has no keyword in $code"
done
for code in $(sed -n 's/^[A-Za-z]*\[\([^]]*\)\]=.*/\1/p' "$desktop" | sort -u) \
  $(grep -o 'xml:lang="[^"]*"' "$metainfo" | sed 's/xml:lang="\(.*\)"/\1/' | sort -u); do
  case " $codes " in *" $code "*) ;; *) fail "$code is translated, but the window has no such language" ;; esac
done

# The screenshots of docs/, each at its own size, and only those.
for png in "$source"/docs/*.png; do
  name=$(basename "$png")
  size=$(png_size "$png")
  grep -q "<image type=\"source\" width=\"${size%x*}\" height=\"${size#*x}\">https://[^<]*/docs/$name</image>" \
    "$metainfo" || fail "the metainfo does not show docs/$name at ${size}"
done
for name in $(sed -n 's|.*<image[^>]*>[^<]*/docs/\([^<]*\)</image>.*|\1|p' "$metainfo"); do
  [ -f "$source/docs/$name" ] || fail "the metainfo shows docs/$name, which is not there"
done

newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$newest" = "$version" ] || fail "the metainfo's newest release is '$newest', not $version"
entry=$(gzip -dc "$dest/usr/share/doc/scoutrel/changelog.gz" | sed -n '1s/^scoutrel (\([^)]*\)).*/\1/p')
[ "$entry" = "$version" ] || fail "the changelog's newest entry is '$entry', not $version"
# The Debian package's own entry: the same version with a Debian revision.
entry=$(sed -n '1s/^scoutrel (\([^)]*\)).*/\1/p' "$source/debian/changelog")
case "$entry" in
  "$version"-[0-9]*) ;;
  *) fail "debian/changelog's newest entry is '$entry', not $version-REVISION" ;;
esac

for page in "$dest"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page")
  # man --warnings passes groff's warnings through on standard error; the page goes nowhere.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings $name: $warnings"
  gzip -dc "$page" | grep -q "^\.TH .* \"Scoutrel $version\"" || fail "$name does not name version $version"
done

bash -n "$dest/usr/share/bash-completion/completions/scoutrel-cli" || fail "the bash completion does not parse"
zsh -n "$dest/usr/share/zsh/vendor-completions/_scoutrel-cli" || fail "the zsh completion does not parse"
[ -x "$dest/usr/libexec/scoutrel/netns-run" ] || fail "netns-run is not executable"

[ "$failures" -eq 0 ] || exit 1
echo "installed tree checked: $(wc -l <"$root/files") files"
