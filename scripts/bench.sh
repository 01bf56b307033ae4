#!/usr/bin/env bash
# Speed of this tree against a base commit, measured side by side in one run.
#
#   scripts/bench.sh [BASE_COMMIT]      (default bc73437)
#
# Builds BASE in a temporary git worktree next to this tree and this tree in
# build-bench/, then runs every row below with both command-line tools in turn
# (RUNS rounds, default 9), checks that each pair of outputs is byte-identical,
# and prints min and median seconds of both and the ratio base / new of the
# minima. "1 thread" rows are pinned to the first core of CORES (default 0,1) with
# taskset, "2 threads" rows to both cores of CORES (both tools with --threads 2), and the
# Quadtree RD rows end with the new tool's two-core speed-up (its 1-thread minimum over its
# 2-thread minimum, and the same of the means, the two taken in the same rounds), beside
# the base's. The in-process rows
# build the base engine with this tree's bench/bench_decode_compare.cpp (it uses only
# the public API) and compare Google Benchmark minima. Last, scripts/compare-outputs.sh
# compares every other kind of output of the two tools byte for byte.
# Environment: RUNS=n; CORES=a,b (pick idle ones on a shared machine); KEEP_BASE=1 keeps
# the base worktree and its build for a rerun;
# BENCH_BUILD_DIR=dir builds this tree there instead of build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BASE=${1:-bc73437}
RUNS=${RUNS:-9} # the minima of more rounds are less disturbed by other load on a shared machine
CORES=${CORES:-0,1}
BASE_DIR="${ROOT}.bench-base"
NEW_BUILD=${BENCH_BUILD_DIR:-"$ROOT/build-bench"}
WORK=$(mktemp -d)
cleanup() {
    rm -rf "$WORK"
    if [ "${KEEP_BASE:-0}" != 1 ] && [ -d "$BASE_DIR" ]; then git -C "$ROOT" worktree remove --force "$BASE_DIR"; fi
}
trap cleanup EXIT

build() {  # build DIR SOURCE
    cmake -S "$2" -B "$1" -DCMAKE_BUILD_TYPE=Release -DVORTANEX_BUILD_GUI=OFF -DVORTANEX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$1" -j"$(nproc)" --target vortanex-cli vortanex_bench >/dev/null
}

echo "== building base $BASE in $BASE_DIR"
if [ ! -d "$BASE_DIR" ]; then git -C "$ROOT" worktree add --detach "$BASE_DIR" "$BASE" >/dev/null 2>&1; fi
git -C "$BASE_DIR" checkout --quiet --detach "$BASE"
git -C "$BASE_DIR" checkout --quiet -- bench 2>/dev/null || true
cp "$ROOT"/bench/bench_decode_compare.cpp "$BASE_DIR/bench/"  # public engine API only
build "$BASE_DIR/build-bench" "$BASE_DIR"
echo "== building this tree ($(git rev-parse --short HEAD)$(git diff --quiet || echo +changes)) in $NEW_BUILD"
build "$NEW_BUILD" "$ROOT"
OLD_CLI="$BASE_DIR/build-bench/vortanex-cli"
NEW_CLI="$NEW_BUILD/vortanex-cli"

# The photographs: the test picture and, when PyWavelets' data is installed, its
# 512 x 512 cameraman; the Quadtree RD rows also take its aerial photograph.
PICTURES=("$ROOT/tests/data/ascent512.bmp")
RD_PICTURES=("$ROOT/tests/data/ascent512.bmp")
if /usr/bin/python3 "$ROOT/tests/data/make_fixtures.py" --camera512 "$WORK/camera512.bmp" 2>/dev/null &&
    /usr/bin/python3 "$ROOT/tests/data/make_fixtures.py" --aero512 "$WORK/aero512.bmp" 2>/dev/null; then
    PICTURES+=("$WORK/camera512.bmp")
    RD_PICTURES+=("$WORK/camera512.bmp" "$WORK/aero512.bmp")
else
    echo "note: python3-pywt is missing, measuring ascent512 only"
fi

