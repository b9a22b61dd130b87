#!/usr/bin/env bash
# As gestrel-tuned with the parameter file's background from the set's composition.
exec "$(dirname "$0")/gestrel-run" "$1" "$2" scale=1 background=set runs=20 sweeps=500 bgseq=1
