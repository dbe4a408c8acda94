#!/bin/sh
# Runs a command inside a private network namespace, never in the host's own network.
# Rootless: a user namespace maps us to root inside, a veth pair gives one IPv4 network
# 10.77.0.1/24 with a broadcast address, and broadcasts to 255.255.255.255 loop back to
# whatever listens in the same namespace (the simulated recorders). Every address of
# 10.77.0.0/16 is local, so the simulated recorders' HTTP servers can listen at the
# addresses they report.
# The command also gets a process namespace of its own, tied to this script's life: when it
# ends, or this script is killed (a test's time-out), every process it left behind, such as a
# simulator started by a test that crashed, is killed with it.
# Exit 77 (skipped) when a namespace cannot be made; under CI (CI=true) that is a failure.
set -u
if [ "$#" -eq 0 ]; then
  echo "usage: netns-run.sh COMMAND [ARG...]" >&2
  exit 2
fi
if [ "${SCOUTREL_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
UNSHARE="unshare --user --map-root-user --net --pid --fork --kill-child"
if ! $UNSHARE true 2>/dev/null; then
  echo "*** NETWORK NAMESPACE UNAVAILABLE: '$UNSHARE' failed." >&2
  echo "*** This test sends UDP broadcasts and refuses to run in the host's network." >&2
  if [ "${CI:-}" = true ]; then
    echo "*** CI=true: failing." >&2
    exit 1
  fi
  exit 77
fi
exec $UNSHARE sh -c '
  set -e
  ip link set lo up
  ip link add t0 type veth peer name t1
  ip link set t0 up
  ip link set t1 up
  ip addr add 10.77.0.1/24 brd + dev t0
  ip route add default dev t0
  # Local routes: see the note at the top. The /24 outranks the subnet route of t0.
  ip route add local 10.77.0.0/24 dev lo
  ip route add local 10.77.0.0/16 dev lo
  if [ -n "${SCOUTREL_NETNS_SECOND:-}" ]; then
    ip link add u0 type veth peer name u1
    ip link set u0 up
    ip link set u1 up
    ip addr add 10.78.0.1/24 brd + dev u0
    ip route add local 10.78.0.0/24 dev lo
  fi
  export SCOUTREL_IN_NETNS=1
  # This shell stays the first process of the namespace (the command after it is not the
  # last one, so the shell does not replace itself with it), and the command keeps the signal
  # behaviour of any other process.
  set +e
  "$@"
  exit $?
' netns-run "$@"
