#!/usr/bin/env bash
# Byte-for-byte comparison of what two builds of vortanex-cli write: every method's .fci
# file and JSON report (less its time), Quadtree RD at each of its targets, block listings,
# decoding traces, decoded pictures (zoomed and blurred), sweep rows (less their time
# columns), comparisons and JPEG files. One line per case, ending in "identical" or
# "DIFFERENT"; the exit status is 1 when any case differs.
#
#   scripts/compare-outputs.sh BASE_CLI NEW_CLI
#
# Both tools run in turn in the same folder with the same arguments, so the file names they
# print are the same. The codes that info, decode and compare read are the base's own.
# scripts/bench.sh runs it after its rows.
set -euo pipefail
[ $# = 2 ] || { echo "usage: $0 BASE_CLI NEW_CLI" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BASE_CLI=$(realpath "$1")
NEW_CLI=$(realpath "$2")
DATA="$ROOT/tests/data"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/in" "$WORK/run"
FAILED=0

# The time fields of the JSON reports (encode's "milliseconds", jpeg's "time_ms").
without_time() { sed -E 's/"(milliseconds|time_ms)": ?[0-9]+,? ?//g' "$1"; }
# Two JSON reports less their time fields, where the new one may add keys the base does
# not know (a newer tool reports more: encode's "uncovered_columns", for one); every key
# the base reports must be there with the same value. Keys only the new one has are named.
same_json() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import json, re, sys
def load(path):
    return json.loads(re.sub(r'"(milliseconds|time_ms)": ?[0-9]+,? ?', '', open(path).read()))
def known(base, new, added, where=""):
    if isinstance(base, dict) and isinstance(new, dict):
        added += [where + k for k in new if k not in base]
        return {k: known(base[k], new[k], added, where + k + ".") for k in base if k in new}
    return new
base, new = load(sys.argv[1]), load(sys.argv[2])
added = []
if known(base, new, added) != base:
    sys.exit(1)
if added:
    print("new keys: " + ", ".join(added))
PY
}
# A sweep's CSV rows without their time columns (encode_ms, decode_ms), found by name.
without_time_columns() {
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) drop[i] = ($i == "encode_ms" || $i == "decode_ms") }
             { line = ""; first = 1
               for (i = 1; i <= NF; ++i) if (!drop[i]) { line = line (first ? "" : ",") $i; first = 0 }
               print line }' "$1"
}

# check NAME STDOUT -- ARGS...: runs each tool with ARGS in $WORK/run and compares stdout
# (STDOUT "same": as printed, "json": less its time field, "-": not at all) and every file
# the command wrote there; files named *.sweep.csv lose their time columns first.
check() {
    local name=$1 stdout=$2
    shift 3
    local side cli status
    for side in base new; do
        cli=$BASE_CLI
        [ $side = new ] && cli=$NEW_CLI
        status=0
        (cd "$WORK/run" && "$cli" "$@" >stdout 2>stderr) || status=$?
        echo "$status" >"$WORK/run/status"
        rm -rf "${WORK:?}/$side"
        mkdir "$WORK/$side"
        mv "$WORK/run/"* "$WORK/$side/"
    done
    local verdict=identical file
    [ "$stdout" = "-" ] && rm "$WORK/base/stdout" "$WORK/new/stdout"
    if [ "$(cd "$WORK/base" && ls)" != "$(cd "$WORK/new" && ls)" ]; then
        verdict=DIFFERENT
    else
        for file in "$WORK/base/"*; do
            file=$(basename "$file")
            if [ "$file" = stdout ] && [ "$stdout" = json ]; then
                if cmp -s <(without_time "$WORK/base/$file") <(without_time "$WORK/new/$file"); then
                    :
                elif added=$(same_json "$WORK/base/$file" "$WORK/new/$file") && [ -n "$added" ]; then
                    verdict="$verdict ($added)"
                else
                    verdict=DIFFERENT
                fi
            elif [[ $file == *.sweep.csv ]]; then
                cmp -s <(without_time_columns "$WORK/base/$file") <(without_time_columns "$WORK/new/$file") ||
                    verdict=DIFFERENT
            else
                cmp -s "$WORK/base/$file" "$WORK/new/$file" || verdict=DIFFERENT
            fi
        done
    fi
    if [ "$(cat "$WORK/base/status")" != 0 ]; then
        verdict="$verdict (both exit $(cat "$WORK/base/status"): $(head -1 "$WORK/base/stderr"))"
        [ "$(cat "$WORK/new/status")" = "$(cat "$WORK/base/status")" ] || verdict=DIFFERENT
    fi
    [[ $verdict == identical* ]] || FAILED=1
    printf '%-64s %s\n' "$name" "$verdict"
}

