#!/bin/sh
# The HTTP side of make bench, inside a private network namespace: the registration-status
# sweep of scoutrel-cli cloud-status over 1,000 simulated recorders (time and peak memory, with
# the search's share measured apart), and the time from starting scoutrel-cli to its first
# HTTP request, at the real search windows and at scaled ones; then cloud-status of 100
# recorders of which 30 never answer, at the real time limits.
set -eu
. "$(dirname "$0")/bench-setup.sh"
exec "$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2
  . "$3"
  WORK=$(mktemp -d)
  trap "rm -rf \"$WORK\"" EXIT
  export XDG_DATA_HOME="$WORK/data"
  echo "{\"recorders\": []}" >"$WORK/none.json"
  "$SIM" --config "$WORK/none.json" --generate 1000 --run-seconds 300 >"$WORK/ready" &
  SIM_PID=$!
  wait_for_sim "$WORK/ready" $SIM_PID 600 ||
    { echo "bench: the simulator did not start" >&2; kill $SIM_PID 2>/dev/null; exit 1; }
  rc=0
  measure() { /usr/bin/time -f "%e %M" -o "$WORK/usage" "$@"; }

  echo "-- search alone (1.2 s windows), for the share of the sweep it takes"
  measure "$CLI" search --json --receive-timeout-ms 1200 >"$WORK/search.json" || rc=$?
  read search_s search_kb <"$WORK/usage"
  echo "recorders found: $(grep -c "\"mac\"" "$WORK/search.json" || true); wall ${search_s} s; peak memory ${search_kb} KB"

  echo "-- cloud-status --json over every recorder found (the same search, then one request each)"
  measure "$CLI" cloud-status --json --time-scale-ms-per-second 200 >"$WORK/status.json" || rc=$?
  read sweep_s sweep_kb <"$WORK/usage"
  rows=$(grep -c "\"mac\"" "$WORK/status.json" || true)
  answered=$(grep -c "\"regStatus\": \"0\"" "$WORK/status.json" || true)
  echo "recorders listed: $rows; answered: $answered; wall ${sweep_s} s in all; peak memory ${sweep_kb} KB"
  awk -v a="$sweep_s" -v b="$search_s" -v n="$rows" "BEGIN { if (n > 0) printf \"sweep alone: about %.2f s, %.2f ms per recorder\n\", a - b, (a - b) * 1000 / n }"

  echo "-- from start to the first HTTP request (portal-info of one recorder)"
  for scale in 1000 50; do
    printf "\n" | "$CLI" portal-info 02:00:00:00:00:01 --password-stdin --verbose \
      --time-scale-ms-per-second $scale >/dev/null 2>"$WORK/trace" || rc=$?
    first=$(sed -n "s/^> GET .*(at \([0-9]*\) ms)$/\1/p" "$WORK/trace" | head -1)
    echo "search windows of $((6 * scale)) ms: first request at ${first:-?} ms"
  done
  measure "$CLI" --version >/dev/null
  read version_s version_kb <"$WORK/usage"
  echo "start and exit alone (--version): ${version_s} s, ${version_kb} KB"
  kill $SIM_PID 2>/dev/null
  wait $SIM_PID 2>/dev/null

  echo "-- cloud-status of 100 recorders of which the first 30 never answer, at the real limits"
  {
    printf "{\"recorders\": ["
    i=0
    while [ $i -lt 100 ]; do
      [ $i -gt 0 ] && printf ","
      stall=""
      [ $i -lt 30 ] && stall=", \"stalledCommands\": [\"cirrovaregstatus\"]"
      printf "{\"name\": \"S%d\", \"model\": \"XRV-2000\", \"mac\": \"02:00:00:01:00:%02x\", \"ip\": \"10.77.5.%d\", \"netmask\": \"255.255.0.0\", \"gateway\": \"10.77.0.1\", \"version\": \"1\"%s}" \
        $i $i $((i + 1)) "$stall"
      i=$((i + 1))
    done
    printf "]}\n"
  } >"$WORK/stalls.json"
  "$SIM" --config "$WORK/stalls.json" --run-seconds 300 >"$WORK/ready2" &
  SIM_PID=$!
  wait_for_sim "$WORK/ready2" $SIM_PID 100 ||
    { echo "bench: the simulator did not start" >&2; kill $SIM_PID 2>/dev/null; exit 1; }
  # Exit code 2 is expected (30 recorders could not be asked); time says so on a line first.
  measure "$CLI" cloud-status --json >"$WORK/stalls-out.json" || true
  read stall_s stall_kb <<EOF_USAGE
$(tail -n 1 "$WORK/usage")
EOF_USAGE
  rows=$(grep -c "\"mac\"" "$WORK/stalls-out.json" || true)
  answered=$(grep -c "\"regStatus\": \"0\"" "$WORK/stalls-out.json" || true)
  echo "recorders listed: $rows; answered: $answered; wall ${stall_s} s in all, the search included; peak memory ${stall_kb} KB"
  [ "$rows" -eq 100 ] && [ "$answered" -eq 70 ] || rc=1
  kill $SIM_PID 2>/dev/null
  wait $SIM_PID 2>/dev/null
  exit $rc
' bench-http "$SIM" "$CLI" "$ROOT/scripts/sim-ready.sh"
