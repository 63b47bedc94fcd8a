#!/bin/sh
# Runs a command inside a new network namespace whose only interface is the
# loopback, so that nothing it or its peers do can reach another host, even
# if a peer returned an address outside 127.0.0.0/8. Where no namespace can
# be made (not root, no unshare), runs it as it is: every peer binds to and
# returns loopback addresses only, so the traffic stays on this machine.
#
# With --multicast first: the loopback also carries multicast (224.0.0.0/4
# routed to it), for WS-Discovery; such a command never runs outside a
# namespace: where none can be made it is skipped (exit status 77).
# Usage: in-loopback-namespace.sh [--multicast] command [args]
if [ "$1" = "--multicast" ]; then
  shift
  if [ -n "$KVEX_IN_NETNS" ] || ! unshare --net true 2> /dev/null; then
    echo "in-loopback-namespace: cannot make a network namespace here; skipped" >&2
    exit 77
  fi
  exec env KVEX_IN_NETNS=1 unshare --net -- sh -c \
    'ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && exec "$@"' sh "$@"
fi
if [ -z "$KVEX_IN_NETNS" ] && unshare --net true 2> /dev/null; then
  exec env KVEX_IN_NETNS=1 unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
