#!/usr/bin/env bash
# Runs the API-sequence fuzzer for a bounded time: first every seed input,
# then new inputs for KVEX_FUZZ_SECONDS (default 75) seconds.
# Usage: run-fuzzer.sh FUZZER SEED_CORPUS WORK_DIR
# New inputs go to WORK_DIR/corpus (the seed corpus is only read); a finding
# leaves its input in WORK_DIR as crash-*, leak-* or timeout-* and fails.
set -euo pipefail
fuzzer="$1" seeds="$2" work="$3"
seconds="${KVEX_FUZZ_SECONDS:-75}"
mkdir -p "${work}/corpus"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:${LSAN_OPTIONS}}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# -timeout: one input that takes longer has hung (an input runs in
# milliseconds); -seed fixed so that a run can be repeated.
exec "${fuzzer}" -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=4096 \
  -seed="${KVEX_FUZZ_SEED:-1}" -print_final_stats=1 -artifact_prefix="${work}/" \
  "${work}/corpus" "${seeds}"
