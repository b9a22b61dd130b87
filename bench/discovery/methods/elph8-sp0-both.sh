#!/usr/bin/env bash
# elph on species 0, motif length 8, both strands (each sequence joined to its reverse complement).
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0,both 8
