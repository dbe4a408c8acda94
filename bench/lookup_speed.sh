#!/bin/sh
# A command that names its recorder finds it at once: the wall time of `scoutrel-cli disks MAC`
# against that of `scoutrel-cli search` of the same lab (the demo's three simulated recorders,
# with the protocol's real time limits), inside a private network namespace. Goal: the disks
# command under 10 % of the search.
set -eu
. "$(dirname "$0")/../scripts/bench-setup.sh"
exec "$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 EXAMPLE=$3
  . "$4"
  WORK=$(mktemp -d)
  trap "kill \$(jobs -p) 2>/dev/null; rm -rf \"$WORK\"" EXIT
  export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
  export XDG_RUNTIME_DIR="$WORK/runtime"
  "$SIM" --config "$EXAMPLE" --run-seconds 120 >"$WORK/ready" &
  wait_for_sim "$WORK/ready" $! 100 || { echo "bench: the simulator did not start" >&2; exit 1; }
  now() { date +%s%N; }
  start=$(now); "$CLI" search >/dev/null; search_ns=$(($(now) - start))
  start=$(now); printf "\n" | "$CLI" disks 00:11:22:33:44:55 --password-stdin >"$WORK/disks" 2>&1 || true
  disks_ns=$(($(now) - start))
  grep -q "Disk 1" "$WORK/disks" || { echo "bench: disks did not answer:"; cat "$WORK/disks"; exit 1; }
  awk -v s="$search_ns" -v d="$disks_ns" "BEGIN {
    printf \"search: %.2f s; disks MAC: %.3f s; ratio %.1f %% (goal: under 10 %%)\n\", s / 1e9, d / 1e9, 100 * d / s
    exit (d < s / 10) ? 0 : 1 }"
' lookup-speed "$SIM" "$CLI" "$ROOT/sim/examples/demo.json" "$ROOT/scripts/sim-ready.sh"
