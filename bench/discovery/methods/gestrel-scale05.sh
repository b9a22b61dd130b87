#!/usr/bin/env bash
# Background from the sequences and motif scale 0.5, 10 runs x 100 sweeps.
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=0.5 background=uniform runs=10 sweeps=100 bgseq=1
