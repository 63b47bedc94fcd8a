#!/usr/bin/env bash
# Unpacks the release archives of one system into an empty folder and uses
# them as an integrator would, with nothing from the build tree or the Qt
# cache on the library search path:
#
#   check-archives.sh windows ARCHIVE_BASE OBJDUMP WINE [ONVIF_IMPORTS]
#   check-archives.sh linux   ARCHIVE_BASE
#
# ARCHIVE_BASE is the path of the archives without the suffixes (.zip,
# -debug.zip, -simulator.zip; .tar.gz, ...). Checks:
#  - the main archive holds what ships and nothing of the simulator; no
#    archive holds a MinGW runtime DLL or a plain Qt5Core.dll;
#  - the CHANGELOG.md it carries starts with the version in the archive's
#    name; its README-SHIPPING.txt lists every archive;
#  - (Windows) no DLL or program in them imports libstdc++-6.dll,
#    libgcc_s_dw2-1.dll, libwinpthread-1.dll or Qt5Core.dll;
#  - the library is stripped, with a debug link to the file in the debug
#    archive;
#  - the simulator's launcher runs kvex-demo from the unpacked folder
#    against the stand-in (under Wine for Windows) and the run ends in
#    "Result: OK";
#  - (Windows, given ONVIF_IMPORTS: the operations the adapter imports) the
#    open library's archive -onvif-open.zip holds only onvif-open/: its
#    OnvifSDK.dll (stripped, exporting exactly those operations, importing
#    Qt5CoreKvex.dll and Qt5NetworkKvex.dll), Qt5NetworkKvex.dll, Qt's
#    licence texts and its README.
set -euo pipefail

system=$1 base=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

onvif_imports=
if [ "$system" = windows ]; then
    objdump=$3 wine=$4 onvif_imports=${5:-}
    ext=zip
    unpack() { (cd "$work" && unzip -q "$1"); }
    list() { unzip -Z1 "$1"; }
    library=bin/KvexOnvif.dll
    shipped=(bin/KvexOnvif.dll bin/Qt5CoreKvex.dll lib/KvexOnvif.lib lib/libKvexOnvif.dll.a
             lib/KvexOnvif.def include/KvexOnvif.h include/KvexOnvifVersion.h
             lib/cmake/KvexOnvif/KvexOnvifConfig.cmake lib/pkgconfig/KvexOnvif.pc
             licenses/Qt-LICENSE.LGPL3 licenses/Qt-SOURCE README-SHIPPING.txt LICENSE CHANGELOG.md)
    docs=.
    simulator=(simulator/kvex-demo.exe simulator/OnvifSDK.dll simulator/run-demo.cmd
               simulator/README.txt)
else
    ext=tar.gz
    unpack() { tar -xzf "$1" -C "$work"; }
    list() { tar -tzf "$1"; }
    library=lib/kvex/libKvexOnvif.so
    shipped=(lib/kvex/libKvexOnvif.so include/KvexOnvif.h include/KvexOnvifVersion.h
             lib/cmake/KvexOnvif/KvexOnvifConfig.cmake lib/pkgconfig/KvexOnvif.pc
             share/doc/KvexOnvif/README-SHIPPING.txt share/doc/KvexOnvif/LICENSE
             share/doc/KvexOnvif/CHANGELOG.md)
    docs=share/doc/KvexOnvif
    simulator=(simulator/kvex-demo simulator/libOnvifSDK.so simulator/run-demo.sh
               simulator/README.txt)
fi

main=$base.$ext debug=$base-debug.$ext sim=$base-simulator.$ext
for archive in "$main" "$debug" "$sim"; do
    [ -f "$archive" ] || { echo "no archive $archive"; exit 1; }
    echo "$(basename "$archive"): $(stat -c %s "$archive") bytes"
    if list "$archive" | grep -iE '(^|/)(libstdc\+\+-6|libgcc_s_[^/]*|libwinpthread-1|Qt5Core)\.dll$'; then
        fail "$(basename "$archive") holds a MinGW runtime DLL or a plain Qt5Core.dll"
    fi
done
if list "$main" | grep -iE '(^|/)(lib)?OnvifSDK\.(dll|so)$|kvex-demo'; then
    fail "$(basename "$main") holds the simulator (the stand-in OnvifSDK or kvex-demo)"
fi
if list "$sim" | grep -vE '/$' | grep -vE '^[^/]+/simulator/'; then
    fail "$(basename "$sim") has files outside simulator/"
fi

open_archive=$base-onvif-open.$ext
if [ -n "$onvif_imports" ]; then
    [ -f "$open_archive" ] || { echo "no archive $open_archive"; exit 1; }
    echo "$(basename "$open_archive"): $(stat -c %s "$open_archive") bytes"
    if list "$open_archive" | grep -vE '/$' | grep -vE '^[^/]+/onvif-open/'; then
        fail "$(basename "$open_archive") has files outside onvif-open/"
    fi
    if list "$open_archive" | grep -iE '(^|/)(libstdc\+\+-6|libgcc_s_[^/]*|libwinpthread-1|Qt5Core|Qt5Network)\.dll$'; then
        fail "$(basename "$open_archive") holds a MinGW runtime DLL or a plain Qt DLL"
    fi
fi

for archive in "$main" "$debug" "$sim"; do unpack "$archive"; done
[ -z "$onvif_imports" ] || unpack "$open_archive"
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$top" | wc -l)" -eq 1 ] || { echo "the archives unpack into more than one folder"; exit 1; }
for f in "${shipped[@]}" "${simulator[@]}" "$library.debug"; do
    [ -f "$top/$f" ] || fail "missing $f"
