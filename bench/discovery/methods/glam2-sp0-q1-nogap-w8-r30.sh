#!/usr/bin/env bash
# glam2-sp0-q1-nogap-w8 with 30 runs instead of 10 (-r 30).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -q 1 -E 1e99 -J 1e99 -w 8 -r 30
