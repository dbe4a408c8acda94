#!/bin/sh
# Runs every libFuzzer target of a fuzz build for SECONDS each, at most PARALLEL at once, and
# prints one line of figures per target. Each target starts from its committed seed corpus
# (fuzz/corpus/<target>/) and from what earlier runs found (BUILD/fuzz-corpus/<target>/,
# where new inputs go, so the committed corpus stays as it is); an input that breaks a target
# is kept in BUILD/fuzz-crashes/<target>/. Exits 1 when any target broke.
# The targets call pure functions only: no socket is opened, nothing is sent.
# usage: scripts/fuzz.sh BUILD SECONDS [PARALLEL [TARGETS]]   (TARGETS: names, default all)
set -eu
build=$(cd "$1" && pwd)
seconds=$2
parallel=${3:-4}
top=$(cd "$(dirname "$0")/.." && pwd)
seeds=$top/fuzz/corpus

targets=${4:-$(cd "$seeds" && ls)}
[ -n "$targets" ] || { echo "fuzz: no seed corpora in $seeds" >&2; exit 1; }
for t in $targets; do
  [ -d "$seeds/$t" ] || { echo "fuzz: no seed corpus $seeds/$t" >&2; exit 1; }
  [ -x "$build/fuzz/$t" ] || { echo "fuzz: $build/fuzz/$t is not built" >&2; exit 1; }
done

# Nothing a target runs may read the user's own settings.
export XDG_CONFIG_HOME="$build/fuzz-home/config" XDG_DATA_HOME="$build/fuzz-home/data"
export QT_LOGGING_RULES="*=false"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "fuzz: $(echo $targets | wc -w) targets, ${seconds} s each, $parallel at once"
for t in $targets; do echo "$t"; done | xargs -P "$parallel" -I{} sh -c '
  t=$1 build=$2 seeds=$3 seconds=$4
  mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-crashes/$t" "$build/fuzz-logs"
  touch "$build/fuzz-logs/$t.start"
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$t/" \
       "$build/fuzz-corpus/$t" "$seeds/$t" >"$build/fuzz-logs/$t.log" 2>&1; then
    echo ok >"$build/fuzz-logs/$t.status"
  else
    echo broke >"$build/fuzz-logs/$t.status"
  fi' sh {} "$build" "$seeds" "$seconds"

failed=0
printf '%-24s %12s %8s %8s %12s %8s\n' target executions cov ft corpus crashes
for t in $targets; do
  log=$build/fuzz-logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | grep ' cov: ' | tail -1)
  cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corpus=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p')
  crashes=$(find "$build/fuzz-crashes/$t" -type f -newer "$build/fuzz-logs/$t.start" | wc -l)
  printf '%-24s %12s %8s %8s %12s %8s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" "$corpus" \
    "$crashes"
  if [ "$(cat "$build/fuzz-logs/$t.status")" != ok ]; then
    failed=1
    echo "fuzz: $t broke; see $log and $build/fuzz-crashes/$t/" >&2
  fi
done
exit $failed
