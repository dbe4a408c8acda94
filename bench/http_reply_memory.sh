#!/bin/sh
# Peak memory of scoutrel-cli under the worst replies its limits still let through (and some
# that they stop), inside a private network namespace: the simulator answers the search, a
# hostile recorder (bench/hostile_recorder.py) every HTTP request. One line per case: the
# command, the reply's shape, the exit code, the wall time and the peak memory.
set -eu
. "$(dirname "$0")/../scripts/bench-setup.sh"
command -v python3 >/dev/null && command -v openssl >/dev/null && [ -x /usr/bin/time ] ||
  { echo "bench: needs python3, openssl and /usr/bin/time" >&2; exit 1; }
exec "$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 CLI=$2 SERVER=$3
  . "$4"
  WORK=$(mktemp -d)
  trap "kill \$(jobs -p) 2>/dev/null; rm -rf \"$WORK\"" EXIT
  export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
  MAC=00:11:22:33:44:55
  cat >"$WORK/one.json" <<JSON
{"recorders": [{"name": "Lobby", "model": "XRV-2000", "mac": "$MAC", "ip": "10.77.0.50",
  "httpPort": 8080, "version": "1"}]}
JSON
  "$SIM" --config "$WORK/one.json" --no-http --run-seconds 600 >"$WORK/ready" &
  SIM_PID=$!
  wait_for_sim "$WORK/ready" $SIM_PID 100 ||
    { echo "bench: the simulator did not start" >&2; exit 1; }
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj /CN=10.77.0.50 -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
  worst=0
  printf "%-38s %-26s %5s %8s %10s\n" "command" "reply" "exit" "wall s" "peak MB"
  run() {
    shape=$1; shift
    python3 "$SERVER" 10.77.0.50 8080 "$WORK/cert.pem" "$WORK/key.pem" "$shape" >"$WORK/server" &
    server=$!
    n=0; until grep -q ready "$WORK/server" 2>/dev/null || [ $n -gt 100 ]; do sleep 0.1; n=$((n+1)); done
    rm -f "$WORK/pins"
    rc=0
    echo pw | /usr/bin/time -f "%e %M" -o "$WORK/usage" "$CLI" "$@" --password-stdin \
      --time-scale-ms-per-second 100 >/dev/null 2>"$WORK/err" || rc=$?
    read wall kb <<EOF_USAGE
$(tail -n 1 "$WORK/usage")
EOF_USAGE
    kill $server 2>/dev/null; wait $server 2>/dev/null || true
    mb=$(awk "BEGIN { printf \"%.1f\", $kb / 1024 }")
    [ "$kb" -gt "$worst" ] && worst=$kb
    printf "%-38s %-26s %5s %8s %10s\n" "$*" "$shape" "$rc" "$wall" "$mb"
  }
  run cameras-full        cameras $MAC --json
  run cameras-full        cameras $MAC
  run cameras-empty-lines cameras $MAC --json
  run cameras-one-line    cameras $MAC --json
  run cameras-one-line    cameras $MAC
  run storage-one-value   disks $MAC --json
  run storage-one-value   disks $MAC
  run storage-partition-flood disks $MAC --json
  run portal-one-value    portal-info $MAC --json
  run endless             disks $MAC
  run huge-length         cameras $MAC --json
  run endless             cloud-enable $MAC
  echo "largest peak: $(awk "BEGIN { printf \"%.1f\", $worst / 1024 }") MB (goal: under 64 MB)"
  [ "$worst" -lt 65536 ]
' http-reply-memory "$SIM" "$CLI" "$ROOT/bench/hostile_recorder.py" "$ROOT/scripts/sim-ready.sh"
