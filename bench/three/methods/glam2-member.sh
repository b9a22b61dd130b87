#!/usr/bin/env bash
# glam2 as gestrel-discover's default preset runs it as a member, on species 0 alone: 10
# alignments of 2000 iterations, at least a quarter of the sequences (3 or more) aligned,
# 6 to 20 columns starting at 8, abundances from the sequences, no gaps, both strands.
set -euo pipefail
n=$(grep -c '^>' "$1/sp0.fa")
z=$((n / 4 > 3 ? n / 4 : 3))
exec "$(dirname "$0")/../../discovery/methods/glam2-run" "$1" "$2" sp0 -r 10 -n 2000 -z "$z" \
    -a 6 -b 20 -w 8 -q 1 -E 1e99 -J 1e99
