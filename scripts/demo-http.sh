#!/bin/sh
# make demo-http: scoutrel-cli's storage, cloud and camera commands against the three simulated
# recorders and the cloud portal of sim/examples/demo.json, all inside a private network
# namespace. The trust file is a temporary one, so your own pins are left alone. The search
# windows are shortened to 1.5 s (--time-scale-ms-per-second 250) to keep the tour short.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SIM="$BUILD/sim/scoutrel-sim"
CLI="$BUILD/cli/scoutrel-cli"
CONFIG="$ROOT/sim/examples/demo.json"
for f in "$SIM" "$CLI"; do
  [ -x "$f" ] || { echo "demo-http: $f is missing; build first (make build)" >&2; exit 1; }
done

rc=0
"$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 CONFIG=$3
  . "$4"
  WORK=$(mktemp -d)
  trap "rm -rf \"$WORK\"" EXIT
  export XDG_DATA_HOME="$WORK/data"
  "$SIM" --config "$CONFIG" --run-seconds 300 >"$WORK/ready" &
  SIM_PID=$!
  if ! wait_for_sim "$WORK/ready" $SIM_PID 50; then
    echo "demo-http: the simulated recorders did not start" >&2
    kill $SIM_PID 2>/dev/null
    exit 1
  fi
  WAREHOUSE=00:11:22:33:44:66 LOBBY=00:11:22:33:44:55
  FAST="--time-scale-ms-per-second 250"
  step() { echo; echo "\$ scoutrel-cli $*"; }
  rc=0
  run() { "$CLI" "$@" $FAST || { echo "(exit code $?)"; rc=1; }; }
  step disks $WAREHOUSE;               echo demo1234 | run disks $WAREHOUSE --password-stdin
  step format $WAREHOUSE --disk 2 --yes; echo demo1234 | run format $WAREHOUSE --disk 2 --yes --password-stdin
  step cloud-status;                   run cloud-status
  step cloud-enable $LOBBY;            run cloud-enable $LOBBY
  step portal-info $WAREHOUSE;         echo demo1234 | run portal-info $WAREHOUSE --password-stdin
  step cloud-account $LOBBY --email demo@example.com
  printf "\ndemo-cloud\n" | run cloud-account $LOBBY --email demo@example.com --password-stdin
  # Without a terminal the portal gets the passwords only with --yes, and --portal names it.
  step cloud-register $WAREHOUSE --email demo@example.com --yes --portal 10.77.0.9:8081
  printf "demo1234\ndemo-cloud\n" | run cloud-register $WAREHOUSE --email demo@example.com --yes --portal 10.77.0.9:8081 --password-stdin
  step cameras $WAREHOUSE;             echo demo1234 | run cameras $WAREHOUSE --password-stdin
  step camera-add $WAREHOUSE --slot 2 --camera 10.77.0.112
  echo demo1234 | run camera-add $WAREHOUSE --slot 2 --camera 10.77.0.112 --password-stdin
  step camera-del $WAREHOUSE --slot 2; echo demo1234 | run camera-del $WAREHOUSE --slot 2 --password-stdin
  step trust;                          "$CLI" trust || rc=1
  kill $SIM_PID 2>/dev/null
  wait $SIM_PID 2>/dev/null
  exit $rc
' demo-http "$SIM" "$CLI" "$CONFIG" "$ROOT/scripts/sim-ready.sh" || rc=$?
if [ $rc -eq 77 ]; then
  echo "demo-http: a private network namespace cannot be made here, so the demo does not run." >&2
  exit 1
fi
exit $rc
