#!/usr/bin/env bash
# gestrel-discover with its quick preset; on real families scored against the promoters of
# every gene in no shipped set (--background-genes, the input's own left out), which
# holds no gene of a test factor's set.
setdir=$1
promoters=$setdir/../../_promoters-nonset
background=()
if [ "$(awk -F'\t' '$1 == "source" {print $2}' "$setdir/set.tsv")" = real ]; then
    for label in Scer Spar Sarb; do background+=(--background-genes "$promoters/$label.fa"); done
fi
exec "$(dirname "$0")/discover-run" "$1" "$2" --preset quick "${background[@]}"
