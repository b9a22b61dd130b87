#!/usr/bin/env bash
# elph on species 0, motif length 6, both strands, motif found deterministically (-v).
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0,both 6 -v
