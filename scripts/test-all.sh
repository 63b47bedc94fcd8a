#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and builds and tests every target:
# x86_64, i386, the 32-bit Windows DLL (MinGW-w64, tests under Wine),
# x86_64 under ASan+UBSan and under TSan.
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

for preset in x86_64 i386 mingw asan tsan; do
  run_preset "${preset}"
done

# The benchmarks are not tests: built and run once, briefly, so they keep
# working (the stream-data benchmark also fails if a delivery allocates).
echo "==== bench: configure, build, run once"
cmake --preset bench
cmake --build --preset bench -j "$(nproc)"
build/bench/benchmarks/bench_stream_dispatch --benchmark_min_time=0.01
build/bench/benchmarks/bench_resume --short
echo "==== all targets passed"
