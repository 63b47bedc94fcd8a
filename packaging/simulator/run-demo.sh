#!/bin/sh
# Runs kvex-demo against the simulator (the stand-in libOnvifSDK.so beside
# it); libKvexOnvif.so comes from lib/kvex/ of the same unpacked archive, and
# a libOnvifSDK.so put there, beside it, is the one it uses instead.
#   run-demo.sh [--open] [kvex-demo options]
# --open: the open OnvifSDK of ../onvif-open/ (where such a folder was
# unpacked beside this one) instead of the stand-in. kvex-demo's second line
# names the OnvifSDK it loaded. Other options go to kvex-demo.
here=$(cd "$(dirname "$0")" && pwd)
LD_LIBRARY_PATH="$here/../lib/kvex:$here${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
if [ "${1:-}" = "--open" ]; then
  shift
  open="$here/../onvif-open/libOnvifSDK.so"
  if [ ! -f "$open" ]; then
    echo "run-demo.sh: --open: no $open (unpack the onvif-open archive beside simulator/)" >&2
    exit 3
  fi
  exec "$here/kvex-demo" --onvifsdk "$open" "$@"
fi
exec "$here/kvex-demo" "$@"
