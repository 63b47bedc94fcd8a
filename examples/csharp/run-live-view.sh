#!/usr/bin/env bash
# Builds the C# example with Mono's compiler and runs it against a build of
# the library and the stand-in OnvifSDK's virtual camera network:
#
#   run-live-view.sh MCS MONO SOURCE_DIR WORK_DIR LIBRARY_DIR STANDIN_DIR
#
# Passes when it compiles without warnings, every view it opened printed
# frames and the run ends in "Result: OK".
set -euo pipefail

mcs=$1 mono=$2 source=$3 work=$4 library=$5 standin=$6
rm -rf "$work"
mkdir -p "$work"
"$mcs" -warnaserror -out:"$work/LiveView.exe" "$source"/*.cs
unset ONVIF_STANDIN_CONFIG
output=$(cd "$work" && LD_LIBRARY_PATH="$library:$standin" "$mono" "$work/LiveView.exe" 3 2>&1) \
    && status=0 || status=$?
echo "$output"
[ "$status" -eq 0 ] || { echo "FAILED: LiveView.exe exited with $status"; exit 1; }
grep -q '^Result: OK$' <<<"$output" || { echo "FAILED: no 'Result: OK'"; exit 1; }
views=$(grep -cE '^view [0-9]+ .*: frames=[1-9][0-9]* ' <<<"$output" || true)
[ "$views" -eq 4 ] || { echo "FAILED: $views of the virtual network's 4 cameras' views printed frames"; exit 1; }
grep -qE '^\[  3 s\] frames: .*=[1-9]' <<<"$output" || { echo "FAILED: no frames printed while running"; exit 1; }
echo "C# live view: ok"
