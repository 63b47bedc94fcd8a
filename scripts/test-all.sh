#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and builds and tests every target:
# x86_64, x86_64 with clang (lock annotations checked), i386, the 32-bit Windows DLL (MinGW-w64, tests under Wine),
# x86_64 under ASan+UBSan and under TSan (each with the live-view soak), and
# the API-sequence fuzzer (clang, libFuzzer) for a bounded time.
# Usage: scripts/test-all.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-install" ]; then
  scripts/install-deps.sh
fi

run_preset() {
  local preset="$1"
  echo "==== ${preset}: configure, build, test"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}" -j "$(nproc)"
  ctest --preset "${preset}" -j "$(nproc)"
}

# Qt 5 Core for MinGW, built from Debian's source into ~/.cache (reused when
# it is already there).
scripts/build-qt-mingw.sh

for preset in x86_64 clang i386 mingw asan tsan fuzz; do
  run_preset "${preset}"
done

# The open OnvifSDK's libFuzzer targets (clang), each for a short bounded run
# from its seed corpus; a crash, leak or sanitizer report fails the run.
echo "==== onvif-fuzz: configure, build, run briefly"
cmake --preset onvif-fuzz
cmake --build --preset onvif-fuzz -j "$(nproc)"
for pair in soap_replies:soap rtsp_rtp:rtp; do
  work="$(mktemp -d)"
  build/onvif-fuzz/onvif-open/fuzz/fuzz_"${pair%%:*}" -max_total_time=20 -max_len=8192 \
    "${work}" onvif-open/fuzz/corpus/"${pair##*:}"
  rm -rf "${work}"
done

# The benchmarks are not tests: built and run once, briefly, so they keep
# working (the stream-data benchmark also fails if a delivery allocates).
echo "==== bench: configure, build, run once"
cmake --preset bench
# Only the benchmarks: the suites were built and run above.
cmake --build --preset bench -j "$(nproc)" --target bench_stream_dispatch bench_resume bench_rtsp_receive \
  bench_replay_server bench_xml_parse bench_soap_trickle
build/bench/benchmarks/bench_stream_dispatch --benchmark_min_time=0.01
build/bench/benchmarks/bench_resume --short
build/bench/benchmarks/bench_rtsp_receive --views 1 --seconds 1 --warmup 1 --gst "" --ffmpeg ""
build/bench/benchmarks/bench_xml_parse --benchmark_min_time=0.1
build/bench/benchmarks/bench_soap_trickle
# The release archives, made and tested by the x86_64 and mingw test runs.
echo "==== release archives"
ls -l build/mingw/packages/*.zip build/x86_64/packages/*.tar.gz
echo "==== all targets passed"
