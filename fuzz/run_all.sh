#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time each and fails when one
# of them finds a crash, a hang, a leak or a sanitizer report.
#   bash fuzz/run_all.sh BUILD_DIR SECONDS_PER_TARGET
# The seed corpus fuzz/corpus/<target>/ is only read; new inputs go to a
# scratch folder. A finding is kept as BUILD_DIR/fuzz-findings/<target>/crash-*
# (reproduce with: BUILD_DIR/fuzz/<target>_fuzz FILE).
set -uo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS_PER_TARGET" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
    echo "run_all.sh: no fuzz targets in $build/fuzz (configure with -DFLUXSKEL_FUZZ=ON and clang++)" >&2
    exit 1
fi

scratch=$(mktemp -d /tmp/fluxskel-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
failed=()
for exe in "${targets[@]}"; do
    name=$(basename "$exe" _fuzz)
    work="$scratch/$name"
    findings="$build/fuzz-findings/$name"
    mkdir -p "$work" "$findings"
    args=(-max_total_time="$seconds" -timeout=20 -max_len=8192
          -artifact_prefix="$findings/" -print_final_stats=1)
    [ -f "$here/$name.dict" ] && args+=(-dict="$here/$name.dict")
    seeds=()
    [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")
    echo "== fuzz $name for ${seconds}s"
    log="$build/fuzz-findings/$name.log"
    if "$exe" "${args[@]}" "$work" "${seeds[@]}" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/   $name /"
    else
        echo "run_all.sh: $name failed; the last lines of $log:" >&2
        tail -n 40 "$log" >&2
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "run_all.sh: findings in: ${failed[*]} (inputs in $build/fuzz-findings/)" >&2
    exit 1
fi
echo "run_all.sh: all ${#targets[@]} targets ran ${seconds}s without a finding"
