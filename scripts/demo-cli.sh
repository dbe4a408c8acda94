#!/bin/sh
# make demo-cli: three simulated recorders and `scoutrel-cli search` finding them, all inside a
# private network namespace (nothing is broadcast on the machine's own network).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SIM="$BUILD/sim/scoutrel-sim"
CLI="$BUILD/cli/scoutrel-cli"
CONFIG="$ROOT/sim/examples/demo.json"
for f in "$SIM" "$CLI"; do
  [ -x "$f" ] || { echo "demo-cli: $f is missing; build first (make build)" >&2; exit 1; }
done

rc=0
"$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 CONFIG=$3
  . "$4"
  READY=$(mktemp)
  # The simulated recorders become known to the demo alone, never to the user.
  DATA=$(mktemp -d)
  trap "rm -rf \"$READY\" \"$DATA\"" EXIT
  export XDG_DATA_HOME="$DATA"
  "$SIM" --config "$CONFIG" --run-seconds 60 >"$READY" &
  SIM_PID=$!
  if ! wait_for_sim "$READY" $SIM_PID 50; then
    echo "demo-cli: the simulated recorders did not start" >&2
    kill $SIM_PID 2>/dev/null
    exit 1
  fi
  echo "Simulated recorders: $(sed -n "s/^scoutrel-sim: ready [0-9]* //p" "$READY"), on a private test network."
  echo "Searching (scoutrel-cli search; a pass takes 6 seconds)..."
  echo
  "$CLI" search
  rc=$?
  kill $SIM_PID 2>/dev/null
  wait $SIM_PID 2>/dev/null
  exit $rc
' demo "$SIM" "$CLI" "$CONFIG" "$ROOT/scripts/sim-ready.sh" || rc=$?
if [ $rc -eq 77 ]; then
  echo "demo-cli: a private network namespace cannot be made here, so the demo does not run." >&2
  exit 1
fi
exit $rc
