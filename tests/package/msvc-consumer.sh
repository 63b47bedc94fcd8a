#!/usr/bin/env bash
# An MSVC-ABI consumer of the unpacked Windows archive, built with clang-cl
# (--target=i686-pc-windows-msvc) and lld-link, without a C runtime:
#
#   msvc-consumer.sh ARCHIVE_BASE CLANG_CL LLD_LINK LLVM_DLLTOOL WINE HOSTS_DIR
#
#  1. include/KvexOnvif.h and KvexOnvifVersion.h compile in MSVC mode as C11
#     and C++11 (the oldest modes the header supports; _Static_assert and
#     static_assert) and as C17/C++17, warnings as errors, so the header's
#     layout assertions hold under MSVC's rules;
#  2. hosts/MsvcHost.c with hosts/Scenario.c links against the archive's
#     lib/KvexOnvif.lib only (and kernel32), and runs the scenario under Wine
#     with the archive's bin/ (KvexOnvif.dll, Qt) and simulator/ (the
#     stand-in OnvifSDK.dll) on WINEPATH, nothing from the build tree.
set -euo pipefail

base=$1 clang_cl=$2 lld_link=$3 dlltool=$4 wine=$5 hosts=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$base.zip" && unzip -q "$base-simulator.zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)

flags=(--target=i686-pc-windows-msvc /nologo /W4 /WX /GS- /clang:-ffreestanding "/I$top/include")

cat >"$work/header-check.c" <<'SRC'
#include "KvexOnvif.h"
#include "KvexOnvifVersion.h"
/* MSVC's rules, as this header is compiled: a one-byte bool, 4-byte pointers,
 * the records' sizes (the header asserts every offset itself). */
KVEX_STATIC_ASSERT(sizeof(bool) == 1, "bool is one byte");
KVEX_STATIC_ASSERT(sizeof(void *) == 4 && sizeof(uintptr_t) == 4, "32-bit pointers");
KVEX_STATIC_ASSERT(sizeof(DeviceSearchInfo) * KVEX_SEARCH_MAX_DEVICES == 42000, "search array");
KVEX_STATIC_ASSERT(KVEX_VERSION_MAJOR >= 1, "version macros");
#if !defined(_MSC_VER) || !defined(_M_IX86)
#error "not compiled in MSVC mode for 32-bit x86"
#endif
int headerCheck(void) { return (int)sizeof(KVEX_VERSION); }
SRC
for mode in "/TC /clang:-std=c11" "/TC /clang:-std=c17" "/TP /clang:-std=c++11" "/TP /clang:-std=c++17"; do
    # shellcheck disable=SC2086
    "$clang_cl" "${flags[@]}" $mode /c "/Fo$work/header-check.obj" -- "$work/header-check.c"
    echo "header in MSVC mode ($mode): ok"
done

# kernel32's import library, from the four functions the host uses.
cat >"$work/kernel32.def" <<'DEF'
LIBRARY KERNEL32.dll
EXPORTS
ExitProcess@4
GetStdHandle@4
Sleep@4
WriteFile@20
DEF
"$dlltool" -m i386 -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
# (Input files after "--": clang-cl would read a path like /work/... as an option.)
"$clang_cl" "${flags[@]}" /O1 /TC /clang:-std=c11 "/I$hosts" /c "/Fo$work/MsvcHost.obj" -- "$hosts/MsvcHost.c"
"$clang_cl" "${flags[@]}" /O1 /TC /clang:-std=c11 "/I$hosts" /c "/Fo$work/Scenario.obj" -- "$hosts/Scenario.c"
"$lld_link" /nologo /machine:x86 /subsystem:console /entry:kvexMsvcHostMain /nodefaultlib \
    "/out:$work/msvc-host.exe" "$work/MsvcHost.obj" "$work/Scenario.obj" \
    "$top/lib/KvexOnvif.lib" "$work/kernel32.lib"
echo "msvc-host.exe linked against $(basename "$top")/lib/KvexOnvif.lib"

# The CMake package as an MSVC-ABI host's project sees it: configured with
# clang-cl (no C runtime here to build consumer/ with, so configure only),
# KvexOnvif::KvexOnvif must name the MSVC import library.
if [ -n "${CMAKE:-}" ]; then
    cat >"$work/msvc-toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER "$clang_cl")
set(CMAKE_LINKER "$lld_link")
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_C_COMPILER_WORKS 1)
set(CMAKE_MT "" CACHE FILEPATH "")
TOOLCHAIN
    "$CMAKE" -S "$hosts/../consumer" -B "$work/cmake-consumer" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/msvc-toolchain.cmake" -DCMAKE_PREFIX_PATH="$top" \
        >"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; exit 1; }
    grep 'KvexOnvif::KvexOnvif:' "$work/cmake-consumer.log"
    grep -q 'import library .*/lib/KvexOnvif\.lib$' "$work/cmake-consumer.log" \
        || { echo "FAILED: KvexOnvif::KvexOnvif does not give an MSVC-ABI host KvexOnvif.lib"; exit 1; }
fi

to_wine() { printf 'Z:%s' "$1" | tr / '\\'; }
output=$(cd "$work" && WINEPATH="$(to_wine "$top/bin");$(to_wine "$top/simulator")" \
             WINEDEBUG=-all,err+module "$wine" "$work/msvc-host.exe" 2>&1) && status=0 || status=$?
echo "$output"
if [ "$status" -ne 0 ] || ! echo "$output" | grep -q 'scenario: passed'; then
    echo "FAILED: msvc-host.exe exited with $status"
    exit 1
fi
if echo "$output" | grep -q 'err:module'; then
    echo "FAILED: Wine's loader reported an error"
    exit 1
fi
echo "MSVC-ABI consumer: ok"
