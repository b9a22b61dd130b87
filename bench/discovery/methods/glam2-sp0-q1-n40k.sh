#!/usr/bin/env bash
# glam2-sp0-q1 with runs ended after 40000 iterations without improvement (-n 40000).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -q 1 -n 40000
