#!/usr/bin/env bash
# Installs, on Debian 12, what the builds, tests and the demo need: the
# x86_64 and i386 toolchains and libraries, and for the Windows DLL the
# MinGW-w64 i686 toolchain and 32-bit Wine; tmux for the demo's terminal
# test. Run as root (or with sudo).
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
  libbenchmark-dev faketime libfaketime:i386 tzdata tmux \
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 wine wine32:i386
