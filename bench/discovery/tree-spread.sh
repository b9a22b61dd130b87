#!/usr/bin/env bash
# How gestrel-discover's results move with the tree it is given: the quick preset with the
# true branch lengths, every length halved, every length doubled, and no tree (estimated
# from the sequences), on the benchmark's 18 families and the 24 null families of
# sets-tree-nulls.tsv, one run at a time on 4 threads. Prints per method the mean rank-1
# nPC of the 13 motif families and the families with a motif at E <= 0.05 among the 29
# null ones; the per-run scores go to OUT/scores.tsv.
#
#   bench/discovery/tree-spread.sh BUILD OUT
#
# BUILD is a Release build folder with gestrel, gestrel-discover, discbench-generate and
# discbench-score built (build-discbench/build after bench/discovery/run.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
out=$2
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$build/bench/discovery/discbench-generate" --list "$here/sets-tree-nulls.tsv" \
    --data "$here/data" --out "$out/nulls" > /dev/null
methods="gestrel-discover-quick gestrel-discover-quick-tree-estimated
gestrel-discover-quick-tree-half gestrel-discover-quick-tree-double"
sets=$(awk -F'\t' '!/^#/ && $1 != "name" && NF > 1 {print $1}' "$here/sets.tsv")
printf 'set\tkind\tmethod\tnpc1\tnpc_best5\tsensitivity1\tmotifs\tevalue1\tcalled\n' \
    > "$out/scores.tsv"
for setdir in $(for s in $sets; do echo "$here/sets/$s"; done) "$out"/nulls/*; do
    set=$(basename "$setdir")
    kind=$(awk -F'\t' '$1 == "matrix" {print ($2 == "-" ? "null" : "motif")}' "$setdir/set.tsv")
    for method in $methods; do
        dir=$out/work/$set/$method
        rm -rf "$dir"
        mkdir -p "$dir"
        DISCBENCH_BUILD=$build "$here/methods/$method.sh" "$setdir" "$dir/out" \
            > "$dir/log.txt" 2>&1
        score=$("$build/bench/discovery/discbench-score" "$setdir/truth.tsv" "$dir/out")
        printf '%s\t%s\t%s\t%s\n' "$set" "$kind" "$method" "$score" >> "$out/scores.tsv"
    done
done
awk -F'\t' 'NR > 1 {
    if ($2 == "motif") { npc[$3] += $4; motifs[$3]++ }
    else { nulls[$3]++; if ($9 > 0) called[$3]++ }
    if (!($3 in seen)) { seen[$3] = 1; order[n++] = $3 }
} END {
    printf "| method | rank-1 nPC, mean of %d | null families with a call at E <= 0.05 |\n", motifs[order[0]]
    printf "|---|---|---|\n"
    for (i = 0; i < n; ++i) { m = order[i]
        printf "| %s | %.3f | %d of %d |\n", m, npc[m] / motifs[m], called[m], nulls[m] }
}' "$out/scores.tsv"
