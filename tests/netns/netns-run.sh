#!/bin/sh
# Runs a command inside a private network namespace, never in the host's own network.
# Rootless: a user namespace maps us to root inside, a veth pair gives one IPv4 network
# 10.77.0.1/24 with a broadcast address, and broadcasts to 255.255.255.255 loop back to
# whatever listens in the same namespace (the simulated recorders). Every address of
# 10.77.0.0/16 is local, so the simulated recorders' HTTP servers can listen at the
# addresses they report.
# The command also gets a process namespace of its own, tied to this script's life: when it
# ends, or this script is killed (a test's time-out), every process it left behind, such as a
# simulator started by a test that crashed, is killed with it. It sees that namespace's own
# /proc, so a process's number there is its number (the sanitizers' leak check reads it).
# Exit 77 (skipped) when a namespace cannot be made; under CI (CI=true) that is a failure.
#
# SCOUTREL_NETNS_SECOND=1 adds a second address, 10.78.0.1/24 on u0, in the same namespace.
#
# SCOUTREL_NETNS_TWO_NETWORKS=1 instead builds two separate networks, as a computer with a
# cable and Wi-Fi sees them: 10.77.0.1/24 on t0 and 10.78.0.1/24 on u0, each veth pair
# leading to a namespace of its own (the recorders' side of that network), where every
# address of 10.77.0.0/16 (10.78.0.0/16) but ours is local, so a simulator started there
# answers for recorders at any of them (the local /24 outranks the subnet route, and our
# address outranks both); our side routes those addresses to that side.
# Nothing of either network is local on our side. The command finds the
# recorders' sides in SCOUTREL_NETNS_PEER_T and SCOUTREL_NETNS_PEER_U (network namespace
# files for `nsenter --net=FILE COMMAND`). SCOUTREL_NETNS_DEFAULT_ROUTE is t0 (the default),
# u0 or none; the command, root in its namespace, may move it with `ip route`.
#
# SCOUTREL_NETNS_ROUTER=1 instead puts a router between two networks: our side has
# 10.77.0.1/24 on t0 and a default route through 10.77.0.254, the router. The router's
# namespace (SCOUTREL_NETNS_ROUTER_NS) holds every other address of 10.77.0.0/24, so a
# simulator started there answers for the recorders of our own network, and forwards to
# 10.78.0.0/24, a second network behind it (SCOUTREL_NETNS_BEYOND), where every address but
# the router's (10.78.0.254) is local. A broadcast of ours reaches the router's side alone; a
# unicast to 10.78.0.0/24 crosses the router, and the answers come back through it.
set -u
if [ "$#" -eq 0 ]; then
  echo "usage: netns-run.sh COMMAND [ARG...]" >&2
  exit 2
fi
# A command of this script that runs it again (a script that runs its tests through it) runs
# in the namespace it is in, with its network and simulators. The variable alone proves
# nothing, since anyone may set it: this must be the very namespace the script made (its
# identity recorded in SCOUTREL_NETNS_ID), holding no link but the ones the script makes.
# Anywhere else the command gets a namespace of its own, as if the variable were not set.
if [ "${SCOUTREL_IN_NETNS:-}" = 1 ]; then
  here=$(readlink /proc/self/ns/net 2>/dev/null || true)
  links=$(ip -o link show 2>/dev/null | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }')
  ours=yes
  if [ -z "$here" ] || [ "$here" != "${SCOUTREL_NETNS_ID:-}" ] || [ -z "$links" ]; then
    ours=no
  fi
  for link in $links; do
    case $link in lo | t0 | t1 | u0 | u1) ;; *) ours=no ;; esac
  done
  if [ $ours = yes ]; then
    exec "$@"
  fi
  echo "netns-run.sh: SCOUTREL_IN_NETNS=1, but this is not the test network namespace;" \
    "making one" >&2
