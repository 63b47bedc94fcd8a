#!/bin/sh
# Runs unload-host once in each of its modes (unload, return, exit), one
# after another, each bounded in time: a run that has not ended after
# KVEX_UNLOAD_SECONDS (60) is killed and counts as a hang. Passes when every
# run ended by itself with status 0 after printing its exit handlers' line.
# Usage: run-modes.sh [--launcher PROGRAM] HOST LIBRARY [host arguments]
# (--launcher: Wine, for a Windows host).
launcher=
if [ "$1" = "--launcher" ]; then
    launcher=$2
    shift 2
fi
host=$1
library=$2
shift 2
seconds=${KVEX_UNLOAD_SECONDS:-60}
failed=0
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
for mode in unload return exit; do
    echo "== $mode"
    timeout -k 5 "$seconds" $launcher "$host" "$mode" "$library" "$@" > "$log" 2>&1
    status=$?
    cat "$log"
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "== $mode: FAILED, still running after $seconds s (killed)"
        failed=$((failed + 1))
    elif [ "$status" -ne 0 ]; then
        echo "== $mode: FAILED, exit status $status"
        failed=$((failed + 1))
    elif ! grep -q "^unload-host: exit handlers ran" "$log"; then
        # (Wine may end a process that crashed with status 0.)
        echo "== $mode: FAILED, ended before its exit handlers ran"
        failed=$((failed + 1))
    else
        echo "== $mode: ok"
    fi
done
echo "$((3 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
