#!/bin/sh
# Runs a command inside a new network namespace whose only interface is the
# loopback, so that nothing it or its peers do can reach another host, even
# if a peer returned an address outside 127.0.0.0/8. Where no namespace can
# be made (not root, no unshare), runs it as it is: every peer binds to and
# returns loopback addresses only, so the traffic stays on this machine.
# Usage: in-loopback-namespace.sh command [args]
if [ -z "$KVEX_IN_NETNS" ] && unshare --net true 2> /dev/null; then
  exec env KVEX_IN_NETNS=1 unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
