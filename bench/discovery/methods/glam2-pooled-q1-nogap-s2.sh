#!/usr/bin/env bash
# glam2-pooled-q1-nogap with another seed (-s 2).
exec "$(dirname "$0")/glam2-run" "$1" "$2" pooled -q 1 -E 1e99 -J 1e99 -s 2
