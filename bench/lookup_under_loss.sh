#!/bin/sh
# How often scoutrel-cli finds a recorder named by its MAC on a lossy network: RUNS runs
# (default 24) of `scoutrel-cli verify MAC` against three simulated recorders that each drop
# half of all requests (a fresh drop seed per run), inside a private network namespace, at
# 50 ms per protocol second. Prints how many runs failed before sending anything (the
# recorder was not found), how many ended otherwise, and the time they took.
set -eu
RUNS=${2:-24}
. "$(dirname "$0")/../scripts/bench-setup.sh"
exec "$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 RUNS=$3
  . "$4"
  WORK=$(mktemp -d)
  trap "rm -rf \"$WORK\"" EXIT
  cat >"$WORK/three.json" <<JSON
{"recorders": [
 {"name": "Lobby", "model": "XRV-2000", "mac": "00:11:22:33:44:55", "ip": "10.77.0.50", "version": "1"},
 {"name": "Yard", "model": "XRV-2000", "mac": "00:11:22:33:44:66", "ip": "10.77.0.51", "version": "1.5"},
 {"name": "Cellar", "model": "XRV-2000", "mac": "00:11:22:33:44:77", "ip": "10.77.0.52", "version": "1"}
]}
JSON
  lost=0 other=0 ok=0 run=1
  start=$(date +%s.%N)
  while [ $run -le "$RUNS" ]; do
    "$SIM" --config "$WORK/three.json" --no-http --drop-fraction 0.5 --seed $run \
      --run-seconds 60 >"$WORK/ready" 2>/dev/null &
    SIM_PID=$!
    wait_for_sim "$WORK/ready" $SIM_PID 100 ||
      { echo "bench: the simulator did not start" >&2; kill $SIM_PID 2>/dev/null; exit 1; }
    rc=0
    "$CLI" verify 00:11:22:33:44:55 --time-scale-ms-per-second 50 >/dev/null 2>"$WORK/err" || rc=$?
    if grep -q "no recorder with MAC" "$WORK/err"; then lost=$((lost + 1))
    elif [ $rc -eq 0 ]; then ok=$((ok + 1))
    else other=$((other + 1)); fi
    kill $SIM_PID 2>/dev/null; wait $SIM_PID 2>/dev/null || true
    run=$((run + 1))
  done
  end=$(date +%s.%N)
  echo "lookup under 50% loss: $RUNS runs, $lost not found, $ok verified, $other ended otherwise" \
       "(a check unanswered six times); $(awk "BEGIN { printf \"%.1f\", $end - $start }") s"
' lookup-under-loss "$SIM" "$CLI" "$RUNS" "$ROOT/scripts/sim-ready.sh"
