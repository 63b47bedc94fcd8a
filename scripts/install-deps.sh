#!/usr/bin/env bash
# Installs, on Debian 12, what the builds, tests and the demo need: the
# x86_64 and i386 toolchains and libraries, and for the Windows DLL the
# MinGW-w64 i686 toolchain and 32-bit Wine; clang with libFuzzer for the
# fuzzers and gdb for the soak's stack dump of a hung run; for the release
# archives and their tests clang-cl, lld-link and llvm-dlltool (the MSVC import
# library and an MSVC-ABI consumer), unzip and pkg-config; the real-protocol
# peers; tmux for the demo's terminal test; Mono for the C# example. Run as root (or with sudo).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
  ca-certificates cmake ninja-build make g++ g++-multilib binutils file \
  qtbase5-dev qtbase5-dev-tools qtbase5-dev:i386 \
  libgtest-dev libgtest-dev:i386 googletest \
  libbenchmark-dev faketime libfaketime:i386 tzdata tmux clang libclang-rt-dev libclang-rt-14-dev gdb \
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 wine wine32:i386 \
  lld llvm unzip pkgconf libasio-dev

# The C# example (examples/csharp/): Mono's compiler and runtime.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
  mono-mcs mono-runtime

# The real-protocol peers: the ONVIF emulator (Python's standard library
# with GStreamer's RTSP server through python3-gi; x264enc, x265enc),
# FFmpeg, Debian's onvif-util, iproute2 for its network namespace, and node
# with npm for the npm ONVIF client, installed from the committed lock file
# into tests/peers/clients/node_modules.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
  python3 python3-gi gir1.2-gst-rtsp-server-1.0 gir1.2-gstreamer-1.0 \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly \
  gstreamer1.0-plugins-bad gstreamer1.0-tools ffmpeg onvif-tools iproute2 util-linux nodejs
if ! command -v npm > /dev/null; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends npm
fi
(cd "$(dirname "$0")/../tests/peers/clients" && npm ci --no-audit --no-fund --loglevel=error)
