#!/usr/bin/env bash
# As gestrel-tuned with widths 5 to 20.
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=1 background=uniform runs=20 sweeps=500 bgseq=1 maxw=20
