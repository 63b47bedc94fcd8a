#!/usr/bin/env bash
# The --onvif wrappers (tests/peers/run-with-emulator.py and run-demo.py) as
# scripts/demo.sh --onvif runs them, with a kvex-demo folder made from this
# build (the adapter and the open OnvifSDK beside kvex-demo):
#
#   wrapper-test.sh PYTHON DEMO ADAPTER OPEN_ONVIFSDK SOURCE_DIR WORK_DIR
#
#  1. kvex-demo's exit status comes through: a bad option gives 2, --help 0,
#     and neither is blamed on the cameras;
#  2. Ctrl-C, sent to the whole process group as a terminal sends it, reaches
#     kvex-demo only: no Python traceback, kvex-demo's summary and then the
#     camera table, status 130, nothing printed after the wrapper ended; both
#     without a namespace and, as scripts/demo.sh runs it as root, with
#     --netns --discovery (skipped, saying so, where no namespace can be made);
#  3. a run through camera 3's reboot: the messages in time order (the
#     connection-back notice before the line that measures from it), the
#     time from the camera's real return to each of its views' first frame,
#     the open OnvifSDK named as the one loaded, and with --json - the report
#     (parsed) as the last line of standard output, after the camera table;
#  in 2 and 3 the emulator logs no fault (a logout's Unsubscribe is none).
set -uo pipefail

python=$1 demo=$2 adapter=$3 open=$4 source=$5 work=$6
rm -rf "$work"
mkdir -p "$work/demo"
cp "$demo" "$adapter" "$open" "$work/demo/"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
wrapper=("$python" "$source/tests/peers/run-with-emulator.py"
         --config "$source/examples/kvex-demo/onvif/cameras.conf" --
         "$python" "$source/examples/kvex-demo/onvif/run-demo.py" "$work/demo/kvex-demo")

echo "== 1. exit statuses"
output=$("${wrapper[@]}" --bogus 2>&1); status=$?
echo "$output"
[ "$status" -eq 2 ] || fail "a bad option gave $status through the wrappers, not 2"
if grep -q "no camera saw a login" <<<"$output"; then fail "a bad option blamed on the cameras"; fi
output=$("${wrapper[@]}" --help 2>&1); status=$?
[ "$status" -eq 0 ] || fail "--help gave $status through the wrappers, not 0"
grep -q "^Usage: kvex-demo" <<<"$output" || fail "--help printed no usage"

# A run that went as it should leaves no fault in the emulator's log: the
# logout's Unsubscribe, which ends a PullMessages the library has stopped
# waiting for, is no fault of either side. Reads the output on stdin.
no_emulator_fault() {
    local faults
    faults=$(grep "^onvif-emulator: .*: fault " || true)
    [ -z "$faults" ] || fail "$1: the emulator logged faults: $faults"
}

# Ctrl-C to the process group, as a terminal sends it to its foreground job:
# in a session of its own (so the signal reaches no one else), its leader's
# pid being the group's id, and with SIGINT at its default (a job started
# with '&' gets it ignored, which would hide a wrapper that dies of it).
# $1 names the case, the rest is the wrapper command.
ctrl_c() {
    local name=$1 out="$work/ctrlc-$1.out" status leader
    shift
    setsid -w env --default-signal=INT bash -c \
        'echo $$ >"$0/pgid"; out=$1; shift; exec "$@" --duration 20 --plain >"$out" 2>&1' "$work" "$out" "$@" &
    leader=$!
    for _ in $(seq 300); do
        grep -q "Views open" "$out" 2>/dev/null && break
        grep -q "cannot make a network namespace" "$out" 2>/dev/null && break
        sleep 0.1
    done
    if grep -q "cannot make a network namespace" "$out"; then
        wait "$leader"
        echo "SKIPPED: Ctrl-C $name: no network namespace can be made here"
        return
    fi
    sleep 1
    kill -INT -- "-$(cat "$work/pgid")"
    wait "$leader"; status=$?
    # The wrapper's own end (the shell's prompt) after everything it printed:
    # nothing may come after it, from a process it left behind.
    local size; size=$(wc -c <"$out")
    sleep 1
    cat "$out"
    [ "$(wc -c <"$out")" -eq "$size" ] || fail "Ctrl-C $name: output after the wrapper had ended"
    [ "$status" -eq 130 ] || fail "Ctrl-C $name gave $status, not 130"
    if grep -q "Traceback" "$out"; then fail "Ctrl-C $name: a Python traceback"; fi
    grep -q "^Result: INTERRUPTED" "$out" || fail "Ctrl-C $name: no kvex-demo summary"
    no_emulator_fault "Ctrl-C $name" <"$out"
    local result_line table_line
    result_line=$(grep -n "^Result:" "$out" | head -1 | cut -d: -f1)
    table_line=$(grep -n "^What the emulated cameras saw" "$out" | head -1 | cut -d: -f1)
    [ -n "$table_line" ] && [ -n "$result_line" ] && [ "$table_line" -gt "$result_line" ] \
        || fail "Ctrl-C $name: the camera table is missing or comes before kvex-demo's summary"
}

