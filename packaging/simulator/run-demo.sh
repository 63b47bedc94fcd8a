#!/bin/sh
# Runs kvex-demo against the simulator (the stand-in libOnvifSDK.so beside
# it); libKvexOnvif.so comes from lib/kvex/ of the same unpacked archive.
# Options go to kvex-demo.
here=$(cd "$(dirname "$0")" && pwd)
LD_LIBRARY_PATH="$here/../lib/kvex:$here${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
exec "$here/kvex-demo" "$@"
