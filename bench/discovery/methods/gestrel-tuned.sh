#!/usr/bin/env bash
# Background from the sequences, motif scale 1, 20 runs x 500 sweeps.
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=1 background=uniform runs=20 sweeps=500 bgseq=1
