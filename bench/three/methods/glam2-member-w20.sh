#!/usr/bin/env bash
# glam2-member started with 20 columns instead of 8.
set -euo pipefail
n=$(grep -c '^>' "$1/sp0.fa")
z=$((n / 4 > 3 ? n / 4 : 3))
exec "$(dirname "$0")/../../discovery/methods/glam2-run" "$1" "$2" sp0 -r 10 -n 2000 -z "$z" \
    -a 6 -b 20 -w 20 -q 1 -E 1e99 -J 1e99
