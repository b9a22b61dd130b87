#!/usr/bin/env bash
# How gestrel-discover's results move with the tree it is given: one preset with the true
# branch lengths, every length halved, every length doubled, and no tree (estimated from
# the sequences). By default on the benchmark's 18 families and the 24 null families of
# sets-tree-nulls.tsv; FAMILY folders (with set.tsv and truth.tsv as discbench-generate
# writes them, e.g. bench/three's own-generator families) instead when given. Prints per
# method the mean rank-1 nPC of the motif families and the null families with a motif at
# E <= 0.05, and the range of rank-1 nPC over the four trees per motif family; the
# per-run scores go to OUT/scores.tsv.
#
#   bench/discovery/tree-spread.sh [--preset quick|default] [--jobs N] [--threads N]
#                                  BUILD OUT [FAMILY...]
#
# BUILD is a Release build folder with gestrel, gestrel-discover, discbench-generate and
# discbench-score built (build-discbench/build after bench/discovery/run.sh). The quick
# preset by default; one run at a time (--jobs) on 4 threads (--threads), which the
# results do not depend on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Internal: one run (SETDIR METHOD RUNDIR BUILD), called through xargs below.
if [ "${1:-}" = --one ]; then
    setdir=$2 method=$3 dir=$4 build=$5
    rm -rf "$dir"
    mkdir -p "$dir"
    DISCBENCH_BUILD=$build "$here/methods/$method.sh" "$setdir" "$dir/out" > "$dir/log.txt" 2>&1
    "$build/bench/discovery/discbench-score" "$setdir/truth.tsv" "$dir/out" > "$dir/score.txt"
    exit 0
fi

preset=quick jobs=1 threads=4
while [ $# -gt 0 ]; do
    case "$1" in
    --preset | --jobs | --threads)
        [ $# -ge 2 ] || { echo "tree-spread.sh: $1 needs a value" >&2; exit 2; }
        case "$1" in
        --preset) preset=$2 ;;
        --jobs) jobs=$2 ;;
        --threads) threads=$2 ;;
        esac
        shift 2
        ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: tree-spread.sh [--preset P] [--jobs N] [--threads N] BUILD OUT [FAMILY...]" >&2; exit 2; }
case "$preset" in
quick) base=gestrel-discover-quick ;;
default) base=gestrel-discover ;;
*) echo "tree-spread.sh: --preset quick or default" >&2; exit 2 ;;
esac
build=$(cd "$1" && pwd)
out=$2
shift 2
mkdir -p "$out"
out=$(cd "$out" && pwd)
setdirs=()
if [ $# -gt 0 ]; then
    for dir in "$@"; do setdirs+=("$(cd "$dir" && pwd)"); done
else
    "$build/bench/discovery/discbench-generate" --list "$here/sets-tree-nulls.tsv" \
        --data "$here/data" --out "$out/nulls" > /dev/null
    for s in $(awk -F'\t' '!/^#/ && $1 != "name" && NF > 1 {print $1}' "$here/sets.tsv"); do
        setdirs+=("$here/sets/$s")
    done
    setdirs+=("$out"/nulls/*)
fi
methods="$base $base-tree-estimated $base-tree-half $base-tree-double"
export DISCBENCH_THREADS=$threads
for setdir in "${setdirs[@]}"; do
    for method in $methods; do
        echo "$setdir $method $out/work/$(basename "$setdir")/$method $build"
    done
done | xargs -P "$jobs" -L 1 bash "$0" --one
printf 'set\tkind\tmethod\tnpc1\tnpc_best5\tsensitivity1\tmotifs\tevalue1\tcalled\n' \
    > "$out/scores.tsv"
for setdir in "${setdirs[@]}"; do
    set=$(basename "$setdir")
    kind=$(awk -F'\t' '$1 == "matrix" {print ($2 == "-" ? "null" : "motif")}' "$setdir/set.tsv")
    for method in $methods; do
        printf '%s\t%s\t%s\t%s\n' "$set" "$kind" "$method" \
            "$(cat "$out/work/$set/$method/score.txt")" >> "$out/scores.tsv"
    done
done
awk -F'\t' 'NR > 1 {
    if ($2 == "motif") {
        npc[$3] += $4; motifs[$3]++
        if (!($1 in low) || $4 < low[$1]) low[$1] = $4
        if (!($1 in high) || $4 > high[$1]) high[$1] = $4
    } else { nulls[$3]++; if ($9 > 0) called[$3]++ }
    if (!($3 in seen)) { seen[$3] = 1; order[n++] = $3 }
} END {
    printf "| method | rank-1 nPC, mean of %d | null families with a call at E <= 0.05 |\n", motifs[order[0]]
    printf "|---|---|---|\n"
    for (i = 0; i < n; ++i) { m = order[i]
        printf "| %s | %s | %d of %d |\n", m, motifs[m] ? sprintf("%.3f", npc[m] / motifs[m]) : "-",
            called[m], nulls[m] }
    for (f in low) { range += high[f] - low[f]; families++ }
    if (families) printf "\nrange of rank-1 nPC over the four trees, mean per motif family: %.3f\n", range / families
}' "$out/scores.tsv"
