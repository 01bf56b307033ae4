#!/usr/bin/env bash
# The engine and CLI tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang, in the
# build the fuzzers share: scripts/clang-build.sh, which needs scripts/setup-deps.sh --fuzz),
# and the encoder (the RD teams included) and window thread tests under ThreadSanitizer (GCC), each in its own folder.
#   scripts/sanitize.sh [asan|tsan|all]
set -euo pipefail
cd "$(dirname "$0")/.."
WHAT=${1:-all}
JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen

if [ "$WHAT" = asan ] || [ "$WHAT" = all ]; then
  # The fuzzers' clang build (ASan + UBSan, scripts/clang-build.sh): only what the labels
  # below run, the layers' tests, the tool the CLI tests drive (with its modules) and the
  # fuzz replays; the analysis and plot tests are not built here.
  replays=$(for f in fuzz/fuzz_*.cpp; do basename "$f" .cpp | sed 's/^/replay_/'; done)
  # shellcheck disable=SC2086 # one target a word
  FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz} scripts/clang-build.sh test_image test_model test_metrics test_io \
    test_codecs test_compression test_cli vortanex-cli $replays
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "${FUZZ_BUILD_DIR:-build-fuzz}" --output-on-failure -j"$JOBS" -L 'image|model|metrics|io|codecs|compression|cli|fuzz'
fi

if [ "$WHAT" = tsan ] || [ "$WHAT" = all ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTANEX_TSAN=ON -DVORTANEX_WERROR=ON \
    -DVORTANEX_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$JOBS" --target test_compression test_analysis test_app_test_shutdown test_app_test_stress
  # Qt's own libraries are not instrumented: their internal locking is invisible to TSan.
  # The stress test runs a tenth of its rounds: every step is many times slower here.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/.ci/tsan.supp" VORTANEX_STRESS_DIVISOR=10 \
    ctest --test-dir build-tsan --output-on-failure -j"$JOBS" -R 'ParallelEncoding|RDSearchThreads|RDEncoder\.ReachesTheSameLambda|AdaptiveRD\.GivesTheSameBytesOnOne|^Study\.|app\.test_shutdown|app\.test_stress'
fi
