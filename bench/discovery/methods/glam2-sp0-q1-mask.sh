#!/usr/bin/env bash
# glam2-sp0-q1 on species 0 with low-complexity stretches masked to N.
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0,mask -q 1
