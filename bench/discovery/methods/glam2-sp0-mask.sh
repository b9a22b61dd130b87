#!/usr/bin/env bash
# glam2 with its defaults on species 0 with low-complexity stretches masked to N, both strands.
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0,mask
