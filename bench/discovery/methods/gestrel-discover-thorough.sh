#!/usr/bin/env bash
# gestrel-discover with its thorough preset and the true branch lengths, on 4 threads (its
# runs side by side: compare its wall time with that in mind, and its processor time).
set -euo pipefail
setdir=$1 outdir=$2
species=$(awk -F'\t' '$1 == "species" {print $2}' "$setdir/set.tsv")
lengths=$(awk -F'\t' '$1 == "branch_lengths" {print $2}' "$setdir/set.tsv")
files=()
for ((s = 0; s < species; ++s)); do files+=("$setdir/sp$s.fa"); done
"${DISCBENCH_BUILD:?}/tools/discover/gestrel-discover" --out "$outdir" --preset thorough \
    --branch-lengths "$lengths" --threads 4 "${files[@]}"
