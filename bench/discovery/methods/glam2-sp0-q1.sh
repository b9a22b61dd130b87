#!/usr/bin/env bash
# glam2 on species 0, both strands, residue abundances from the sequences (-q 1).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -q 1
