#!/usr/bin/env bash
# The simulator's launcher as an evaluator runs it from the unpacked
# archives (README "Ship it"), in a folder laid out as they lay it out from
# this build's files:
#
#   launcher.sh linux   WORK DEMO LIBRARY STANDIN OPEN LAUNCHER
#   launcher.sh windows WORK DEMO LIBRARY STANDIN OPEN LAUNCHER WINE QTCORE QTNETWORK
#
# Each case checks which OnvifSDK kvex-demo says it loaded:
#  1. the launcher alone: the stand-in beside kvex-demo;
#  2. --open: the open OnvifSDK of onvif-open/;
#  3. the open OnvifSDK (and on Windows its Qt Network DLL) copied beside
#     KvexOnvif, then the launcher alone: that copy, not the stand-in.
# Cases 2 and 3 search by multicast: they run in a network namespace whose
# one interface is the loopback without multicast (the search fails at
# once, nothing leaves the machine), and are skipped where none can be made.
# Every case ends at the login (a wrong password): status 4.
set -uo pipefail

system=$1 work=$2 demo=$3 library=$4 standin=$5 open=$6 launcher=$7
rm -rf "$work"
top=$work/KvexOnvif
if [ "$system" = windows ]; then
    wine=$8 qtcore=$9 qtnetwork=${10}
    libdir=bin
    mkdir -p "$top/bin" "$top/simulator" "$top/onvif-open"
    cp "$library" "$qtcore" "$top/bin/"
    cp "$demo" "$top/simulator/kvex-demo.exe"
    cp "$standin" "$top/simulator/OnvifSDK.dll"
    cp "$open" "$top/onvif-open/OnvifSDK.dll"
    cp "$qtnetwork" "$top/onvif-open/"
    cp "$launcher" "$top/simulator/"
    sdk=OnvifSDK.dll
else
    libdir=lib/kvex
    mkdir -p "$top/lib/kvex" "$top/simulator" "$top/onvif-open"
    cp "$library" "$top/lib/kvex/libKvexOnvif.so"
    cp "$demo" "$top/simulator/kvex-demo"
    cp "$standin" "$top/simulator/libOnvifSDK.so"
    cp "$open" "$top/onvif-open/libOnvifSDK.so"
    cp "$launcher" "$top/simulator/"
    sdk=libOnvifSDK.so
fi

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

can_netns=0
if unshare --net true 2>/dev/null; then can_netns=1; fi

# run NETNS ARGS...: the launcher from the top folder, with nothing of the
# build on the search paths; sets $output and $status.
run() {
    local netns=$1
    shift
    local command
    if [ "$system" = windows ]; then
        command=(env -u WINEPATH WINEDEBUG=-all "$wine" cmd /c 'simulator\run-demo.cmd' "$@")
    else
        command=(env -u LD_LIBRARY_PATH "$top/simulator/run-demo.sh" "$@")
    fi
    if [ "$netns" = 1 ]; then
        command=(unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "${command[@]}")
    fi
    output=$(cd "$top" && "${command[@]}" 2>&1 | tr -d '\r'); status=${PIPESTATUS[0]}
    echo "$output" | head -n 6
}

# check NAME FOLDER KIND: kvex-demo named FOLDER/$sdk as the OnvifSDK it
# loaded, of that kind, and ended at the login.
check() {
    local name=$1 folder=$2 kind=$3 line
    line=$(grep "^OnvifSDK: " <<<"$output" | head -1)
    case "$kind" in
        stand-in) want="(the project's stand-in" ;;
        open) want="(the open OnvifSDK" ;;
    esac
    [ "$status" -eq 4 ] || fail "$name: status $status, not 4 (no login)"
    # Windows paths with '/' for '\'.
    grep -qiF "/$folder/$sdk $want" <<<"${line//\\//}" \
        || fail "$name: kvex-demo named '$line', not .../$folder/$sdk $want...)"
}

echo "== 1. the launcher alone: the stand-in"
run 0 --password wrong --duration 2
check "the launcher alone" simulator stand-in

if [ "$can_netns" = 0 ]; then
    echo "SKIPPED: 2. and 3.: no network namespace can be made here"
else
    echo "== 2. --open: the open OnvifSDK of onvif-open/"
    run 1 --open --password wrong --duration 2
    check "--open" onvif-open open

    echo "== 3. the open OnvifSDK copied beside KvexOnvif, the launcher alone"
    cp "$top/onvif-open/"* "$top/$libdir/"
    run 1 --password wrong --duration 2
    check "the open OnvifSDK beside KvexOnvif" "$libdir" open
    rm -f "$top/$libdir/$sdk"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "launcher: ok"
