#!/bin/sh
# make demo-plan: the three simulated recorders of the demo addressed from one plan file
# (sim/examples/demo-plan.csv), proven by a search, then checked for default accounts; all
# inside a private network namespace (nothing is broadcast on the machine's own network), with
# the protocol's real time limits.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SIM="$BUILD/sim/scoutrel-sim"
CLI="$BUILD/cli/scoutrel-cli"
CONFIG="$ROOT/sim/examples/demo.json"
PLAN="$ROOT/sim/examples/demo-plan.csv"
for f in "$SIM" "$CLI"; do
  [ -x "$f" ] || { echo "demo-plan: $f is missing; build first (make build)" >&2; exit 1; }
done

rc=0
"$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 CONFIG=$3 PLAN=$4
  . "$5"
  READY=$(mktemp)
  trap "rm -f \"$READY\"" EXIT
  "$SIM" --config "$CONFIG" --no-http --run-seconds 300 >"$READY" 2>/dev/null &
  SIM_PID=$!
  if ! wait_for_sim "$READY" $SIM_PID 50; then
    echo "demo-plan: the simulated recorders did not start" >&2
    kill $SIM_PID 2>/dev/null
    exit 1
  fi
  echo "Simulated recorders: $(sed -n "s/^scoutrel-sim: ready [0-9]* //p" "$READY"), on a private test network."
  echo "The plan, $PLAN:"
  echo
  sed "s/^/    /" "$PLAN"
  echo
  echo "As it would run (scoutrel-cli apply-plan --dry-run; the search takes 6 seconds):"
  echo
  "$CLI" apply-plan "$PLAN" --dry-run
  echo
  echo "Applied, with the password of Warehouse for the recorders that refuse the default"
  echo "account; after the last settings request the 40-second countdown, then the search"
  echo "that proves each row (about a minute and a half):"
  echo
  echo demo1234 | "$CLI" apply-plan "$PLAN" --password-stdin
  rc=$?
  echo
  echo "Which recorders still take the default account (scoutrel-cli default-check):"
  echo
  "$CLI" default-check || true
  echo
  echo "(scoutrel-cli set-account --all-default --generate --out FILE would give each of those a"
  echo "password of its own.)"
  kill $SIM_PID 2>/dev/null
  wait $SIM_PID 2>/dev/null
  exit $rc
' demo "$SIM" "$CLI" "$CONFIG" "$PLAN" "$ROOT/scripts/sim-ready.sh" || rc=$?
if [ $rc -eq 77 ]; then
  echo "demo-plan: a private network namespace cannot be made here, so the demo does not run." >&2
  exit 1
fi
exit $rc
