#!/usr/bin/env bash
# A MinGW host of the unpacked Windows archive that links KvexOnvif.dll
# through the CMake package's imported target KvexOnvif::KvexOnvif (which
# gives it lib/libKvexOnvif.dll.a), built by a separate CMake project
# (consumer/) with a toolchain of its own, and run under Wine with the
# archive's bin/ and simulator/ on WINEPATH and nothing of the build tree:
#
#   mingw-linked-host.sh CMAKE ARCHIVE_BASE WINE CONSUMER_DIR VERSION
set -euo pipefail

cmake=$1 base=$2 wine=$3 consumer=$4 version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$base.zip" && unzip -q "$base-simulator.zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)

cat >"$work/toolchain.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
find_program(CMAKE_C_COMPILER NAMES i686-w64-mingw32-gcc-posix i686-w64-mingw32-gcc REQUIRED)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
TOOLCHAIN
"$cmake" -S "$consumer" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_PREFIX_PATH="$top" -DWANT_VERSION="$version" >"$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
grep 'KvexOnvif::KvexOnvif:' "$work/configure.log"
grep -q 'import library .*/lib/libKvexOnvif\.dll\.a$' "$work/configure.log" \
    || { echo "FAILED: KvexOnvif::KvexOnvif does not give a MinGW host libKvexOnvif.dll.a"; exit 1; }
"$cmake" --build "$work/build" --target kvex-linked >"$work/build.log" \
    || { cat "$work/build.log"; exit 1; }
to_wine() { printf 'Z:%s' "$1" | tr / '\\'; }
output=$(cd "$work" && WINEPATH="$(to_wine "$top/bin");$(to_wine "$top/simulator")" \
             WINEDEBUG=-all "$wine" "$work/build/kvex-linked.exe" 2>&1) && status=0 || status=$?
echo "$output"
[ "$status" -eq 0 ] && grep -q 'linked host .*: ok' <<<"$output" \
    || { echo "FAILED: kvex-linked.exe exited with $status"; exit 1; }
echo "MinGW host linked through KvexOnvif::KvexOnvif: ok"
