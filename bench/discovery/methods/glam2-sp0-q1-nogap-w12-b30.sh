#!/usr/bin/env bash
# glam2-sp0-q1-nogap-w12 with 6 to 30 columns (-a 6 -b 30).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -q 1 -E 1e99 -J 1e99 -w 12 -a 6 -b 30
