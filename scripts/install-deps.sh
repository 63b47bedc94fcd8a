#!/usr/bin/env bash
# Installs, on Debian 12, what the builds, tests and both demos need: the
# package lists scripts/packages/demo.txt, demo-onvif.txt, qt-mingw.txt and
# tests.txt (each says what its packages are for), then npm where node brought
# none, and the npm ONVIF client from its committed lock file into
# tests/peers/clients/node_modules. Packages already installed are left as
# they are. Run as root (or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

kvex_install_packages demo demo-onvif qt-mingw tests
# Debian's nodejs comes without npm; another node (NodeSource's) carries its
# own, which Debian's npm package would conflict with.
if ! command -v npm > /dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends npm
fi
(cd tests/peers/clients && npm ci --no-audit --no-fund --loglevel=error)
