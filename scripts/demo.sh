#!/bin/sh
# make demo: the Scoutrel window against three simulated recorders, all inside a private
# network namespace, so that its searches and configuration requests reach only the simulator.
#
# The window still reaches the user's display: a network namespace hides TCP and abstract
# unix sockets, but not socket files. X11 is reached through /tmp/.X11-unix/X<n> (DISPLAY=:n;
# xcb falls back to the file when the abstract socket is not there) and Wayland through
# $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY. A TCP display (host:n, as ssh -X gives) cannot be reached.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SIM="$BUILD/sim/scoutrel-sim"
APP="$BUILD/src/app/scoutrel"
CONFIG="$ROOT/sim/examples/demo.json"
for f in "$SIM" "$APP"; do
  [ -x "$f" ] || { echo "demo: $f is missing; build first (make build)" >&2; exit 1; }
done

fail() {
  echo "demo: $*" >&2
  exit 1
}

# The X11 display's socket file, or nothing when DISPLAY is unset or not a local display.
x11_socket() {
  case "${DISPLAY:-}" in
    :* | unix:*) ;;
    *) return 0 ;;
  esac
  number=${DISPLAY#*:}
  number=${number%%.*}
  case "$number" in '' | *[!0-9]*) return 0 ;; esac
  echo "/tmp/.X11-unix/X$number"
}

wayland_socket() {
  [ -n "${WAYLAND_DISPLAY:-}" ] || return 0
  case "$WAYLAND_DISPLAY" in
    /*) echo "$WAYLAND_DISPLAY" ;;
    *) [ -n "${XDG_RUNTIME_DIR:-}" ] && echo "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ;;
  esac
  return 0
}

wayland_plugin() {
  plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null) || return 0  # cannot tell: let Qt say
  ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1
}

x11=no
wayland=no
socket=$(x11_socket)
[ -n "$socket" ] && [ -S "$socket" ] && x11=yes
socket=$(wayland_socket)
[ -n "$socket" ] && [ -S "$socket" ] && wayland_plugin && wayland=yes

case "${QT_QPA_PLATFORM:-}" in
  '')
    if [ $x11 = no ] && [ $wayland = no ]; then
      if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -S "$(wayland_socket)" ] && ! wayland_plugin; then
        fail "the Wayland display needs Qt's Wayland plugin: install qt6-wayland (make deps does)."
      elif [ -n "${DISPLAY:-}" ] && [ -z "$(x11_socket)" ]; then
        fail "DISPLAY=$DISPLAY is reached over TCP, which the demo's private network cannot reach
(ssh -X gives such a display; README.md, 'make demo', tells how to relay it to a local one)."
      elif [ -n "${DISPLAY:-}" ]; then
        fail "the X server of DISPLAY=$DISPLAY has no socket file $(x11_socket), and the demo's
private network hides the other ways to it."
      elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
        fail "the Wayland socket $(wayland_socket) is not there (is XDG_RUNTIME_DIR set?)."
      fi
      fail "no display: DISPLAY and WAYLAND_DISPLAY are unset. Start the demo from a desktop
session, or use 'make demo-cli' for the terminal demo."
    fi
    # Qt would try X11 first; with only Wayland usable, say so.
    if [ $x11 = no ]; then
      QT_QPA_PLATFORM=wayland
      export QT_QPA_PLATFORM
    fi
    ;;
  xcb*) [ $x11 = yes ] || fail "QT_QPA_PLATFORM=$QT_QPA_PLATFORM, but there is no local X11 display (DISPLAY=${DISPLAY:-})." ;;
  wayland*) [ $wayland = yes ] || fail "QT_QPA_PLATFORM=$QT_QPA_PLATFORM, but the Wayland display or Qt's Wayland plugin is missing." ;;
esac

# The X server's cookie: the namespace keeps the environment and the files, so naming the
# default file is enough.
if [ $x11 = yes ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-/nonexistent}/.Xauthority" ]; then
  XAUTHORITY="$HOME/.Xauthority"
  export XAUTHORITY
fi

# The recorders of the demo file, one line each: name, address, protocol, DHCP, password.
# The file keeps one key per line.
describe_recorders() {
  awk -F'"' '
    /"name"/     { name = $4 }
    /"ip"/       { ip = $4 }
    /"version"/  { version = $4 }
    /"password"/ { password = $4 }
    /"dhcp"/     { dhcp = ($0 ~ /: *1/) }
    /^ *}/ && name != "" {
      secret = (password == "") ? "user admin, empty password" : "user admin, password " password
      printf "  %-10s %-12s protocol %-4s %s%s\n", name, ip, version, (dhcp ? "on DHCP; " : ""), secret
      name = ""; password = ""; dhcp = 0
    }
  ' "$1"
}

rc=0
"$ROOT/tests/netns/netns-run.sh" sh -c '
  set -u
  SIM=$1 APP=$2 CONFIG=$3 RECORDERS=$4
  . "$5"
  READY=$(mktemp)
  SIM_PID=
  stop_sim() {
    [ -n "$SIM_PID" ] && kill $SIM_PID 2>/dev/null && wait $SIM_PID 2>/dev/null
    rm -f "$READY"
  }
  trap stop_sim EXIT
  trap "exit 130" INT TERM
  # An hour at most, so that nothing is left behind if this shell is killed.
  "$SIM" --config "$CONFIG" --run-seconds 3600 >"$READY" &
  SIM_PID=$!
  if ! wait_for_sim "$READY" $SIM_PID 50; then
    echo "demo: the simulated recorders did not start" >&2
    exit 1
  fi
  echo "Simulated recorders on a private test network (10.77.0.0/24), answering for an hour:"
  echo "$RECORDERS"
  echo
  echo "Apply first tries user \"admin\" with the empty password; a recorder with a password"
  echo "refuses it and the window asks. To see a refused password, type a wrong one first."
  echo "Close the window (or press Exit) to end the demo."
  "$APP"
' demo "$SIM" "$APP" "$CONFIG" "$(describe_recorders "$CONFIG")" \
  "$ROOT/scripts/sim-ready.sh" || rc=$?
if [ $rc -eq 77 ]; then
  echo "demo: a private network namespace cannot be made here, so the demo does not run." >&2
  exit 1
fi
exit $rc
