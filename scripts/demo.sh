#!/usr/bin/env bash
# The first command: on Debian 12, installs what the demo needs (if it is
# missing), builds the library, the stand-in OnvifSDK and kvex-demo, and
# runs kvex-demo against the stand-in's virtual camera network.
#
# Usage: scripts/demo.sh [kvex-demo options, e.g. --duration 30] [--no-install]
# (--no-install may stand anywhere; everything else goes to kvex-demo)
set -euo pipefail
cd "$(dirname "$0")/.."

install=1
arguments=()
for argument in "$@"; do
  if [ "$argument" = "--no-install" ]; then
    install=0
  else
    arguments+=("$argument")
  fi
done

packages=(cmake ninja-build g++ qtbase5-dev)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ "$install" = 1 ] && [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "==== installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "==== building kvex-demo"
cmake --preset x86_64 -B build/demo -DKVEX_BUILD_TESTS=OFF > /dev/null
cmake --build build/demo --target kvex-demo kvex-demo-libraries -j "$(nproc)"

echo "==== running kvex-demo against the virtual camera network"
exec build/demo/examples/kvex-demo/kvex-demo ${arguments[@]+"${arguments[@]}"}
