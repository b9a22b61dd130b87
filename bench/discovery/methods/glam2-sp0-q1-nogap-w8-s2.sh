#!/usr/bin/env bash
# glam2-sp0-q1-nogap-w8 with another seed (-s 2), to see how much a mode's figures owe to the seed.
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -q 1 -E 1e99 -J 1e99 -w 8 -s 2
