#!/usr/bin/env bash
# The flux and thinning stage of the sequential and the parallel thinning
# (--parallel-thinning) at 1 and 6 threads: the median of RUNS alternated
# runs of each, in seconds, with the survivors, ends and junctions of each
# road. Also the whole run of the 1024^3 blobs at the default threads with
# BIG=1 (under flock on BIGRUN_LOCK, so that big runs on a shared machine
# take their turns; it needs about 16 GiB).
#
#   bench/parallel_thinning.sh BUILD_DIR [RUNS]
#
# Shapes: ball and blobs at 256^3 and 512^3 (made by fluxskel-shapes into
# WORK, default a temporary folder) and the 256^3 bunny (BUNNY, default
# /work/shared/data/bunny_256.vtk, skipped when missing). Threshold -2,
# method 0.
set -uo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
BUILD=$(cd "$1" && pwd) || exit 2
RUNS=${2:-3}
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
BUNNY=${BUNNY:-/work/shared/data/bunny_256.vtk}
WORK=${WORK:-$(mktemp -d)}
BIGRUN_LOCK=${BIGRUN_LOCK:-/work/briefs/bigrun.lock}

models=()
for size in 256 512; do
    for shape in ball blobs; do
        [ -f "$WORK/$shape$size.vtk" ] || "$SHAPES" "$shape" "$size" "$WORK/$shape$size.vtk" >/dev/null || exit 1
        models+=("$WORK/$shape$size.vtk")
    done
done
[ -f "$BUNNY" ] && models+=("$BUNNY")

# stage MODEL ARGS...: "seconds survivors ends junctions" of one run.
stage() {
    local model=$1
    shift
    "$BATCH" "$@" -o "$WORK/out" -2 0 "$model" 2>/dev/null | awk '
        /time flux and thinning:/ { t = $(NF-1) }
        /surviving voxels:/ { s = $NF }
        /branch points:/ { e = $3; j = $5 }
        END { print t, s, e, j }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %-10s %8s %8s %8s  %s\n' model road "1 thr" "6 thr" speedup "survivors ends junctions"
for model in "${models[@]}"; do
    declare -A times=()
    declare -A shape=()
    for ((r = 0; r < RUNS; r++)); do
        for road in sequential parallel; do
            flag=()
            [ $road = parallel ] && flag=(--parallel-thinning)
            for threads in 1 6; do
                read -r t s e j < <(stage "$model" --threads "$threads" "${flag[@]}")
                times[$road$threads]+="$t "
                shape[$road]="$s $e $j"
            done
        done
    done
    for road in sequential parallel; do
        one=$(tr ' ' '\n' <<<"${times[${road}1]}" | grep . | median)
        six=$(tr ' ' '\n' <<<"${times[${road}6]}" | grep . | median)
        printf '%-14s %-10s %8.2f %8.2f %7.2fx  %s\n' "$(basename "$model" .vtk)" $road "$one" "$six" \
            "$(awk -v a="$one" -v b="$six" 'BEGIN { print a / b }')" "${shape[$road]}"
    done
    unset times shape
done

if [ "${BIG:-0}" = 1 ]; then
    [ -f "$WORK/blobs1024.vtk" ] || "$SHAPES" blobs 1024 "$WORK/blobs1024.vtk" >/dev/null || exit 1
    for flag in "" --parallel-thinning; do
        echo "blobs1024 ${flag:-sequential}, default threads:"
        flock "$BIGRUN_LOCK" /usr/bin/time -f "  whole run %e s, peak %M KiB" "$BATCH" $flag -o "$WORK/out" -2 0 \
            "$WORK/blobs1024.vtk" 2>&1 | grep -E "time |whole run|not enough"
    done
fi
