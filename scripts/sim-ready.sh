# Sourced by the scripts that start scoutrel-sim inside the test namespace.
# wait_for_sim FILE PID TENTHS: true once the simulator with PID has written its ready line to
# FILE (its standard output); false when it died or TENTHS tenths of a second went by.
wait_for_sim() {
  _ready=$1 _pid=$2 _tenths=$3 _i=0
  until grep -q "^scoutrel-sim: ready" "$_ready"; do
    _i=$((_i + 1))
    if [ $_i -gt "$_tenths" ] || ! kill -0 "$_pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
}
