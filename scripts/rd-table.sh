#!/usr/bin/env bash
# The rate-distortion table of the Quadtree RD method against the Quadtree method and JPEG.
# For each 512 x 512 photograph: the Quadtree at --rmse 8, 32, 64, 128 (bytes, decoded PSNR,
# time), Quadtree RD at --target-bytes of each of those files, and the largest JPEG that
# is not larger. The photographs are PyWavelets' sample pictures (Debian: python3-pywt):
# ascent (public domain) and camera (free to use; see tests/data/LICENSE-pictures.md),
# and aero, which PyWavelets ships under its MIT licence without a note of its own
# origin; all three are converted to BMP here, nothing is kept.
#   scripts/rd-table.sh [BUILD_DIR]      (default build/; prints a Markdown table)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
CLI="$BUILD/vortanex-cli"
[ -x "$CLI" ] || { echo "build $CLI first (cmake --build $BUILD --target vortanex-cli)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The photographs as 24-bit BMPs, by the test pictures' own writer (Debian's python3, where
# python3-pywt and numpy live).
/usr/bin/python3 -B - "$WORK" <<'PY'
import sys
from pathlib import Path
sys.path.insert(0, "tests/data")
from make_fixtures import load, write_bmp
for name in ("ascent", "camera", "aero"):
    write_bmp(Path(sys.argv[1]) / f"{name}512.bmp", load(name))
PY

json() { python3 -c "import json,sys; print(json.load(sys.stdin)$1)"; }
psnr() { "$CLI" --json compare "$1" "$2" | json "['psnr']"; }
fmt() { printf '%.2f' "$1"; }

# The largest JPEG (quality 1..100) whose file is at most $2 bytes: "bytes psnr quality".
jpeg_at() {
    local low=1 high=100 best="" q size
    while [ "$low" -le "$high" ]; do
        q=$(((low + high) / 2))
        "$CLI" jpeg "$1" "$WORK/j.jpg" --quality "$q" >/dev/null
        size=$(stat -c %s "$WORK/j.jpg")
        if [ "$size" -le "$2" ]; then best=$q; low=$((q + 1)); else high=$((q - 1)); fi
    done
    [ -n "$best" ] || { echo "- - -"; return; }
    "$CLI" jpeg "$1" "$WORK/j.jpg" --quality "$best" >/dev/null
    echo "$(stat -c %s "$WORK/j.jpg") $(psnr "$1" "$WORK/j.jpg") $best"
}

echo "| picture | rmse | Quadtree bytes | Quadtree dB | Quadtree ms | RD bytes | RD dB | RD ms | gain dB | JPEG bytes (q) | JPEG dB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
gains=()
for picture in ascent camera aero; do
    bmp="$WORK/${picture}512.bmp"
    for rmse in 8 32 64 128; do
        q=$("$CLI" --json encode "$bmp" "$WORK/q.fci" --rmse "$rmse")
        qbytes=$(echo "$q" | json "['fileSize']")
        qms=$(echo "$q" | json "['milliseconds']")
        qdb=$(psnr "$bmp" "$WORK/q.fci")
        r=$("$CLI" --json encode "$bmp" "$WORK/r.fci" --method quadtree-rd --target-bytes "$qbytes")
        rbytes=$(echo "$r" | json "['fileSize']")
        rms=$(echo "$r" | json "['milliseconds']")
        rdb=$(psnr "$bmp" "$WORK/r.fci")
        gain=$(python3 -c "print(f'{$rdb - $qdb:.2f}')")
        [ "$rmse" != 8 ] && gains+=("$gain")
        read -r jbytes jdb jq < <(jpeg_at "$bmp" "$qbytes")
        echo "| $picture | $rmse | $qbytes | $(fmt "$qdb") | $qms | $rbytes | $(fmt "$rdb") | $rms | $gain | $jbytes ($jq) | $(fmt "$jdb") |"
    done
done
python3 -c "
g = [float(x) for x in '${gains[*]}'.split()]
print(f'\nGain at --rmse 32, 64, 128 (0.25..1 bpp): mean {sum(g) / len(g):.2f} dB, least {min(g):.2f} dB')"
