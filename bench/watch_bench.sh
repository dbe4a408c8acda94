#!/bin/sh
# scoutrel-cli watch over 1,000 simulated recorders for PASSES passes (default 10), inside a
# private network namespace: per pass the recorders heard, the events printed, the CPU time
# the watch used since the pass before (search, live list, known-recorders file, output) and
# its resident memory; then the growth of that memory from the first pass to the last and the
# peak. With CHANGES=1 every recorder goes after the fourth pass and comes back after the
# seventh on another name, so the passes that print 1,000 missing, back and changed events
# are measured too.
set -eu
. "$(dirname "$0")/../scripts/bench-setup.sh"
PASSES=${PASSES:-10}
case "$PASSES" in ''|*[!0-9]*) echo "bench: PASSES must be a number" >&2; exit 2 ;; esac
[ "$PASSES" -ge 2 ] && [ "$PASSES" -le 100 ] || { echo "bench: PASSES must be 2 to 100" >&2; exit 2; }

exec "$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 PASSES=$4 CHANGES=$5
  . "$3"
  WORK=$(mktemp -d)
  trap "kill \$(jobs -p) 2>/dev/null; rm -rf \"$WORK\"" EXIT
  export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
  # 1,000 recorders named PREFIX-N, half of version 1.5, at addresses of 10.77.1.2 to 10.77.4.251.
  recorders() {
    awk -v prefix="$1" "BEGIN {
      printf \"{\\\"recorders\\\": [\";
      for (i = 0; i < 1000; i++)
        printf \"%s{\\\"name\\\": \\\"%s-%d\\\", \\\"model\\\": \\\"XRV-2000\\\", \\\"mac\\\": \\\"02:00:00:00:%02x:%02x\\\", \\\"ip\\\": \\\"10.77.%d.%d\\\", \\\"version\\\": \\\"%s\\\"}\",
          (i ? \", \" : \"\"), prefix, i, int(i / 256), i % 256, 1 + int(i / 250), 2 + i % 250, (i % 2 ? \"1.5\" : \"1\");
      print \"]}\" }"
  }
  recorders Rec >"$WORK/first.json"
  recorders Moved >"$WORK/moved.json"
  start_sim() {
    "$SIM" --config "$WORK/$1.json" --no-http --run-seconds 600 >"$WORK/ready" &
    SIM_PID=$!
    wait_for_sim "$WORK/ready" $SIM_PID 100 ||
      { echo "bench: the simulator did not start" >&2; exit 1; }
  }
  start_sim first
  TICK=$(getconf CLK_TCK)
  # CPU time of a process in milliseconds: the scheduler'"'"'s nanoseconds where the kernel keeps
  # them, its clock ticks otherwise.
  cpu_ms() {
    if [ -r /proc/$1/schedstat ]; then
      awk "{ printf \"%d\", \$1 / 1000000 }" /proc/$1/schedstat
    else
      awk -v t="$TICK" "{ printf \"%d\", (\$14 + \$15) * 1000 / t }" /proc/$1/stat
    fi
  }
  rss_kb() { awk "/^VmRSS:/ { print \$2 }" /proc/$1/status; }
  hwm_kb() { awk "/^VmHWM:/ { print \$2 }" /proc/$1/status; }
  mkfifo "$WORK/err"
  # Stopped by SIGTERM after its last pass is measured, as a service manager stops it.
  "$CLI" watch --interval 0.5 --receive-timeout-ms 1000 --verbose >"$WORK/out" 2>"$WORK/err" &
  CLI_PID=$!
  last=0 first_rss=0 rss=0 peak=0 worst=0 total=0 n=0
  printf "%5s %9s %8s %12s %10s\n" "pass" "heard" "events" "CPU ms" "RSS MB"
  while IFS= read -r line; do
    case $line in
      pass\ *) ;;
      *) echo "$line" >&2; continue ;;
    esac
    n=$((n + 1))
    now=$(cpu_ms $CLI_PID) rss=$(rss_kb $CLI_PID) peak=$(hwm_kb $CLI_PID)
    [ $n -eq 1 ] && first_rss=$rss
    used=$((now - last)) last=$now
    [ $n -gt 1 ] && [ $used -gt $worst ] && worst=$used
    [ $n -gt 1 ] && total=$((total + used))
    heard=$(echo "$line" | sed "s/^pass [0-9]*: \([0-9]*\) recorder.*/\1/")
    events=$(wc -l <"$WORK/out")
    printf "%5s %9s %8s %12s %10s\n" "$n" "$heard" "$events" "$used" \
      "$(awk "BEGIN { printf \"%.1f\", $rss / 1024 }")"
    if [ $n -eq "$PASSES" ]; then
      kill -TERM $CLI_PID
    elif [ "$CHANGES" = 1 ] && [ $n -eq 4 ]; then
      kill $SIM_PID 2>/dev/null; wait $SIM_PID 2>/dev/null || true
    elif [ "$CHANGES" = 1 ] && [ $n -eq 7 ]; then
      start_sim moved
    fi
  done <"$WORK/err"
  rc=0
  wait $CLI_PID || rc=$?
  kill $SIM_PID 2>/dev/null; wait $SIM_PID 2>/dev/null || true
  echo "exit code: $rc"
  echo "events: $(grep -c " appeared " "$WORK/out") appeared, $(grep -c " changed " "$WORK/out") changed, $(grep -c " missing " "$WORK/out") missing, $(grep -c " back " "$WORK/out") back"
  echo "CPU per pass after the first: $((total / (n - 1))) ms on average, $worst ms at most"
  echo "memory growth, pass 1 to pass $n: $(awk "BEGIN { printf \"%.1f\", ($rss - $first_rss) / 1024 }") MB; peak $(awk "BEGIN { printf \"%.1f\", $peak / 1024 }") MB"
  echo "known recorders file: $(wc -c <"$XDG_DATA_HOME/Scoutrel/recorders.json") bytes"
  [ $rc -eq 0 ] && [ $n -eq "$PASSES" ]
' watch-bench "$SIM" "$CLI" "$ROOT/scripts/sim-ready.sh" "$PASSES" "${CHANGES:-0}"
