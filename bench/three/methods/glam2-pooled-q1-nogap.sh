#!/usr/bin/env bash
# glam2 on all species pooled, both strands, abundances from the sequences, no gaps, 20 initial columns. (bench/discovery/methods/glam2-pooled-q1-nogap.sh)
exec "$(dirname "$0")/../../discovery/methods/glam2-pooled-q1-nogap.sh" "$1" "$2"
