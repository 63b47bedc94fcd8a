#!/usr/bin/env bash
# Builds and runs the C# example exactly as the README's "From C# and other
# managed code" says, against a build of the library and the stand-in
# OnvifSDK's virtual camera network laid out as the release archives are:
#
#   run-live-view.sh MCS MONO README SOURCE_DIR WORK_DIR LIBRARY_DIR STANDIN_DIR
#
# The README's Linux block (```sh) is run as it stands, with KVEX a folder
# holding LIBRARY_DIR's libKvexOnvif.so in lib/kvex/ and STANDIN_DIR's
# libOnvifSDK.so in simulator/, and MCS and MONO first on PATH. Passes when
#  - the Linux block is the build line and the run line, and the Windows
#    block (```bat) builds with the same options through csc;
#  - it compiles without warnings, every view it opened printed frames and
#    the run ends in "Result: OK";
#  - the example hands addresses to the library only through
#    Pointer.ToUIntPtr (no .ToInt64()/.ToInt32() of an IntPtr);
#  - checks/InteropChecks.cs passes: the assembly is marked x86 and
#    Pointer.ToUIntPtr keeps every bit of an address.
set -euo pipefail

mcs=$1 mono=$2 readme=$3 source=$4 work=$5 library=$6 standin=$7
rm -rf "$work"
mkdir -p "$work/src/checks" "$work/kvex/lib/kvex" "$work/kvex/simulator"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# block LANGUAGE: the first fenced block of that language in the section.
block() {
    awk -v lang="$1" '
        /^## / { inside = ($0 == "## From C# and other managed code") }
        inside && !taken && $0 == "```" lang { reading = 1; next }
        reading && $0 == "```" { reading = 0; taken = 1 }
        reading { print }' "$readme"
}
linux=$(block sh)
windows=$(block bat)
echo "README, Linux:"; sed 's/^/  /' <<<"$linux"
echo "README, Windows:"; sed 's/^/  /' <<<"$windows"
build_line=$(sed -n 1p <<<"$linux")
[ "$(wc -l <<<"$linux")" -eq 2 ] && [[ $build_line == "mcs "* ]] \
    && [[ $(sed -n 2p <<<"$linux") == *"mono LiveView.exe"* ]] \
    || fail "the README's Linux block is not the mcs build line and the mono LiveView.exe run line"
[ "$(sed -n 1p <<<"$windows")" = "csc ${build_line#mcs }" ] \
    || fail "the README's Windows build line is not csc with the Linux line's options"

if grep -nE '\.ToInt(32|64)\(\)' "$source/KvexOnvif.cs" "$source/LiveView.cs" | grep -vE ':[0-9]+: *//'; then
    fail "an IntPtr goes through ToInt64()/ToInt32(): an address at or above 2 GB overflows in a 32-bit process"
fi

cp "$source"/*.cs "$work/src/"
cp "$source"/checks/*.cs "$work/src/checks/"
cp "$library/libKvexOnvif.so" "$work/kvex/lib/kvex/"
cp "$standin/libOnvifSDK.so" "$work/kvex/simulator/"
unset ONVIF_STANDIN_CONFIG
output=$(cd "$work/src" && PATH="$(dirname "$mcs"):$(dirname "$mono"):$PATH" KVEX="$work/kvex" \
             bash -euo pipefail -c "$linux" 2>&1) && status=0 || status=$?
echo "$output"
if [ "$status" -ne 0 ]; then
    fail "the README's Linux block exited with $status"
else
    ! grep -q 'warning CS' <<<"$output" || fail "the example compiles with warnings"
    grep -q '^Result: OK$' <<<"$output" || fail "no 'Result: OK'"
    views=$(grep -cE '^view [0-9]+ .*: frames=[1-9][0-9]* ' <<<"$output" || true)
    [ "$views" -eq 4 ] || fail "$views of the virtual network's 4 cameras' views printed frames"
    grep -qE '^\[  3 s\] frames: .*=[1-9]' <<<"$output" || fail "no frames printed while running"
fi

(cd "$work/src" && "$mcs" -platform:x86 -unsafe -checked+ -warnaserror -out:InteropChecks.exe \
     KvexOnvif.cs checks/InteropChecks.cs) || fail "checks/InteropChecks.cs does not compile"
if [ -f "$work/src/InteropChecks.exe" ]; then
    (cd "$work/src" && "$mono" InteropChecks.exe LiveView.exe) || fail "InteropChecks.exe"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "C# live view: ok"