done

if [ -n "$onvif_imports" ]; then
    for f in onvif-open/OnvifSDK.dll onvif-open/Qt5NetworkKvex.dll onvif-open/README.md \
             onvif-open/licenses/Qt-LICENSE.LGPL3 onvif-open/licenses/Qt-SOURCE; do
        [ -f "$top/$f" ] || fail "missing $f"
    done
    if "$objdump" -h "$top/onvif-open/OnvifSDK.dll" | grep -q '\.debug_info'; then
        fail "onvif-open/OnvifSDK.dll is not stripped"
    fi
    open_imports=$("$objdump" -p "$top/onvif-open/OnvifSDK.dll" | awk '/DLL Name:/ { print $3 }')
    for wanted in Qt5CoreKvex.dll Qt5NetworkKvex.dll; do
        echo "$open_imports" | grep -qx "$wanted" || fail "onvif-open/OnvifSDK.dll does not import $wanted"
    done
    bash "$(dirname "$0")/../../onvif-open/tests/check-exports.sh" windows "$objdump" \
        "$top/onvif-open/OnvifSDK.dll" "$onvif_imports" || fail "onvif-open/OnvifSDK.dll exports"
fi

# Stripped, with its debug information in the debug archive's file.
sections=$("${objdump:-objdump}" -h "$top/$library")
if echo "$sections" | grep -q '\.debug_info'; then
    fail "$library is not stripped"
fi
echo "$sections" | grep -q '\.gnu_debuglink' || fail "$library has no debug link"
debug_sections=$("${objdump:-objdump}" -h "$top/$library.debug")
echo "$debug_sections" | grep -q '\.debug_info' || fail "$library.debug holds no debug information"

if [ "$system" = windows ]; then
    while IFS= read -r -d '' binary; do
        imports=$("$objdump" -p "$binary" | awk '/DLL Name:/ { print $3 }')
        echo "${binary#$top/} imports: $(echo $imports)"
        if echo "$imports" | grep -ixE 'libstdc\+\+-6\.dll|libgcc_s_.*\.dll|libwinpthread-1\.dll|Qt5Core\.dll'; then
            fail "${binary#$top/} imports a MinGW runtime DLL or a plain Qt5Core.dll"
        fi
    done < <(find "$top" -iname '*.dll' -print0 -o -iname '*.exe' -print0)
    # The launcher, as a person starts it, with no WINEPATH at all.
    output=$(cd "$top" && env -u WINEPATH WINEDEBUG=-all "$wine" cmd /c 'simulator\run-demo.cmd' \
                 --duration 4 --plain 2>&1) && status=0 || status=$?
else
    output=$(cd "$work" && env -u LD_LIBRARY_PATH "$top/simulator/run-demo.sh" --duration 4 --plain 2>&1) \
        && status=0 || status=$?
fi
echo "$output" | tail -n 15
[ "$status" -eq 0 ] || fail "kvex-demo from the unpacked archives exited with $status"
echo "$output" | grep -q '^Result: OK' || fail "kvex-demo from the unpacked archives did not end in Result: OK"
echo "$output" | grep -q 'Loaded .*KvexOnvif' || fail "kvex-demo did not report loading KvexOnvif"

# kvex-demo started without its launcher: the library is not on the search
# path; it must say which launcher to use (status 3, the library not loaded).
if [ "$system" = windows ]; then
    launcher=run-demo.cmd
    output=$(cd "$top" && env -u WINEPATH WINEDEBUG=-all "$wine" 'simulator\kvex-demo.exe' \
                 --duration 1 2>&1) && status=0 || status=$?
else
    launcher=run-demo.sh
    output=$(cd "$work" && env -u LD_LIBRARY_PATH "$top/simulator/kvex-demo" --duration 1 2>&1) \
        && status=0 || status=$?
fi
echo "kvex-demo without its launcher (status $status): $output"
[ "$status" -eq 3 ] || fail "kvex-demo without its launcher exited with $status, not 3"
echo "$output" | grep -q "start $launcher" || fail "kvex-demo without its launcher does not name $launcher"

# The changelog that ships describes the version the archive is named for.
version=$(basename "$base" | sed -E 's/^KvexOnvif-([0-9]+\.[0-9]+\.[0-9]+)-.*/\1/')
top_heading=$(grep -m1 '^## ' "$top/$docs/CHANGELOG.md" || true)
[[ $top_heading == "## $version "* ]] \
    || fail "the archive is named $version, its CHANGELOG.md starts with '$top_heading'"

# The archive's own short readme: what ships, what never does, how to load.
readme=$top/$docs/README-SHIPPING.txt
if [ -f "$readme" ]; then
    for want in "OnvifSDK" "never" "KVEX_CDECL" "KVEX_STDCALL" ".debug" "Qt 5.15 Core"; do
        grep -qF "$want" "$readme" || fail "README-SHIPPING.txt says nothing of '$want'"
    done
    # Every archive of this system, by its suffix.
    for archive in "$debug" "$sim" ${onvif_imports:+"$open_archive"}; do
        suffix=${archive#"$base"}
        suffix=${suffix%.$ext}
        grep -qF -- "-<system>$suffix" "$readme" || grep -qF -- "-win32$suffix" "$readme" \
            || fail "README-SHIPPING.txt does not list the archive $(basename "$archive")"
    done
    # The open library's own README travels in its optional archive; the
    # developer README never does.
    if find "$top" -name README.md ! -path "$top/onvif-open/README.md" | grep .; then
        fail "the archives hold the developer README.md"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "archives of $(basename "$base"): ok"
