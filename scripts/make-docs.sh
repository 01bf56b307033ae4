#!/usr/bin/env bash
# Re-make the pictures the README shows, from the command line only: a partition picture,
# an error map and a rate-distortion chart of a test picture. Builds vortanex-cli first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -x "$BUILD_DIR/vortanex-cli" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target vortanex-cli >/dev/null
CLI="$BUILD_DIR/vortanex-cli"
PICTURE=tests/data/camera256.bmp
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p docs

"$CLI" encode "$PICTURE" "$WORK/camera.fci" >/dev/null
"$CLI" decode "$WORK/camera.fci" "$WORK/camera.bmp" \
  --partition docs/partition.png --error-map docs/error-map.png --source "$PICTURE"
"$CLI" sweep "$PICTURE" --method quadtree --vary rmse=2,4,8,16,32,64,128,256 \
  --jpeg 5,10,20,35,50,70,85,95 --csv docs/rd-camera.csv --plot docs/rd-camera.svg
"$CLI" sweep "$PICTURE" --method quadtree --vary rmse=2,4,8,16,32,64,128,256 \
  --jpeg 5,10,20,35,50,70,85,95 --plot docs/rd-camera.png >/dev/null
