#!/bin/sh
# make bench: every Google Benchmark program of the build, then the search of 1,000
# simulated recorders inside a private network namespace, with its CPU time, peak memory
# and the kernel's count of datagrams dropped for a full receive buffer; the same 1,000 behind
# two interfaces, 500 on each network; the same under a stock system's receive-buffer limit
# from one host and from 25 at once, and a flood of forged replies (search_burst_bench); the
# registration-status
# sweep over 1,000 simulated recorders and the time to the first HTTP request, cloud-status of
# 100 recorders of which 30 stall, and the sweep's lanes alone; search --target over a /20;
# scoutrel-cli watch over 1,000
# recorders for 10 passes (CPU per pass, memory growth); then the window's
# start-up time, memory and idle cost, and its list of 1,000 recorders scrolled and selected.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac

# Inside the test network namespace: the receive-path benchmark sends on loopback.
for program in "$BUILD"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$ROOT/tests/netns/netns-run.sh" "$program"
  echo
done

SIM="$BUILD/sim/scoutrel-sim"
CLI="$BUILD/cli/scoutrel-cli"
for f in "$SIM" "$CLI"; do
  [ -x "$f" ] || { echo "bench: $f is missing; build first" >&2; exit 1; }
done
echo "== search of 1,000 simulated recorders (one pass, both requests answered at once)"
rc=0
"$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2
  . "$3"
  WORK=$(mktemp -d)
  trap "rm -rf \"$WORK\"" EXIT
  # The simulated recorders become known to a folder of the run, not to the user.
  export XDG_DATA_HOME="$WORK/data"
  echo "{\"recorders\": []}" >"$WORK/none.json"
  "$SIM" --config "$WORK/none.json" --generate 1000 --run-seconds 60 >"$WORK/ready" &
  SIM_PID=$!
  wait_for_sim "$WORK/ready" $SIM_PID 100 ||
    { echo "bench: the simulator did not start" >&2; kill $SIM_PID 2>/dev/null; exit 1; }
  rcvbuf() { awk "/^Udp:/ { if (!n++) { for (i = 1; i <= NF; i++) h[i] = \$i } else { for (i = 1; i <= NF; i++) if (h[i] == \"RcvbufErrors\") print \$i } }" /proc/net/snmp; }
  before=$(rcvbuf)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "cpu: user %U s, system %S s; peak memory: %M KB; wall: %e s" -o "$WORK/usage" \
      "$CLI" search --json --receive-timeout-ms 1000 >"$WORK/out.json"
    rc=$?
  else
    "$CLI" search --json --receive-timeout-ms 1000 >"$WORK/out.json"
    rc=$?
    echo "(no /usr/bin/time here: CPU time and peak memory not measured)" >"$WORK/usage"
  fi
  after=$(rcvbuf)
  kill $SIM_PID 2>/dev/null
  wait $SIM_PID 2>/dev/null
  found=$(grep -c "\"mac\"" "$WORK/out.json" || true)
  unique=$(grep "\"mac\"" "$WORK/out.json" | sort -u | wc -l)
  echo "exit code: $rc"
  echo "recorders listed: $found of 1000 ($unique distinct MACs)"
  cat "$WORK/usage"
  echo "UDP receive-buffer drops during the search: $((after - before))"
  [ $rc -eq 0 ] && [ "$unique" -eq 1000 ]
' bench "$SIM" "$CLI" "$ROOT/scripts/sim-ready.sh" || rc=$?

echo
echo "== address plans of 40 and 1,000 simulated recorders, the real 40 s countdown (bench/apply_plan_bench.sh)"
"$ROOT/bench/apply_plan_bench.sh" "$BUILD" || rc=$?

echo
echo "== search of 1,000 simulated recorders behind two interfaces (bench/bench_two_interfaces.sh)"
"$ROOT/bench/bench_two_interfaces.sh" "$BUILD" || rc=$?

BURST="$BUILD/bench/search_burst_bench"
if [ -x "$BURST" ]; then
  echo
  echo "== searches of 1,000 recorders under a stock receive-buffer limit (425,984 bytes granted"
  echo "   per socket), from one host and from 25 at once, ten runs each, and with a single socket"
  echo "   per port for comparison; then 1,000,000 forged replies, to the bound of 50,000 recorders"
  "$ROOT/tests/netns/netns-run.sh" "$BURST" 10 || rc=$?
fi

echo
echo "== the HTTP client: cloud-status over 1,000 simulated recorders, and the first request"
"$ROOT/scripts/bench-http.sh" "$BUILD" || rc=$?

SWEEP="$BUILD/bench/reg_status_sweep_bench"
if [ -x "$SWEEP" ]; then
  echo
  echo "== the registration-status sweep in 16 lanes: 100 recorders of which 30 stall (20 s"
  echo "   each), and 1,000 answering (also in one lane, the engine's sweep alone)"
  SCOUTREL_SIM="$BUILD/sim/scoutrel-sim" "$ROOT/tests/netns/netns-run.sh" "$SWEEP" || rc=$?
fi

echo
echo "== a command that names its recorder against a search of the same lab (bench/lookup_speed.sh)"
"$ROOT/bench/lookup_speed.sh" "$BUILD" || rc=$?

echo
echo "== search --target over a /20 against 1,000 simulated recorders (bench/target_sweep.sh)"
"$ROOT/bench/target_sweep.sh" "$BUILD" || rc=$?

echo
echo "== scoutrel-cli's peak memory under the worst replies its limits let through (bench/http_reply_memory.sh)"
"$ROOT/bench/http_reply_memory.sh" "$BUILD" || rc=$?

echo
echo "== scoutrel-cli watch over 1,000 recorders for 10 passes, then the same with all of them"
echo "   going after the fourth pass and coming back renamed after the seventh (bench/watch_bench.sh)"
"$ROOT/bench/watch_bench.sh" "$BUILD" || rc=$?
CHANGES=1 "$ROOT/bench/watch_bench.sh" "$BUILD" || rc=$?

echo
echo "== the window: start-up, memory and idle cost (bench/bench_window_startup.sh)"
"$ROOT/bench/bench_window_startup.sh" "$BUILD" || rc=$?

LIST_BENCH="$BUILD/bench/window_list_bench"
if [ -x "$LIST_BENCH" ]; then
  echo
  echo "== the window's list of 1,000 recorders: filling, scrolling, selecting (each step painted)"
  SCOUTREL_BENCH_GOALS=1 QT_QPA_PLATFORM=offscreen SCOUTREL_SIM="$SIM" \
    "$ROOT/tests/netns/netns-run.sh" "$LIST_BENCH" \
    || rc=$?
fi
LIVE_BENCH="$BUILD/bench/window_live_bench"
if [ -x "$LIVE_BENCH" ]; then
  echo
  echo "== the window's live list (Keep searching) over 1,000 recorders for 10 passes: memory, pauses, CPU"
  SCOUTREL_BENCH_GOALS=1 QT_QPA_PLATFORM=offscreen SCOUTREL_SIM="$SIM" \
    "$ROOT/tests/netns/netns-run.sh" "$LIVE_BENCH" \
    || rc=$?
fi
VIEWS_BENCH="$BUILD/bench/window_views_bench"
if [ -x "$VIEWS_BENCH" ]; then
  echo
  echo "== the window's Cloud column over 1,000 recorders and its site report of 100 (longest event-loop pause)"
  SCOUTREL_BENCH_GOALS=1 QT_QPA_PLATFORM=offscreen SCOUTREL_SIM="$SIM" \
    "$ROOT/tests/netns/netns-run.sh" "$VIEWS_BENCH" \
    || rc=$?
fi
exit $rc
