#!/bin/sh
# The window's start-up, memory and idle cost, measured from outside the program:
#   - from process start (its execve) to the main window mapped on the X server, and to the
#     first search datagram sent to port 62976;
#   - when the first search ended (both search sockets closed: the list is filled then);
#   - peak resident memory (VmHWM), and CPU time and wake-ups in the 10 s after that search.
# Everything runs inside a private network namespace with its own Xvfb and the simulated
# recorders: the window searches as soon as it starts.
#
# Clocks: strace -ttt stamps the execve, the sends and the closes with the wall clock, and the
# map is stamped with the same clock as soon as xev reports it (a fork of date, about 1 ms
# late). strace stops the program only at those few system calls (--seccomp-bpf).
#
# usage: bench_window_startup.sh BUILD [RUNS]   (RUNS start-ups for the times, default 5)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
RUNS=${2:-5}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
APP="$BUILD/src/app/scoutrel"
SIM="$BUILD/sim/scoutrel-sim"
for f in "$APP" "$SIM"; do
  [ -x "$f" ] || { echo "bench: $f is missing; build first" >&2; exit 1; }
done
for tool in Xvfb xev strace; do
  command -v $tool >/dev/null 2>&1 || {
    echo "bench: the window start-up is not measured: $tool is missing (apt-get install xvfb x11-utils strace)" >&2
    exit 0
  }
done