# The shell's own clock: starting `date` for each reading would add two process starts to
# every measurement (about 5 ms here), the same for both binaries, and so pull every
# ratio towards 1. A reading is taken just before the command starts and just after it ends.
export LC_NUMERIC=C # EPOCHREALTIME's decimal point
stats() {  # stats TIMES... -> "min median"
    printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.4f %.4f", a[1], m}'
}
mean() {  # mean TIMES...
    printf '%s\n' "$@" | awk '{s += $1} END {printf "%.4f", s / NR}'
}
FAILED=0
printf '%-44s %-8s %17s %17s %7s %s\n' "row" "threads" "base min/median" "new min/median" "ratio" "outputs"

# row NAME THREADS OUTPUT_FILE STDOUT -- COMMAND... ; "{CLI}" in the command is replaced
# by each binary, "{T}" by the new binary's thread option. OUTPUT_FILE is compared, and
# stdout too when STDOUT is "same" (encode prints its time). THREADS may list several
# counts ("1 2"): each round then runs every count in turn, so that their times, and the
# speed-up between them, are taken under the same load; a line is printed per count and
# ROW_TIMES[count] holds its minima and means.
declare -A ROW_TIMES
row() {
    local name=$1 counts=$2 out=$3 check_stdout=$4
    shift 5
    local -A old_times=() new_times=()
    local same=identical threads
    for ((r = 0; r < RUNS; ++r)); do
        for threads in $counts; do
            local pin=()
            [ "$threads" = 1 ] && pin=(taskset -c "${CORES%%,*}")
            [ "$threads" = 2 ] && pin=(taskset -c "$CORES")
            for side in old new; do
                local cli=$OLD_CLI topt=()
                if [ $side = new ]; then cli=$NEW_CLI; [ "$threads" = 1 ] && topt=(--threads 1); fi
                [ "$threads" = 2 ] && topt=(--threads 2)
                local cmd=()
                for a in "$@"; do
                    case $a in
                        "{CLI}") cmd+=("$cli") ;;
                        "{T}") cmd+=("${topt[@]}") ;;
                        *) cmd+=("$a") ;;
                    esac
                done
                local t0 t1
                t0=$EPOCHREALTIME
                "${pin[@]}" "${cmd[@]}" >"$WORK/$side.stdout"
                t1=$EPOCHREALTIME
                local dt
                dt=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f", b - a}')
                if [ $side = old ]; then old_times[$threads]+=" $dt"; else new_times[$threads]+=" $dt"; fi
                [ -n "$out" ] && cp "$out" "$WORK/$side.out"
            done
            if [ "$check_stdout" = same ]; then cmp -s "$WORK/old.stdout" "$WORK/new.stdout" || same=DIFFERENT; fi
            [ -n "$out" ] && { cmp -s "$WORK/old.out" "$WORK/new.out" || same=DIFFERENT; }
        done
    done
    [ $same = identical ] || FAILED=1
    for threads in $counts; do
        local o n ratio
        # shellcheck disable=SC2086 # the lists of times split into words on purpose
        o=$(stats ${old_times[$threads]})
        # shellcheck disable=SC2086
        n=$(stats ${new_times[$threads]})
        # The row's minima and means, for the speed-up lines.
        # shellcheck disable=SC2086
        ROW_TIMES[$threads]="${o%% *} $(mean ${old_times[$threads]}) ${n%% *} $(mean ${new_times[$threads]})"
        ratio=$(awk -v a="${o%% *}" -v b="${n%% *}" 'BEGIN {printf "%.3f", a / b}')
        printf '%-44s %-8s %17s %17s %6.1fx %s\n' "$name" "$threads" "${o// //}" "${n// //}" "$ratio" "$same"
    done
}

for pic in "${PICTURES[@]}"; do
    p=$(basename "$pic" .bmp)
    f="$WORK/$p.fci"
    row "$p all-simple r4 l1 max-error -1" all "$f" time -- \
        {CLI} encode "$pic" "$f" --method all-simple --range-size 4 --lattice 1 --max-error -1 {T}
    row "$p all-simple defaults" all "$f" time -- {CLI} encode "$pic" "$f" --method all-simple {T}
    row "$p random-simple defaults" all "$f" time -- {CLI} encode "$pic" "$f" --method random-simple {T}
    row "$p quadtree defaults" 1 "$f" time -- {CLI} encode "$pic" "$f" {T}
    row "$p quadtree defaults" all "$f" time -- {CLI} encode "$pic" "$f" {T}
    "$OLD_CLI" encode "$pic" "$WORK/$p.quadtree.fci" >/dev/null
    "$OLD_CLI" encode "$pic" "$WORK/$p.simple.fci" --method all-simple >/dev/null
    row "$p decode 8 iterations zoom 8" 1 "$WORK/$p.zoom8.bmp" same -- \
        {CLI} decode "$WORK/$p.quadtree.fci" "$WORK/$p.zoom8.bmp" --iterations 8 --zoom 8
    "$OLD_CLI" decode "$WORK/$p.simple.fci" "$WORK/$p.simple8.bmp" --iterations 8 --zoom 8 >/dev/null
    row "$p compare 4096 x 4096" 1 "$WORK/$p.diff.bmp" same -- \
        {CLI} --json compare "$WORK/$p.zoom8.bmp" "$WORK/$p.simple8.bmp" --diff "$WORK/$p.diff.bmp"
