#!/usr/bin/env bash
# The README's path today: gestrel-params and gestrel-prepare defaults (motif scale 0.2, uniform background, 10 runs x 100 sweeps, background from the parameter file, widths 5-12).
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=0.2 background=uniform runs=10 sweeps=100 bgseq=0
