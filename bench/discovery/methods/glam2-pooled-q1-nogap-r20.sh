#!/usr/bin/env bash
# glam2-pooled-q1-nogap with 20 runs instead of 10 (-r 20).
exec "$(dirname "$0")/glam2-run" "$1" "$2" pooled -q 1 -E 1e99 -J 1e99 -r 20