done

# Quadtree RD aiming at a file size, on one core and on every core.
for pic in "${RD_PICTURES[@]}"; do
    p=$(basename "$pic" .bmp)
    f="$WORK/$p.rd.fci"
    for bytes in 8192 16384 32768; do
        # One and two cores in the same rounds, as their ratio is reported below.
        row "$p quadtree-rd target-bytes $bytes" "1 2" "$f" time -- \
            {CLI} encode "$pic" "$f" --method quadtree-rd --target-bytes $bytes {T}
        read -r o1 om1 n1 nm1 <<<"${ROW_TIMES[1]}"
        read -r o2 om2 n2 nm2 <<<"${ROW_TIMES[2]}"
        row "$p quadtree-rd target-bytes $bytes" all "$f" time -- \
            {CLI} encode "$pic" "$f" --method quadtree-rd --target-bytes $bytes {T}
        # One core's time over two cores', of the minima and of the means.
        printf '%-44s %-8s %17s %17s\n' "$p quadtree-rd $bytes speed-up min/mean" "1 / 2" \
            "$(awk -v a="$o1" -v b="$o2" -v c="$om1" -v d="$om2" 'BEGIN {printf "%.2fx/%.2fx", a / b, c / d}')" \
            "$(awk -v a="$n1" -v b="$n2" -v c="$nm1" -v d="$nm2" 'BEGIN {printf "%.2fx/%.2fx", a / b, c / d}')"
    done
done

# Peak resident memory of every encoding of the first picture with this tree.
pic=${PICTURES[0]}
for args in "--method all-simple --max-error -1" "--method all-simple" "--method random-simple" "--method quadtree" \
    "--method quadtree-rd --target-bytes 16384"; do
    # shellcheck disable=SC2086
    kb=$(/usr/bin/time -f %M "$NEW_CLI" encode "$pic" "$WORK/m.fci" $args 2>&1 >/dev/null | tail -1)
    printf 'peak memory %-36s %6d kB\n' "$args" "$kb"
done

# In process, one thread, Google Benchmark minima of the same cases in both builds:
# wall time and, less disturbed by other load, CPU time.
for bm in BM_Decode BM_CompareMeasures; do
    t=()
    for bin in "$BASE_DIR/build-bench/bench/vortanex_bench" "$NEW_BUILD/bench/vortanex_bench"; do
        t+=("$(taskset -c 0 "$bin" --benchmark_filter="^$bm\$" --benchmark_repetitions="$RUNS" \
            --benchmark_format=csv 2>/dev/null |
            awk -F, -v n="\"$bm\"" '$1==n {print $3, $4}' | sort -g | head -1)")
    done
    read -r old_real old_cpu <<<"${t[0]}"
    read -r new_real new_cpu <<<"${t[1]}"
    printf '%-44s %-8s %17s %17s %6.1fx wall, %.1fx CPU (ms, min of runs)\n' "$bm in process" 1 \
        "$old_real/$old_cpu" "$new_real/$new_cpu" "$(awk -v a="$old_real" -v b="$new_real" 'BEGIN {print a / b}')" \
        "$(awk -v a="$old_cpu" -v b="$new_cpu" 'BEGIN {print a / b}')"
done

# Beyond the rows: every kind of output of both tools, byte for byte.
echo "== outputs of base and new compared (scripts/compare-outputs.sh)"
"$ROOT/scripts/compare-outputs.sh" "$OLD_CLI" "$NEW_CLI" || FAILED=1

[ $FAILED = 0 ] || { echo "error: some outputs differ from the base's"; exit 1; }
