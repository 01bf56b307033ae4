#!/usr/bin/env bash
# What the study machinery costs: a study of 4 pictures x 8 settings x 4 codecs (jpeg,
# jp2, webp, jxl; 128 rows) against the same 128 encodes and measures run one by one as
# separate commands (`vortanex-cli codec` then `vortanex-cli compare`), as many at once
# as there are cores (xargs -P). Both sides run in turn, RUNS rounds (default 5); it prints
# the minimum and median seconds of each and the ratio study / one by one of the minima.
# Before timing, every row of the study is checked against its commands' file size and
# PSNR. With METHOD=1 the method's curve (quadtree at 8 thresholds, its encodes on one
# thread each) is added to both sides.
# The pictures: PyWavelets' 512 x 512 ascent, camera and aero (Debian python3-pywt) and the
# repository's camera256.bmp.
#   scripts/bench-study.sh [BUILD_DIR]      (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
CLI="$BUILD/vortanex-cli"
RUNS=${RUNS:-5}
[ -x "$CLI" ] || { echo "build $CLI first (cmake --build $BUILD --target vortanex-cli)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
CORES=$(nproc)

/usr/bin/python3 -B - "$WORK" <<'PY'
import sys
from pathlib import Path
sys.path.insert(0, "tests/data")
from make_fixtures import load, write_bmp
for name in ("ascent", "camera", "aero"):
    write_bmp(Path(sys.argv[1]) / f"{name}512.bmp", load(name))
PY
cp tests/data/camera256.bmp "$WORK/"
PICTURES=("$WORK/ascent512.bmp" "$WORK/camera512.bmp" "$WORK/aero512.bmp" "$WORK/camera256.bmp")
QUALITIES="10,20,30,45,60,75,85,95"
RATIOS="4,8,12,16,24,32,48,64"
RMSE="2,4,8,16,32,64,128,256"
STUDY_ARGS=(--codec "jpeg=$QUALITIES" --codec "jp2=$RATIOS" --codec "webp=$QUALITIES" --codec "jxl=$QUALITIES")
[ "${METHOD:-0}" = 1 ] && STUDY_ARGS=(--method quadtree --vary "rmse=$RMSE" "${STUDY_ARGS[@]}")

# One line per row: "PICTURE KIND NAME VALUE" (KIND codec or method).
JOBS="$WORK/jobs.txt"
: >"$JOBS"
for p in "${PICTURES[@]}"; do
    if [ "${METHOD:-0}" = 1 ]; then for v in ${RMSE//,/ }; do echo "$p method quadtree $v" >>"$JOBS"; done; fi
    for v in ${QUALITIES//,/ }; do echo "$p codec jpeg $v" >>"$JOBS"; done
    for v in ${RATIOS//,/ }; do echo "$p codec jp2 $v" >>"$JOBS"; done
    for v in ${QUALITIES//,/ }; do echo "$p codec webp $v" >>"$JOBS"; done
    for v in ${QUALITIES//,/ }; do echo "$p codec jxl $v" >>"$JOBS"; done
done
ROWS=$(wc -l <"$JOBS")

# One row as separate commands; with CHECK=1 it prints "PICTURE NAME VALUE BYTES PSNR"
# (read by Python, which is left out of the timed runs).
cat >"$WORK/row.sh" <<'SH'
#!/usr/bin/env bash
set -euo pipefail
CLI=$1 DIR=$2 PICTURE=$3 KIND=$4 NAME=$5 VALUE=$6
case $NAME in jpeg) EXT=jpg ;; jp2) EXT=jp2 ;; webp) EXT=webp ;; jxl) EXT=jxl ;; *) EXT=fci ;; esac
OUT="$DIR/$(basename "$PICTURE" .bmp)-$NAME-$VALUE.$EXT"
if [ "$KIND" = method ]; then
    "$CLI" encode "$PICTURE" "$OUT" --rmse "$VALUE" --threads 1 >/dev/null
else
    "$CLI" codec "$PICTURE" "$OUT" --codec "$NAME" --quality "$VALUE" >/dev/null
fi
if [ "${CHECK:-0}" = 1 ]; then
    PSNR=$("$CLI" --json compare "$PICTURE" "$OUT" | /usr/bin/python3 -c "import json,sys; print(repr(json.load(sys.stdin)['psnr']))")
    echo "$(basename "$PICTURE") $NAME $VALUE $(stat -c %s "$OUT") $PSNR"
else
    "$CLI" --json compare "$PICTURE" "$OUT" >/dev/null
fi
SH
chmod +x "$WORK/row.sh"
one_by_one() {  # one_by_one DIR
    rm -rf "$1" && mkdir -p "$1"
    xargs -P "$CORES" -L 1 "$WORK/row.sh" "$CLI" "$1" <"$JOBS"
}
study() {  # study DIR
    rm -rf "$1"
    "$CLI" study "${PICTURES[@]}" "${STUDY_ARGS[@]}" --out "$1" >/dev/null
}

echo "== checking the study's $ROWS rows against the commands one by one"
CHECK=1 one_by_one "$WORK/single" | sort >"$WORK/single.txt"
study "$WORK/study"
/usr/bin/python3 - "$WORK/study/rows.csv" "$WORK/single.txt" <<'PY'
import csv, sys
rows = {}
for r in csv.DictReader(open(sys.argv[1])):
    rows[(r["picture"], r["codec"], r["setting"].split("=")[1])] = (int(r["bytes"]), float(r["psnr"]))
bad = 0
for line in open(sys.argv[2]):
    picture, name, value, size, psnr = line.split()
    key = (picture, name, str(float(value)).rstrip("0").rstrip("."))
    got = rows.get(key) or rows.get((picture, name, value))
    if got != (int(size), float(psnr)):
        print("differs:", line.strip(), got); bad += 1
if len(rows) != sum(1 for _ in open(sys.argv[2])):
    print("row counts differ"); bad += 1
sys.exit(1 if bad else 0)
PY
echo "   every row equal (bytes and PSNR)"

export LC_NUMERIC=C
stats() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f %.3f", a[1], m}'; }
study_times=() single_times=()
for ((r = 0; r < RUNS; ++r)); do
    t0=$EPOCHREALTIME; study "$WORK/study"; t1=$EPOCHREALTIME
    study_times+=("$(echo "$t1 - $t0" | bc)")
    t0=$EPOCHREALTIME; one_by_one "$WORK/single" >/dev/null; t1=$EPOCHREALTIME
    single_times+=("$(echo "$t1 - $t0" | bc)")
done
read -r smin smed <<<"$(stats "${study_times[@]}")"
read -r omin omed <<<"$(stats "${single_times[@]}")"
printf '%-34s %10s %10s\n' "$ROWS rows on $CORES cores" "min s" "median s"
printf '%-34s %10s %10s\n' "study" "$smin" "$smed"
printf '%-34s %10s %10s\n' "one by one (xargs -P $CORES)" "$omin" "$omed"
printf 'ratio study / one by one (minima): %.3f\n' "$(echo "$smin / $omin" | bc -l)"
