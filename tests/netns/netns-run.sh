#!/bin/sh
# Runs a command inside a private network namespace, never in the host's own network.
# Rootless: a user namespace maps us to root inside, a veth pair gives one IPv4 network
# 10.77.0.1/24 with a broadcast address, and broadcasts to 255.255.255.255 loop back to
# whatever listens in the same namespace (the simulated recorders).
# Exit 77 (skipped) when a namespace cannot be made; under CI (CI=true) that is a failure.
set -u
if [ "$#" -eq 0 ]; then
  echo "usage: netns-run.sh COMMAND [ARG...]" >&2
  exit 2
fi
if [ "${SCOUTREL_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
if ! unshare --user --map-root-user --net true 2>/dev/null; then
  echo "*** NETWORK NAMESPACE UNAVAILABLE: 'unshare --user --map-root-user --net' failed." >&2
  echo "*** This test sends UDP broadcasts and refuses to run in the host's network." >&2
  if [ "${CI:-}" = true ]; then
    echo "*** CI=true: failing." >&2
    exit 1
  fi
  exit 77
fi
exec unshare --user --map-root-user --net sh -c '
  set -e
  ip link set lo up
  ip link add t0 type veth peer name t1
  ip link set t0 up
  ip link set t1 up
  ip addr add 10.77.0.1/24 brd + dev t0
  ip route add default dev t0
  if [ -n "${SCOUTREL_NETNS_SECOND:-}" ]; then
    ip link add u0 type veth peer name u1
    ip link set u0 up
    ip link set u1 up
    ip addr add 10.78.0.1/24 brd + dev u0
  fi
  export SCOUTREL_IN_NETNS=1
  exec "$@"
' netns-run "$@"
