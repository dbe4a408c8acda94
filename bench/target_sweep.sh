#!/bin/sh
# search --target over a /20 (4,094 addresses) against 1,000 simulated recorders inside a
# private network namespace: the wall time, the requests sent per second (both requests to
# each address), CPU time and peak memory, and how many recorders answered. Goal: the sweep
# keeps its pace of 250 addresses (500 requests) a second, so the kernel's neighbour table is
# never flooded, and every recorder of the range is found in one pass. (10.77.0.255, the
# broadcast address of this side's own network, is one the kernel does not send to: one
# address "could not be sent to".)
set -eu
. "$(dirname "$0")/../scripts/bench-setup.sh"
exec "$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2
  . "$3"
  WORK=$(mktemp -d)
  trap "kill \$(jobs -p) 2>/dev/null; rm -rf \"$WORK\"" EXIT
  export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
  export XDG_RUNTIME_DIR="$WORK/runtime"
  echo "{\"recorders\": []}" >"$WORK/none.json"
  # The generated recorders hold 10.77.1.1 onwards, inside 10.77.0.0/20.
  "$SIM" --config "$WORK/none.json" --generate 1000 --run-seconds 120 >"$WORK/ready" &
  wait_for_sim "$WORK/ready" $! 100 || { echo "bench: the simulator did not start" >&2; exit 1; }
  now() { date +%s%N; }
  start=$(now)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "cpu: user %U s, system %S s; peak memory: %M KB" -o "$WORK/usage" \
      "$CLI" search --target 10.77.0.0/20 --json --verbose --receive-timeout-ms 1000 \
      >"$WORK/out.json" 2>"$WORK/err" || true
  else
    "$CLI" search --target 10.77.0.0/20 --json --verbose --receive-timeout-ms 1000 \
      >"$WORK/out.json" 2>"$WORK/err" || true
    echo "(no /usr/bin/time here: CPU time and peak memory not measured)" >"$WORK/usage"
  fi
  wall_ns=$(($(now) - start))
  found=$(grep "\"mac\"" "$WORK/out.json" | sort -u | wc -l)
  unicast=$(grep -c "\"reached\": \"unicast\"" "$WORK/out.json" || true)
  sweep=$(grep "by unicast to" "$WORK/err" | head -n 1)
  [ -n "$sweep" ] || { echo "bench: no sweep reported:"; cat "$WORK/err"; exit 1; }
  echo "$sweep" | sed "s/^ *//"
  cat "$WORK/usage"
  rate=$(echo "$sweep" | sed -n "s/.*(\([0-9]*\) requests a second).*/\1/p")
  awk -v w="$wall_ns" -v f="$found" -v u="$unicast" -v r="${rate:-0}" "BEGIN {
    printf \"wall: %.2f s; recorders found: %d of 1000 (%d reached by unicast); %d requests a second (goal: 1000 found, at most 500 a second)\n\", w / 1e9, f, u, r
    exit (f == 1000 && u == 1000 && r > 0 && r <= 510) ? 0 : 1 }"
' target-sweep "$SIM" "$CLI" "$ROOT/scripts/sim-ready.sh"
