#!/usr/bin/env bash
# glam2-sp0-q1-nogap with another seed (-s 3).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -q 1 -E 1e99 -J 1e99 -s 3