exec "$ROOT/tests/netns/netns-run.sh" sh -c '
set -u
APP=$1 SIM=$2 CONFIG=$3 RUNS=$4
WORK=$(mktemp -d)
XVFB_PID= SIM_PID= XEV_PID= TRACE_PID=
# No wait here: xev ends by itself once its X server is gone.
cleanup() {
  for pid in ${APP_PID:-} $TRACE_PID $XEV_PID $SIM_PID $XVFB_PID; do kill $pid 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 130" INT TERM

wait_for() {  # wait_for TENTHS COMMAND...: true once COMMAND succeeds
  tenths=$1; shift
  i=0
  until "$@"; do
    i=$((i + 1)); [ $i -le $tenths ] || return 1
    sleep 0.1
  done
}

# Our own X server, on a free display number; no TCP.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
wait_for 50 test -s "$WORK/display" || { echo "bench: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$WORK/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# Every window mapped on the root, stamped on arrival.
xev -root -event substructure 2>/dev/null | while IFS= read -r line; do
  case $line in MapNotify*) read -r detail; echo "$(date +%s.%N) $detail" ;; esac
done >"$WORK/maps" &
XEV_PID=$!

start_sim() {  # start_sim ARGS...: (re)start the simulated recorders
  [ -z "$SIM_PID" ] || { kill $SIM_PID; wait $SIM_PID 2>/dev/null; }
  : >"$WORK/ready"
  "$SIM" --run-seconds 600 "$@" >"$WORK/ready" &
  SIM_PID=$!
  wait_for 100 grep -q "^scoutrel-sim: ready" "$WORK/ready" || { echo "bench: the simulator did not start" >&2; exit 1; }
}

# Starts the window under strace; APP_PID is the program itself.
start_app() {
  : >"$WORK/trace"
  strace -f -ttt -yy --seccomp-bpf -e trace=execve,sendto,sendmsg,close -o "$WORK/trace" "$APP" \
    >"$WORK/app.out" 2>&1 &
  TRACE_PID=$!
  wait_for 50 grep -q "execve(\"$APP\"" "$WORK/trace" || { echo "bench: the window did not start" >&2; exit 1; }
  APP_PID=$(awk "/execve\\(\"/ { print \$1; exit }" "$WORK/trace")
  START=$(awk "/execve\\(\"/ { print \$2; exit }" "$WORK/trace")
}

stop_app() {
  kill $APP_PID 2>/dev/null
  wait $TRACE_PID 2>/dev/null
  TRACE_PID=
}

# The main window: the only mapped top-level of this program with a WM_CLASS of scoutrel.
window_mapped_at() {
  for id in $(awk -v since="$START" "\$1 >= since { for (i = 2; i <= NF; i++) if (\$i == \"window\") { sub(\",\", \"\", \$(i+1)); print \$(i+1) } }" "$WORK/maps"); do
    if xprop -id "$id" WM_CLASS 2>/dev/null | grep -q "\"scoutrel\""; then
      awk -v since="$START" -v id="$id," "\$1 >= since && \$0 ~ (\"window \" id) { print \$1; exit }" "$WORK/maps"
      return 0
    fi
  done
  return 1
}

first_search_sent_at() {
  awk "/htons\\(62976\\)/ && /sendmsg|sendto/ { print \$2; exit }" "$WORK/trace" | grep .
}

# The pass is over once every socket that sent a search request has been closed.
search_ended_at() {
  awk "
    /htons\\(62976\\)/ && /sendmsg|sendto/ { if (match(\$0, /<UDP:[^>]*>/)) open[substr(\$0, RSTART, RLENGTH)] = 1; sent = 1 }
    /close\\([0-9]+<UDP:/ && sent {
      if (match(\$0, /<UDP:[^>]*>/) && (substr(\$0, RSTART, RLENGTH) in open)) { delete open[substr(\$0, RSTART, RLENGTH)]; last = \$2 }
    }
    END { n = 0; for (k in open) n++; if (sent && n == 0 && last != \"\") print last; else exit 1 }
  " "$WORK/trace"
}

ms() { awk -v a="$1" -v b="$2" "BEGIN { printf \"%.0f\", (b - a) * 1000 }"; }

cpu_ticks() { awk "{ print \$14 + \$15 }" /proc/$1/stat; }
wakeups() { cat /proc/$1/task/*/status | awk "/^(non)?voluntary_ctxt_switches/ { n += \$2 } END { print n }"; }

start_sim --config "$CONFIG"
echo "three simulated recorders, $RUNS start-ups:"
shown_all= sent_all=
run=1
while [ $run -le $RUNS ]; do
  start_app
  wait_for 100 window_mapped_at >/dev/null || { echo "bench: the window was not mapped within 10 s" >&2; exit 1; }
  wait_for 100 first_search_sent_at >/dev/null || { echo "bench: no search request within 10 s" >&2; exit 1; }
  shown=$(ms "$START" "$(window_mapped_at)")
  sent=$(ms "$START" "$(first_search_sent_at)")
  echo "  run $run: window mapped after $shown ms, first search request after $sent ms"
  shown_all="$shown_all $shown"; sent_all="$sent_all $sent"
  stop_app
  run=$((run + 1))
done
median() { echo "$@" | tr " " "\n" | grep . | sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
echo "  median: window mapped after $(median $shown_all) ms, first search request after $(median $sent_all) ms (goal: window within 500 ms)"

# The same without strace, the start stamped by the shell just before the exec.
plain_all=
run=1
while [ $run -le $RUNS ]; do
  rm -f "$WORK/start"
  sh -c "date +%s.%N >\"\$1.new\" && mv \"\$1.new\" \"\$1\" && exec \"\$2\"" start "$WORK/start" "$APP" >"$WORK/app.out" 2>&1 &
  APP_PID=$!
  wait_for 50 test -s "$WORK/start" || { echo "bench: the window did not start" >&2; exit 1; }
  START=$(cat "$WORK/start")
  wait_for 100 window_mapped_at >/dev/null || { echo "bench: the window was not mapped within 10 s" >&2; exit 1; }
  plain_all="$plain_all $(ms "$START" "$(window_mapped_at)")"
  kill $APP_PID; wait $APP_PID 2>/dev/null
  run=$((run + 1))
done
echo "  without strace: window mapped after$plain_all ms; median $(median $plain_all) ms"

hz=$(getconf CLK_TCK)
idle() {  # idle LABEL: after the first search, peak memory and 10 s of idle cost
  start_app
  wait_for 300 search_ended_at >/dev/null || { echo "bench: the first search did not end within 30 s" >&2; exit 1; }
  ended=$(ms "$START" "$(search_ended_at)")
  sleep 0.5
  t0=$(cpu_ticks $APP_PID); w0=$(wakeups $APP_PID)
  sleep 10
  t1=$(cpu_ticks $APP_PID); w1=$(wakeups $APP_PID)
  hwm=$(awk "/^VmHWM/ { print \$2 }" /proc/$APP_PID/status)
  echo "$1: first search ended after $ended ms (a pass waits 6 s after the last reply);"
  echo "  peak memory $((hwm / 1024)) MB ($hwm kB; goal: under 80 MB);"
  echo "  idle for 10 s: $(awk -v t=$((t1 - t0)) -v hz=$hz "BEGIN { printf \"%.0f\", t * 1000 / hz }") ms CPU (clock ticks of $((1000 / hz)) ms), $((w1 - w0)) context switches of its $(ls /proc/$APP_PID/task | wc -l) threads ($w1 since start)"
  stop_app
}
idle "three recorders"
echo "{\"recorders\": []}" >"$WORK/none.json"
start_sim --config "$WORK/none.json" --generate 1000
idle "1,000 recorders"
' bench "$APP" "$SIM" "$ROOT/sim/examples/demo.json" "$RUNS"