fi
UNSHARE="unshare --user --map-root-user --net --pid --fork --kill-child --mount-proc"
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
  export SCOUTREL_IN_NETNS=1
  SCOUTREL_NETNS_ID=$(readlink /proc/self/ns/net)
  export SCOUTREL_NETNS_ID
  # A recorders side or a router: a process that holds a network namespace, found in /proc
  # by the number /proc/self gives it.
  peer_side() {
    unshare --net sh -c "read -r pid rest </proc/self/stat; echo \$pid; exec sleep 86400" >"$1" &
    PEER_PID=$!
    n=0
    while [ ! -s "$1" ] && [ $n -lt 100 ]; do sleep 0.02; n=$((n + 1)); done
    PEER_NS=/proc/$(cat "$1")/ns/net
  }
  if [ -n "${SCOUTREL_NETNS_ROUTER:-}" ]; then
    held=$(mktemp -d)
    peer_side "$held/router"
    ROUTER_PID=$PEER_PID ROUTER_NS=$PEER_NS
    peer_side "$held/beyond"
    BEYOND_PID=$PEER_PID BEYOND_NS=$PEER_NS
    rm -rf "$held"
    ip link add t0 type veth peer name t1
    ip link set t1 netns $ROUTER_PID
    ip link set t0 up
    ip addr add 10.77.0.1/24 brd + dev t0
    ip route add default via 10.77.0.254 dev t0
    nsenter --net="$ROUTER_NS" sh -c "
      set -e
      ip link set lo up
      ip link set t1 up
      ip addr add 10.77.0.254/24 brd + dev t1
      ip route add local 10.77.0.0/24 dev lo table local
      ip route add 10.77.0.1/32 dev t1 table local
      ip link add u0 type veth peer name u1
      ip link set u1 netns $BEYOND_PID
      ip link set u0 up
      ip addr add 10.78.0.254/24 brd + dev u0
      echo 1 >/proc/sys/net/ipv4/ip_forward"
    nsenter --net="$BEYOND_NS" sh -c "
      set -e
      ip link set lo up
      ip link set u1 up
      ip addr add 10.78.0.253/24 brd + dev u1
      ip route add local 10.78.0.0/24 dev lo table local
      ip route add 10.78.0.254/32 dev u1 table local
      ip route add default via 10.78.0.254 dev u1"
    export SCOUTREL_NETNS_ROUTER_NS="$ROUTER_NS" SCOUTREL_NETNS_BEYOND="$BEYOND_NS"
  elif [ -n "${SCOUTREL_NETNS_TWO_NETWORKS:-}" ]; then
    held=$(mktemp -d)
    for side in t u; do
      case $side in t) net=10.77.0 ;; u) net=10.78.0 ;; esac
      peer_side "$held/$side"
      ip link add ${side}0 type veth peer name ${side}1
      ip link set ${side}1 netns $PEER_PID
      ip link set ${side}0 up
      ip addr add $net.1/24 brd + dev ${side}0
      ip route add ${net%.0}.0.0/16 dev ${side}0
      nsenter --net="$PEER_NS" sh -c "
        ip link set lo up
        ip link set ${side}1 up
        ip addr add $net.254/24 brd + dev ${side}1
        ip route add local $net.0/24 dev lo table local
        ip route add local ${net%.0}.0.0/16 dev lo table local
        ip route add $net.1/32 dev ${side}1 table local"
      case $side in t) export SCOUTREL_NETNS_PEER_T="$PEER_NS" ;;
                    u) export SCOUTREL_NETNS_PEER_U="$PEER_NS" ;; esac
    done
    rm -rf "$held"
    case "${SCOUTREL_NETNS_DEFAULT_ROUTE:-t0}" in
      none) ;;
      *) ip route add default dev "${SCOUTREL_NETNS_DEFAULT_ROUTE:-t0}" ;;
    esac
  else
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
  fi
  # This shell stays the first process of the namespace (the command after it is not the
  # last one, so the shell does not replace itself with it), and the command keeps the signal
  # behaviour of any other process.
  set +e
  "$@"
  exit $?
' netns-run "$@"
