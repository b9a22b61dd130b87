#!/usr/bin/env bash
# elph on species 0, motif length 12, both strands, motif found deterministically (-v).
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0,both 12 -v
