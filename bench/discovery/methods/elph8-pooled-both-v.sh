#!/usr/bin/env bash
# elph on all species pooled, motif length 8, both strands, motif found deterministically (-v).
exec "$(dirname "$0")/elph-run" "$1" "$2" pooled,both 8 -v
