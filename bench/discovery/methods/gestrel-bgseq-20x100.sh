#!/usr/bin/env bash
# Background from the sequences, motif scale 0.2, 20 runs x 100 sweeps.
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=0.2 background=uniform runs=20 sweeps=100 bgseq=1
