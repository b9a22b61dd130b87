#!/usr/bin/env bash
# glam2 on all species pooled, both strands, abundances from the sequences, no gaps, 8 initial columns.
exec "$(dirname "$0")/glam2-run" "$1" "$2" pooled -q 1 -E 1e99 -J 1e99 -w 8
