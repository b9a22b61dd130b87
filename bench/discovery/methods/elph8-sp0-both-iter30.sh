#!/usr/bin/env bash
# elph8-sp0-both with 30 restarts of the sampler instead of 10 (ITERNO=30).
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0,both 8 ITERNO=30
