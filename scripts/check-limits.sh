#!/usr/bin/env bash
# Hostile files (tiny files announcing huge codes or pictures) must be refused within
# 1 s and 100 MB of peak memory each. Usage: scripts/check-limits.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake --build "$BUILD" -j"$(nproc)" --target check_hostile_limits vortanex-cli >/dev/null
"$BUILD/tests/check_hostile_limits" "$BUILD/vortanex-cli" "$(mktemp -d)"
