#!/usr/bin/env bash
# Runs a program with its output (stdout and stderr together) going to a
# file; once that output matches PATTERN, sends the program SIGINT COUNT
# times, by its process id, 0.3 s apart, as Ctrl-C in a terminal would.
# Then prints the output and exits with the program's status.
#
#   interrupt.sh PATTERN COUNT PROGRAM [ARGS...]
set -u
pattern=$1
count=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$@" >"$dir/out" 2>&1 &
pid=$!
for _ in $(seq 600); do  # up to 60 s
  if grep -qE -- "$pattern" "$dir/out" || ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
for _ in $(seq "$count"); do
  kill -INT "$pid" 2>/dev/null || true
  sleep 0.3
done
wait "$pid"
status=$?
cat "$dir/out"
exit "$status"
