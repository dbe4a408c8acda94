# Sourced by the benchmark scripts: ROOT (the repository), BUILD (the build folder from the
# script's first argument, "build" by default, made absolute), SIM and CLI (the simulator and
# scoutrel-cli of that build); ends the script when either is not built.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SIM="$BUILD/sim/scoutrel-sim"
CLI="$BUILD/cli/scoutrel-cli"
for f in "$SIM" "$CLI"; do
  [ -x "$f" ] || { echo "bench: $f is missing; build first" >&2; exit 1; }
done
