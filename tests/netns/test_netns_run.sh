#!/bin/sh
# netns-run.sh never runs its command in a namespace it did not make, whatever the
# environment says; a command of it that runs it again stays in the namespace it made. Every
# command here only reads which namespace it is in: nothing is sent anywhere.
# Usage: test_netns_run.sh PATH/TO/netns-run.sh. Exit 77 (skipped) when no namespace can be
# made, or when this already runs inside a test namespace (there is no host network to test).
set -u
RUN=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

ours_only() {
  for link in $(ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }'); do
    case $link in lo | t0 | t1 | u0 | u1) ;; *) return 1 ;; esac
  done
}
if ours_only; then
  echo "already inside a test network namespace: nothing to test here" >&2
  exit 77
fi
if ! unshare --user --map-root-user --net --pid --fork --kill-child true 2>/dev/null; then
  echo "no network namespace can be made here" >&2
  exit 77
fi
host=$(readlink /proc/self/ns/net)
err=$(mktemp)
trap 'rm -f "$err"' EXIT

# The variable set in this namespace, alone or with this namespace's own identity: the
# command runs elsewhere, and says so.
for forged in "" "$host"; do
  out=$(SCOUTREL_IN_NETNS=1 SCOUTREL_NETNS_ID=$forged "$RUN" readlink /proc/self/ns/net 2>"$err")
  rc=$?
  [ $rc -eq 0 ] || fail "the command failed ($rc) with SCOUTREL_NETNS_ID='$forged'"
  [ -n "$out" ] && [ "$out" != "$host" ] ||
    fail "the command ran in this namespace ($out) with SCOUTREL_NETNS_ID='$forged'"
  grep -q "not the test network namespace" "$err" ||
    fail "no word of the refused variable with SCOUTREL_NETNS_ID='$forged'"
done

# The command's own links are the namespace's, never this one's.
links=$(SCOUTREL_IN_NETNS=1 SCOUTREL_NETNS_ID=$host "$RUN" ip -o link show 2>/dev/null |
  awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | sort | tr '\n' ' ')
[ "$links" = "lo t0 t1 " ] || fail "the command saw the links '$links'"

# Run again by its command, it stays in the namespace it made.
same=$("$RUN" sh -c '
  outer=$(readlink /proc/self/ns/net)
  inner=$("$1" readlink /proc/self/ns/net)
  [ "$outer" = "$inner" ] && echo same' nested "$RUN" 2>&1)
[ "$same" = same ] || fail "a nested run left the namespace: $same"

# Run again from another namespace made inside it (the variables inherited), it makes one of
# its own rather than run there.
moved=$("$RUN" sh -c '
  unshare --net sh -c "
    here=\$(readlink /proc/self/ns/net)
    there=\$(\"\$1\" readlink /proc/self/ns/net 2>/dev/null)
    [ -n \"\$there\" ] && [ \"\$here\" != \"\$there\" ] && echo elsewhere" inner "$1"' \
  nested "$RUN" 2>&1)
[ "$moved" = elsewhere ] || fail "a run from a namespace it did not make stayed there: $moved"

[ $failures -eq 0 ] && echo "PASS: netns-run.sh runs nothing in a namespace it did not make"
exit $((failures > 0))
