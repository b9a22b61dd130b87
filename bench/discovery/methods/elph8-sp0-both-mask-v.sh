#!/usr/bin/env bash
# elph8-sp0-both-v with low-complexity stretches masked to N.
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0,mask,both 8 -v
