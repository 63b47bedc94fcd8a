#!/bin/sh
# Starts the Wine prefix's server (WINEPREFIX, made if new) in this network
# namespace, then runs the command: Wine's sockets live in the wineserver,
# so a server started outside the namespace would reach other addresses
# than the command's peers.
# Usage: with-wineserver-here.sh WINE command [args]
wine=$1
shift
"$wine" wineboot --init || exit 1
exec "$@"
