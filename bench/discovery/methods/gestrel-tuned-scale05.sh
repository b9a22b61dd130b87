#!/usr/bin/env bash
# As gestrel-tuned with motif scale 0.5.
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=0.5 background=uniform runs=20 sweeps=500 bgseq=1
