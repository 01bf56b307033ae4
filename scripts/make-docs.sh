#!/usr/bin/env bash
# Re-make the pictures the README shows: from the command line a partition picture, an
# error map and a rate-distortion chart of a test picture; from the window (drawn
# offscreen by its layout test) the fractal page in Slovak and in English.
# Builds vortanex-cli and the window's layout test first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -x "$BUILD_DIR/vortanex-cli" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target vortanex-cli test_app_test_screens >/dev/null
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

# The window at 1280 x 800, scaled to 800 pixels wide to keep the files small.
QT_QPA_PLATFORM=offscreen VORTANEX_SCREENSHOTS="$WORK" VORTANEX_SCREENSHOTS_WIDTH=800 \
  "$BUILD_DIR/tests/test_app_test_screens" >/dev/null
for language in sk en; do
  cp "$WORK/tabFractalCompression-$language-1280x800.png" "docs/window-fractal-$language.png"
done
