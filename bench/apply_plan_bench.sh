#!/bin/sh
# A plan of N simulated recorders applied and proven by scoutrel-cli apply-plan, with the
# protocol's real time limits (6 s reception windows, the 40 s countdown, the simulator taking
# new settings 2 s after answering), inside a private network namespace. Each case is
# RECORDERS:PARALLEL (default "40:16 1000:128"): the simulator makes RECORDERS recorders
# (--generate: half version 1, half 1.5, each on its default account), the plan moves every
# one of them to a new fixed address, and the run's wall time, CPU time, peak memory and the
# count of rows verified are printed. Each case stops by itself: the command under a time
# limit of 30 minutes, the simulator after 40.
set -eu
CASES=${2:-"40:16 1000:128"}
. "$(dirname "$0")/../scripts/bench-setup.sh"
rc=0
for case in $CASES; do
  recorders=${case%:*}
  parallel=${case#*:}
  echo "== apply-plan: $recorders recorders, --parallel $parallel, real time limits"
  "$ROOT/tests/netns/netns-run.sh" sh -c '
    set -u
    SIM=$1 CLI=$2 N=$3 PARALLEL=$4
    . "$5"
    WORK=$(mktemp -d)
    trap "rm -rf \"$WORK\"" EXIT
    echo "{\"recorders\": []}" >"$WORK/none.json"
    # The generated recorders: MAC 02:00 and the index in four bytes, at 10.77.x.y/16; the
    # plan moves recorder i to 10.77.(101 + i / 254).(1 + i % 254).
    awk -v n="$N" "BEGIN {
      print \"mac,dhcp,ip,netmask,gateway\"
      for (i = 1; i <= n; i++) {
        k = i - 1
        printf \"02:00:%02x:%02x:%02x:%02x,0,10.77.%d.%d,255.255.0.0,10.77.0.1\n\",
          int(i / 16777216) % 256, int(i / 65536) % 256, int(i / 256) % 256, i % 256,
          101 + int(k / 254), 1 + k % 254
      }
    }" >"$WORK/plan.csv"
    "$SIM" --config "$WORK/none.json" --generate "$N" --no-http --run-seconds 2400 \
      >"$WORK/ready" 2>"$WORK/sim.err" &
    SIM_PID=$!
    wait_for_sim "$WORK/ready" $SIM_PID 100 ||
      { echo "bench: the simulator did not start" >&2; kill $SIM_PID 2>/dev/null; exit 1; }
    rc=0
    timeout 1800 /usr/bin/time -f "wall: %e s; cpu: user %U s, system %S s; peak memory: %M KB" \
      -o "$WORK/usage" "$CLI" apply-plan "$WORK/plan.csv" --json --parallel "$PARALLEL" \
      >"$WORK/out.json" 2>"$WORK/err" || rc=$?
    kill $SIM_PID 2>/dev/null
    wait $SIM_PID 2>/dev/null
    verified=$(grep -c "\"status\": \"verified\"" "$WORK/out.json" || true)
    taken=$(grep -c " now " "$WORK/sim.err" || true)
    echo "exit code: $rc"
    echo "rows verified: $verified of $N (the simulator took $taken new settings)"
    cat "$WORK/usage"
    grep -v "^scoutrel-cli apply-plan: warning" "$WORK/err" | head -5
    [ $rc -eq 0 ] && [ "$verified" -eq "$N" ]
  ' bench "$SIM" "$CLI" "$recorders" "$parallel" "$ROOT/scripts/sim-ready.sh" || rc=$?
  echo
done
exit $rc
