#!/bin/sh
# Formats the C++ sources by .clang-format (check: lists the files that differ, exit 1 if any).
# Pinned to Debian 12's clang-format 14: other versions lay out some lines differently.
set -eu
cd "$(dirname "$0")/.."
mode="${1:-apply}"
FORMAT=clang-format-14
command -v "$FORMAT" >/dev/null || { echo "$FORMAT is missing (make deps installs it)"; exit 2; }
files=$(git ls-files '*.cpp' '*.h')
if [ "$mode" = check ]; then
  bad=""
  for f in $files; do
    "$FORMAT" --style=file "$f" | cmp -s - "$f" || bad="$bad $f"
  done
  if [ -n "$bad" ]; then
    echo "Not formatted by .clang-format (run make format):"
    for f in $bad; do echo "  $f"; done
    exit 1
  fi
  echo "Every C++ source is formatted."
else
  # shellcheck disable=SC2086
  "$FORMAT" --style=file -i $files
fi
