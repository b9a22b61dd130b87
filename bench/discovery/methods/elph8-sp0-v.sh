#!/usr/bin/env bash
# elph on species 0, motif length 8, forward strand, motif found deterministically (-v).
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0 8 -v
