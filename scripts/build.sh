#!/bin/sh
# Builds the CMake build folder BUILD with JOBS jobs, printing what is compiled and linked, and
# every warning and error; not a line per target or per code generator that had nothing to do,
# nor the nested make's "Entering directory" lines. The exit code is the build's.
# usage: scripts/build.sh BUILD JOBS [TARGET]
set -u
build=$1
jobs=$2
target=${3:-}
status=$(mktemp)
trap 'rm -f "$status"' EXIT
{
  if [ -n "$target" ]; then
    cmake --build "$build" -j"$jobs" --target "$target" -- --no-print-directory 2>&1
  else
    cmake --build "$build" -j"$jobs" -- --no-print-directory 2>&1
  fi
  echo $? >"$status"
} | grep -v -e '^\[ *[0-9]*%\] Automatic MOC and UIC for target' -e '^\[ *[0-9]*%\] Built target'
exit "$(cat "$status")"