# Each method's code is made with its defaults (Quadtree RD needs a target: a lambda); its
# sweep varies one option over two values. Random Simple's sweep has one: the encodings of
# a sweep run side by side and draw from the one random sequence in whatever order they
# reach it, so with two their rows change from run to run, in either tool.
declare -A TARGET=([quadtree-rd]="--lambda 50")
declare -A VARY=([all-simple]="max-error=10,50" [random-simple]="attempts=400" [quadtree]="rmse=8,64"
                 [quadtree-rd]="lambda=20,200")
METHODS=(all-simple random-simple quadtree quadtree-rd)

for pic in ascent256 camera256; do
    bmp="$DATA/$pic.bmp"
    for m in "${METHODS[@]}"; do
        # shellcheck disable=SC2086
        check "$pic encode --json --method $m ${TARGET[$m]:-}" json -- \
            --json encode "$bmp" code.fci --method "$m" ${TARGET[$m]:-}
        cp "$WORK/base/code.fci" "$WORK/in/$pic.$m.fci"
    done
    check "$pic encode --method quadtree-rd --target-bytes 3000" json -- \
        --json encode "$bmp" code.fci --method quadtree-rd --target-bytes 3000
    check "$pic encode --method quadtree-rd --target-psnr 28" json -- \
        --json encode "$bmp" code.fci --method quadtree-rd --target-psnr 28
    check "$pic encode --method quadtree --quad-min 1 --rmse 4 (1 thread)" json -- \
        --json encode "$bmp" code.fci --method quadtree --quad-min 1 --rmse 4 --threads 1
    for m in "${METHODS[@]}"; do
        code="$WORK/in/$pic.$m.fci"
        check "$pic info --blocks --json --source ($m)" same -- --json info "$code" --blocks --source "$bmp"
        check "$pic info --blocks --csv ($m)" - -- info "$code" --blocks --csv blocks.csv
        check "$pic decode --trace --json --source ($m)" same -- \
            --json decode "$code" decoded.bmp --trace --source "$bmp" --csv trace.csv
        check "$pic decode --zoom 2 --blur 1 ($m)" same -- --json decode "$code" zoomed.bmp --zoom 2 --blur 1
        check "$pic compare --json --diff ($m)" same -- --json compare "$bmp" "$code" --diff diff.bmp
        check "$pic sweep --csv --vary ${VARY[$m]} ($m)" - -- \
            sweep "$bmp" --method "$m" --vary "${VARY[$m]}" --csv rows.sweep.csv
    done
    check "$pic sweep --csv --vary rmse=16 --jpeg 20,80" - -- \
        sweep "$bmp" --vary rmse=16 --jpeg 20,80 --csv rows.sweep.csv
    for q in 10 75 100; do
        check "$pic jpeg --json --quality $q" json -- --json jpeg "$bmp" picture.jpg --quality "$q"
    done
done

# The larger photograph, for a few rows.
bmp="$DATA/ascent512.bmp"
check "ascent512 encode --json --method quadtree" json -- --json encode "$bmp" code.fci
cp "$WORK/base/code.fci" "$WORK/in/ascent512.fci"
check "ascent512 encode --json --method random-simple" json -- --json encode "$bmp" code.fci --method random-simple
check "ascent512 encode --method quadtree-rd --target-bytes 12000" json -- \
    --json encode "$bmp" code.fci --method quadtree-rd --target-bytes 12000
check "ascent512 info --blocks --json (quadtree)" same -- --json info "$WORK/in/ascent512.fci" --blocks
check "ascent512 decode --trace --json --source (quadtree)" same -- \
    --json decode "$WORK/in/ascent512.fci" decoded.bmp --trace --source "$bmp"
check "ascent512 decode --zoom 2 --blur 1 (quadtree)" same -- \
    --json decode "$WORK/in/ascent512.fci" zoomed.bmp --zoom 2 --blur 1
check "ascent512 compare --json --diff (quadtree)" same -- \
    --json compare "$bmp" "$WORK/in/ascent512.fci" --diff diff.bmp
check "ascent512 jpeg --json --quality 50" json -- --json jpeg "$bmp" picture.jpg --quality 50

[ $FAILED = 0 ] || { echo "error: some outputs differ between the two tools"; exit 1; }
echo "every output identical"
