#!/usr/bin/env bash
# glam2-sp0-q1-nogap-w8 on species 0 with low-complexity stretches masked to N.
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0,mask -q 1 -E 1e99 -J 1e99 -w 8
