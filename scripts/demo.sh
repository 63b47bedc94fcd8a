#!/usr/bin/env bash
# The first command: on Debian 12, installs what the demo needs (if it is
# missing), builds the library, the stand-in OnvifSDK and kvex-demo, and
# runs kvex-demo against the stand-in's virtual camera network.
# With --onvif: builds the open OnvifSDK instead and runs kvex-demo through
# it over real ONVIF and RTSP against the ONVIF emulator's cameras
# (examples/kvex-demo/onvif/cameras.conf, loopback addresses only).
#
# Usage: scripts/demo.sh [--no-install] [--onvif] [kvex-demo options, e.g. --duration 30]
# (--no-install and --onvif may stand anywhere; everything else goes to kvex-demo)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'TEXT'
Usage: scripts/demo.sh [--no-install] [--onvif] [kvex-demo options]

Builds KvexOnvif and kvex-demo and runs kvex-demo: against the stand-in
OnvifSDK's virtual camera network, or with --onvif through the open OnvifSDK
over real ONVIF and RTSP against the ONVIF emulator's cameras on loopback
addresses.

Options of this script (anywhere on the line):
  --no-install   do not install missing Debian packages (apt-get)
  --onvif        the open OnvifSDK and the ONVIF emulator instead of the stand-in
                 (build/demo-onvif; --duration 30 unless given)
  --help         this text, then kvex-demo's own when it is built

Every other argument goes to kvex-demo (--duration, --cameras, --json, ...).
The exit status is kvex-demo's.
TEXT
}

install=1
onvif=0
help=0
arguments=()
for argument in "$@"; do
  case "$argument" in
    --no-install) install=0 ;;
    --onvif) onvif=1 ;;
    --help|-h) help=1 ;;
    *) arguments+=("$argument") ;;
  esac
done
if [ "$help" = 1 ]; then
  usage
  demo=build/demo/examples/kvex-demo/kvex-demo
  [ "$onvif" = 1 ] && demo=build/demo-onvif/examples/kvex-demo/kvex-demo
  if [ -x "$demo" ]; then
    printf '\nkvex-demo (%s):\n\n' "$demo"
    "$demo" --help
  else
    printf '\nkvex-demo is not built yet: after a first run, --help lists its options here too.\n'
  fi
  exit 0
fi

# What the demo needs: scripts/packages/demo.txt, and demo-onvif.txt with
# --onvif (missing packages only; --no-install installs nothing).
lists=(demo)
[ "$onvif" = 1 ] && lists+=(demo-onvif)
if [ "$install" = 1 ]; then
  source scripts/lib/packages.sh
  kvex_install_packages "${lists[@]}"
fi

if [ "$onvif" = 1 ]; then
  echo "==== building kvex-demo with the open OnvifSDK"
  cmake --preset x86_64 -B build/demo-onvif -DKVEX_BUILD_TESTS=OFF -DKVEX_ONVIFSDK=open > /dev/null
  cmake --build build/demo-onvif --target kvex-demo kvex-demo-libraries -j "$(nproc)"
  echo "==== running kvex-demo against the ONVIF emulator's cameras"
  # Where a network namespace can be made, in one whose only interface is
  # the loopback with multicast, so that the search finds the cameras by
  # WS-Discovery without a probe leaving the machine; elsewhere no search.
  search=()
  if unshare --net true 2> /dev/null; then search=(--netns --discovery); fi
  exec /usr/bin/python3 tests/peers/run-with-emulator.py ${search[@]+"${search[@]}"} \
    --config examples/kvex-demo/onvif/cameras.conf -- \
    /usr/bin/python3 examples/kvex-demo/onvif/run-demo.py build/demo-onvif/examples/kvex-demo/kvex-demo ${arguments[@]+"${arguments[@]}"}
fi

echo "==== building kvex-demo"
cmake --preset x86_64 -B build/demo -DKVEX_BUILD_TESTS=OFF > /dev/null
cmake --build build/demo --target kvex-demo kvex-demo-libraries -j "$(nproc)"

echo "==== running kvex-demo against the virtual camera network"
exec build/demo/examples/kvex-demo/kvex-demo ${arguments[@]+"${arguments[@]}"}
