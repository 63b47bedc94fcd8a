#!/usr/bin/env bash
# What `cmake --install` puts into a prefix, component by component:
#
#   install-tree.sh CMAKE BUILD_DIR WORK_DIR linux|windows
#
#  - no component (what an integrator's install does): the SDK only, that
#    is the header, the version header, the library (and on Windows its Qt
#    DLL and import libraries), the CMake package with its targets file, the
#    pkg-config file, and README-SHIPPING.txt with LICENSE and CHANGELOG.md
#    in the documents folder (share/doc/KvexOnvif/ on Linux, where no file
#    lies at the top of the prefix; the top on Windows); no stand-in
#    OnvifSDK, no kvex-demo, no simulator/ and no debug file;
#  - pkg-config on that install gives paths without "//" that lead to the
#    prefix's folders and files;
#  - --component simulator: simulator/ only;
#  - --component debug: the library's .debug file only.
set -euo pipefail

cmake=$1 build=$2 work=$3 system=$4
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if [ "$system" = windows ]; then
    sdk=(bin/KvexOnvif.dll bin/Qt5CoreKvex.dll lib/KvexOnvif.lib lib/libKvexOnvif.dll.a
         lib/KvexOnvif.def)
    library=bin/KvexOnvif.dll
    docs=.
    simulator=(simulator/kvex-demo.exe simulator/OnvifSDK.dll simulator/run-demo.cmd
               simulator/README.txt)
else
    sdk=(lib/kvex/libKvexOnvif.so)
    library=lib/kvex/libKvexOnvif.so
    docs=share/doc/KvexOnvif
    simulator=(simulator/kvex-demo simulator/libOnvifSDK.so simulator/run-demo.sh
               simulator/README.txt)
fi
sdk+=(include/KvexOnvif.h include/KvexOnvifVersion.h lib/cmake/KvexOnvif/KvexOnvifConfig.cmake
      lib/cmake/KvexOnvif/KvexOnvifConfigVersion.cmake lib/cmake/KvexOnvif/KvexOnvifTargets.cmake
      lib/pkgconfig/KvexOnvif.pc "$docs/README-SHIPPING.txt" "$docs/LICENSE" "$docs/CHANGELOG.md")

listing() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

"$cmake" --install "$build" --prefix "$work/default" >/dev/null
echo "plain install:"; listing "$work/default" | sed 's/^/  /'
for f in "${sdk[@]}"; do
    [ -f "$work/default/$f" ] || fail "the plain install lacks $f"
done
if listing "$work/default" | grep -iE '(^|/)simulator/|OnvifSDK|kvex-demo|\.debug$'; then
    fail "the plain install holds the simulator, the stand-in or a debug file"
fi
if [ "$system" = linux ] && find "$work/default" -mindepth 1 -maxdepth 1 -type f | grep .; then
    fail "the plain install puts files at the top of the prefix"
fi

# pkg-config, as a host asks it: each path clean and where the install put it.
prefix=$(realpath "$work/default")
export PKG_CONFIG_PATH=$work/default/lib/pkgconfig
for pair in prefix:. includedir:include libdir:lib librarydir:$(dirname "$library") library:$library; do
    variable=${pair%%:*} want=$prefix/${pair#*:}
    value=$(pkg-config --variable="$variable" KvexOnvif)
    echo "pkg-config --variable=$variable: $value"
    case "$value" in
        "" | *//* | */) fail "pkg-config's $variable is '$value': empty, with '//' or a trailing '/'" ;;
        *) [ -e "$value" ] && [ "$(realpath "$value")" = "$(realpath -m "$want")" ] \
               || fail "pkg-config's $variable '$value' is not $want" ;;
    esac
done
cflags=$(pkg-config --cflags KvexOnvif)
[[ $cflags != *//* ]] && [ -f "$(sed 's/^-I//; s/ *$//' <<<"$cflags")/KvexOnvif.h" ] \
    || fail "pkg-config --cflags '$cflags' names no clean folder with KvexOnvif.h"

"$cmake" --install "$build" --prefix "$work/simulator" --component simulator >/dev/null
for f in "${simulator[@]}"; do
    [ -f "$work/simulator/$f" ] || fail "--component simulator lacks $f"
done
if listing "$work/simulator" | grep -v '^simulator/'; then
    fail "--component simulator installs files outside simulator/"
fi

"$cmake" --install "$build" --prefix "$work/debug" --component debug >/dev/null
[ "$(listing "$work/debug")" = "$library.debug" ] \
    || fail "--component debug installs '$(listing "$work/debug" | tr '\n' ' ')', not $library.debug alone"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install components: ok"
