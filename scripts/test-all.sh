#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and builds and tests every target:
# x86_64, x86_64 with clang (lock annotations checked), i386, the 32-bit Windows DLL (MinGW-w64, tests under Wine),
# x86_64 under ASan+UBSan and under TSan (each with the live-view soak), the
# fuzzers (clang, libFuzzer) for a bounded time, the benchmarks once, and the
# README's two commands in clean Debian roots (scripts/fresh-root-check.sh,
# where a root can be made). Every step prints its wall time, and a table of
# them closes the run.
# Usage: scripts/test-all.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Most suites wait (on peers, time-outs, Wine's start-up) more than they
# compute: on a small machine twice as many at once as there are cores (on
# 2 cores the x86_64 suites took 94 s so, 187 s one a core); a larger one
# runs one a core.
test_jobs=$(( jobs <= 4 ? 2 * jobs : jobs ))

timings=()
started=$SECONDS
# timed NAME COMMAND...: runs COMMAND and records its wall time.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  local took=$((SECONDS - start))
  echo "==== time: ${name}: ${took} s"
  timings+=("$(printf '%6d s  %s' "$took" "$name")")
}
print_timings() {
  # A run that stops early ends the fresh-root check too (its own process
  # group: setsid below).
  [ -z "${fresh_pid:-}" ] || kill -TERM -- "-${fresh_pid}" 2> /dev/null || true
  echo "==== step times ($(nproc) cores)"
  printf '%s\n' ${timings[@]+"${timings[@]}"}
  printf '%6d s  all\n' $((SECONDS - started))
}
trap print_timings EXIT

if [ "${1:-}" != "--no-install" ]; then
  timed install scripts/install-deps.sh
fi

run_preset() {
  local preset="$1"
  echo "==== ${preset}: configure, build, test"
  timed "${preset} configure" cmake --preset "${preset}"
  timed "${preset} build" cmake --build --preset "${preset}" -j "${jobs}"
  timed "${preset} test" ctest --preset "${preset}" -j "${test_jobs}"
}

# Qt 5 Core for MinGW, built from Debian's source into ~/.cache (reused when
# it is already there).
timed "qt for mingw" scripts/build-qt-mingw.sh

# The README's two commands in clean Debian roots: mostly downloads and
# unpacking, so it runs beside the builds; its log is shown at the end. It
# starts once Qt for MinGW is in the cache, which it lends to its root.
mkdir -p build
fresh_log=build/fresh-root-check.log
setsid --wait scripts/fresh-root-check.sh > "$fresh_log" 2>&1 &
fresh_pid=$!

for preset in x86_64 clang i386 mingw asan tsan fuzz; do
  run_preset "${preset}"
done

# The open OnvifSDK's libFuzzer targets, built by the fuzz preset beside the
# API-sequence fuzzer, each for a short bounded run from its seed corpus; a
# crash, leak or sanitizer report fails the run.
echo "==== onvif fuzz targets: run briefly"
run_onvif_fuzzers() {
  local pair work
  for pair in soap_replies:soap rtsp_rtp:rtp item_cutter:rtp; do
    work="$(mktemp -d)"
    build/fuzz/onvif-open/fuzz/fuzz_"${pair%%:*}" -max_total_time=20 -max_len=8192 \
      "${work}" onvif-open/fuzz/corpus/"${pair##*:}"
    rm -rf "${work}"
  done
}
timed "onvif fuzz targets" run_onvif_fuzzers

# The benchmarks are not tests: built and run once, briefly, so they keep
# working (the stream-data benchmark also fails if a delivery allocates).
echo "==== bench: configure, build, run once"
run_benchmarks() {
  build/bench/benchmarks/bench_stream_dispatch --benchmark_min_time=0.01
  build/bench/benchmarks/bench_resume --short
  build/bench/benchmarks/bench_rtsp_receive --views 1 --seconds 1 --warmup 1 --gst "" --ffmpeg ""
  build/bench/benchmarks/bench_rtsp_receive --cameras 2 --views-per-camera 2 --seconds 1 --warmup 1 --windows 1 \
    --event-ms 500 --outages 500
  build/bench/benchmarks/bench_xml_parse --benchmark_min_time=0.1
  build/bench/benchmarks/bench_soap_trickle
  build/bench/benchmarks/bench_rtsp_trickle
}
timed "bench configure" cmake --preset bench
# Only the benchmarks: the suites were built and run above.
timed "bench build" cmake --build --preset bench -j "${jobs}" --target bench_stream_dispatch \
  bench_resume bench_rtsp_receive bench_replay_server bench_xml_parse bench_soap_trickle bench_rtsp_trickle
timed "bench run" run_benchmarks

# The release archives, made and tested by the x86_64 and mingw test runs.
echo "==== release archives"
ls -l build/mingw/packages/*.zip build/x86_64/packages/*.tar.gz

echo "==== fresh roots: waiting for scripts/fresh-root-check.sh"
wait_start=$SECONDS
fresh_status=0
wait "${fresh_pid}" || fresh_status=$?
fresh_pid=""
cat "$fresh_log"
# Its own checks' times (they ran beside the builds, so they add nothing
# to the run's time unless it waited for them).
while read -r _ _ _ _ check seconds _; do
  timings+=("$(printf '%6d s  %s' "${seconds}" "fresh root ${check%:} (beside the builds)")")
done < <(grep -E '^==== time: fresh root [a-z]+: [0-9]+ s$' "$fresh_log")
timings+=("$(printf '%6d s  %s' $((SECONDS - wait_start)) "waiting for the fresh roots")")
[ "${fresh_status}" -eq 0 ] || { echo "==== fresh roots FAILED (status ${fresh_status})"; exit 1; }
echo "==== all targets passed"
