#!/usr/bin/env bash
# glam2-sp0-q1-nogap-w12 with runs ended after 40000 iterations without improvement instead of 10000 (-n 40000).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -q 1 -E 1e99 -J 1e99 -w 12 -n 40000
