#!/usr/bin/env bash
# What `cmake --install` puts into a prefix, component by component:
#
#   install-tree.sh CMAKE BUILD_DIR WORK_DIR linux|windows
#
#  - no component (what an integrator's install does): the SDK only, that
#    is the header, the version header, the library (and on Windows its Qt
#    DLL and import libraries), the CMake package with its targets file, the
#    pkg-config file and README-SHIPPING.txt; no stand-in OnvifSDK, no
#    kvex-demo, no simulator/ and no debug file;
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
    simulator=(simulator/kvex-demo.exe simulator/OnvifSDK.dll simulator/run-demo.cmd
               simulator/README.txt)
else
    sdk=(lib/kvex/libKvexOnvif.so)
    library=lib/kvex/libKvexOnvif.so
    simulator=(simulator/kvex-demo simulator/libOnvifSDK.so simulator/run-demo.sh
               simulator/README.txt)
fi
sdk+=(include/KvexOnvif.h include/KvexOnvifVersion.h lib/cmake/KvexOnvif/KvexOnvifConfig.cmake
      lib/cmake/KvexOnvif/KvexOnvifConfigVersion.cmake lib/cmake/KvexOnvif/KvexOnvifTargets.cmake
      lib/pkgconfig/KvexOnvif.pc README-SHIPPING.txt)

listing() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

"$cmake" --install "$build" --prefix "$work/default" >/dev/null
echo "plain install:"; listing "$work/default" | sed 's/^/  /'
for f in "${sdk[@]}"; do
    [ -f "$work/default/$f" ] || fail "the plain install lacks $f"
done
if listing "$work/default" | grep -iE '(^|/)simulator/|OnvifSDK|kvex-demo|\.debug$'; then
    fail "the plain install holds the simulator, the stand-in or a debug file"
fi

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
