#!/usr/bin/env bash
# Fuzz the readers and encoders with libFuzzer under ASan + UBSan (clang).
#   scripts/fuzz.sh [TARGET|all] [SECONDS]   default: all targets, 60 seconds each
# Targets: fuzz_fci fuzz_study fuzz_bitmap fuzz_jpeg fuzz_encoders fuzz_deflate (or fci study bitmap jpeg encoders deflate). Each run starts from the seeds
# in fuzz/seeds/TARGET and keeps what it finds in build-fuzz/corpus/TARGET. A crash,
# timeout or out-of-memory input is left as build-fuzz/findings/TARGET/*: copy it to
# tests/fuzz/TARGET/<what-it-guards> so the ordinary test build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET=${1:-all}
SECONDS_EACH=${2:-60}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
ALL=(fuzz_fci fuzz_study fuzz_bitmap fuzz_jpeg fuzz_encoders fuzz_deflate)
if [ "$TARGET" = all ]; then TARGETS=("${ALL[@]}"); else TARGETS=("fuzz_${TARGET#fuzz_}"); fi

FUZZ_BUILD_DIR=$BUILD scripts/clang-build.sh "${TARGETS[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
status=0
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  findings="$BUILD/findings/$t"
  mkdir -p "$corpus" "$findings"
  echo "== $t for $SECONDS_EACH s"
  if ! "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "fuzz/seeds/$t" 2>"$BUILD/$t.log"; then
    status=1
    echo "$t found a fault: see $BUILD/$t.log and $findings/"
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$BUILD/$t.log" || true
done
exit $status
