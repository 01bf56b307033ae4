#!/usr/bin/env bash
# Re-make the pictures the README shows: from the command line a partition picture, an
# error map and a rate-distortion chart of a test picture, and the mean curves and summary
# of a study of the test pictures; from the window (drawn offscreen by its layout test) the
# fractal page in Slovak and in English. Builds vortanex-cli and the window's layout test first.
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

# A study of the repository's pictures: Quadtree RD at eight multipliers and the four
# comparison codecs at eight settings each, summed up against JPEG. The mean curves, and
# the summary as a Markdown table for the README.
STUDY="$WORK/study"
"$CLI" study tests/data/*.bmp --method quadtree-rd --vary lambda=5,10,20,40,80,160,320,640 \
  --codec jpeg=10,20,30,45,60,75,85,95 --codec jp2=4,8,12,16,24,32,48,64 \
  --codec webp=10,20,30,45,60,75,85,95 --codec jxl=10,20,30,45,60,75,85,95 \
  --out "$STUDY" --png >/dev/null
cp "$STUDY/rd-mean.png" docs/study-mean.png
cp "$STUDY/summary.csv" docs/study-summary.csv
/usr/bin/python3 - "$STUDY/summary.csv" >docs/study-summary.md <<'PY'
import csv, sys
print("| picture | codec | BD-rate against JPEG | BD-PSNR against JPEG |")
print("|---|---|---|---|")
for r in csv.DictReader(open(sys.argv[1])):
    rate = f"{float(r['bd_rate_percent']):+.1f} %" if r["bd_rate_percent"] else "not enough points"
    psnr = f"{float(r['bd_psnr_db']):+.2f} dB" if r["bd_psnr_db"] else "not enough points"
    print(f"| {r['picture']} | {r['codec']} | {rate} | {psnr} |")
PY

# The window at 1280 x 800, scaled to 800 pixels wide to keep the files small.
QT_QPA_PLATFORM=offscreen VORTANEX_SCREENSHOTS="$WORK" VORTANEX_SCREENSHOTS_WIDTH=800 \
  "$BUILD_DIR/tests/test_app_test_screens" >/dev/null
for language in sk en; do
  cp "$WORK/tabFractalCompression-$language-1280x800.png" "docs/window-fractal-$language.png"
done
