#!/usr/bin/env bash
# The README's path with the background estimated from the sequences.
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=0.2 background=uniform runs=10 sweeps=100 bgseq=1
