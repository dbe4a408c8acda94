#!/bin/sh
# Starts the Scoutrel window from the build folder given (default: build).
# It searches the local network for recorders as soon as it opens.
set -eu
build="${1:-build}"
app="$build/src/app/scoutrel"
if [ ! -x "$app" ]; then
  echo "scoutrel was not built: run 'make run' from the top folder" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): start it from a desktop session." >&2
  exit 1
fi
exec "$app"
