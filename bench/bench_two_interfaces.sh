#!/bin/sh
# The search of 1,000 simulated recorders behind two interfaces: 500 on the network of t0 and
# 500 on that of u0, each network a namespace of its own (tests/netns/netns-run.sh with
# SCOUTREL_NETNS_TWO_NETWORKS=1), the default route on u0. RUNS runs (default 3), each bounded
# by its receive time-out; per run the recorders found, how many on each interface, the wall
# time, CPU time and peak memory.
set -eu
. "$(dirname "$0")/../scripts/bench-setup.sh"
RUNS=${RUNS:-3}
case "$RUNS" in ''|*[!0-9]*) echo "bench: RUNS must be a number" >&2; exit 2 ;; esac
[ "$RUNS" -ge 1 ] && [ "$RUNS" -le 20 ] || { echo "bench: RUNS must be 1 to 20" >&2; exit 2; }

SCOUTREL_NETNS_TWO_NETWORKS=1 SCOUTREL_NETNS_DEFAULT_ROUTE=u0 \
"$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 RUNS=$4
  . "$3"
  WORK=$(mktemp -d)
  trap "rm -rf \"$WORK\"" EXIT
  # The simulated recorders become known to a folder of the run, not to the user.
  export XDG_DATA_HOME="$WORK/data"
  # 500 recorders per network, MACs apart between the two, addresses of their own network.
  recorders() {
    awk -v side="$1" -v net="$2" "BEGIN {
      printf \"{\\\"recorders\\\": [\";
      for (i = 0; i < 500; i++) {
        printf \"%s{\\\"name\\\": \\\"NVR-%s%03d\\\", \\\"model\\\": \\\"XRV-5000\\\", \", (i ? \",\" : \"\"), side, i;
        printf \"\\\"mac\\\": \\\"02:%02x:00:00:%02x:%02x\\\", \", side == \"t\" ? 1 : 2, int(i / 256), i % 256;
        printf \"\\\"ip\\\": \\\"%s.%d.%d\\\", \\\"netmask\\\": \\\"255.255.0.0\\\", \", net, 1 + int(i / 254), 1 + i % 254;
        printf \"\\\"gateway\\\": \\\"%s.0.1\\\", \\\"httpPort\\\": 80, \\\"dhcp\\\": 0, \", net;
        printf \"\\\"version\\\": \\\"%s\\\"}\", i % 2 ? \"1\" : \"1.5\";
      }
      printf \"]}\\n\";
    }"
  }
  recorders t 10.77 >"$WORK/t.json"
  recorders u 10.78 >"$WORK/u.json"
  nsenter --net="$SCOUTREL_NETNS_PEER_T" "$SIM" --config "$WORK/t.json" --no-http --run-seconds 120 >"$WORK/ready-t" &
  T_PID=$!
  nsenter --net="$SCOUTREL_NETNS_PEER_U" "$SIM" --config "$WORK/u.json" --no-http --run-seconds 120 >"$WORK/ready-u" &
  U_PID=$!
  if ! wait_for_sim "$WORK/ready-t" $T_PID 100 || ! wait_for_sim "$WORK/ready-u" $U_PID 100; then
    echo "bench: a simulator did not start" >&2
    kill $T_PID $U_PID 2>/dev/null
    exit 1
  fi
  rc=0
  run=1
  while [ $run -le "$RUNS" ]; do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f "cpu: user %U s, system %S s; peak memory: %M KB; wall: %e s" -o "$WORK/usage" \
        "$CLI" search --json --receive-timeout-ms 1000 >"$WORK/out.json"
      code=$?
    else
      start=$(date +%s.%N)
      "$CLI" search --json --receive-timeout-ms 1000 >"$WORK/out.json"
      code=$?
      echo "wall: $(echo "$(date +%s.%N) - $start" | bc) s (no /usr/bin/time: CPU and memory not measured)" >"$WORK/usage"
    fi
    unique=$(grep "\"mac\"" "$WORK/out.json" | sort -u | wc -l)
    on_t=$(grep -c "\"interface\": \"t0\"" "$WORK/out.json" || true)
    on_u=$(grep -c "\"interface\": \"u0\"" "$WORK/out.json" || true)
    echo "run $run: exit $code; found $unique of 1000 (t0: $on_t of 500, u0: $on_u of 500); $(cat "$WORK/usage")"
    { [ $code -eq 0 ] && [ "$unique" -eq 1000 ] && [ "$on_t" -eq 500 ] && [ "$on_u" -eq 500 ]; } || rc=1
    run=$((run + 1))
  done
  kill $T_PID $U_PID 2>/dev/null
  wait 2>/dev/null
  exit $rc
' bench "$SIM" "$CLI" "$ROOT/scripts/sim-ready.sh" "$RUNS"