echo "== 2. Ctrl-C to the process group"
ctrl_c plain "${wrapper[@]}"
# As scripts/demo.sh runs it as root: in a network namespace of its own,
# the cameras found by the search.
ctrl_c netns "$python" "$source/tests/peers/run-with-emulator.py" --netns --discovery \
    --config "$source/examples/kvex-demo/onvif/cameras.conf" -- \
    "$python" "$source/examples/kvex-demo/onvif/run-demo.py" "$work/demo/kvex-demo"

echo "== 3. a reboot: time order and the resume from the camera's real return"
# With --json -: the report is the last line of standard output, after the
# camera table, and names the open OnvifSDK as the one loaded.
output=$("${wrapper[@]}" --duration 14 --plain --json - 2>"$work/reboot.err"); status=$?
echo "$output"
cat "$work/reboot.err"
[ "$status" -eq 0 ] || fail "the run through the reboot gave $status"
no_emulator_fault "the run through the reboot (stderr)" <"$work/reboot.err"
grep -q "^What the emulated cameras saw" <<<"$output" || fail "no camera table"
# Outside a namespace the emulator answers no search, and none is sent: a
# WS-Discovery probe would leave the machine.
grep -q "^No search (--no-search)" <<<"$output" || fail "the run without a namespace searched the network"
grep -qE "^OnvifSDK: /.*/libOnvifSDK\.so \(the open OnvifSDK [0-9.]+: real ONVIF and RTSP\)$" <<<"$output" \
    || fail "kvex-demo did not name the open OnvifSDK as the one loaded"
tail -n 1 <<<"$output" | "$python" -c '
import json, sys
report = json.loads(sys.stdin.read())
problems = []
def want(what, got, expected):
    if got != expected:
        problems.append(f"{what} is {got!r}, not {expected!r}")
want("result", report.get("result"), "OK")
want("exit_status", report.get("exit_status"), 0)
want("onvif_sdk.kind", report.get("onvif_sdk", {}).get("kind"), "open")
want("the number of views", len(report.get("views", [])), 8)
if not str(report.get("onvif_sdk", {}).get("path")).endswith("/libOnvifSDK.so"):
    problems.append("onvif_sdk.path is not a libOnvifSDK.so")
print("\n".join(problems))
sys.exit(1 if problems else 0)
' || fail "the last line of standard output is not the --json report it should be"
notice=$(grep -n "cam3 127.0.0.13: connection back$" <<<"$output" | head -1 | cut -d: -f1)
measured=$(grep -n "cam3 127.0.0.13: connection back at" <<<"$output" | head -1 | cut -d: -f1)
[ -n "$notice" ] && [ -n "$measured" ] && [ "$notice" -lt "$measured" ] \
    || fail "the connection-back notice does not come before the line measured from it"
no_emulator_fault "the run through the reboot" <<<"$output"
if grep -q "0.0 s later" <<<"$output"; then fail "a resume of '0.0 s later' (measured from a late notice)"; fi
grep -qE "^  cam3 127.0.0.13: back at [0-9.]+ s \(the emulator's end of its reboot, to 0.1 s\); first frame on view 5 [0-9.]+ s, view 6 [0-9.]+ s after that" <<<"$output" \
    || fail "no resume time from camera 3's real return"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "--onvif wrappers: ok"
