#!/usr/bin/env bash
# The one clang build that the AddressSanitizer stage and the fuzzers share: every library
# under ASan + UBSan with libFuzzer's coverage, warnings as errors, no window, no benchmarks.
# Builds the targets given; scripts/sanitize.sh runs the layers' tests from it and
# scripts/fuzz.sh the fuzz targets, so CI compiles the engine once for both.
#   scripts/clang-build.sh TARGET...     (folder: $FUZZ_BUILD_DIR, default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ is missing: run scripts/setup-deps.sh --fuzz" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTANEX_FUZZ=ON -DVORTANEX_WERROR=ON \
  -DVORTANEX_BUILD_GUI=OFF -DVORTANEX_BUILD_TESTS=ON -DVORTANEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "$@"
