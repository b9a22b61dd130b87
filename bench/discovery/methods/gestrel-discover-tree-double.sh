#!/usr/bin/env bash
# gestrel-discover, default preset, every true branch length times 2.
exec "$(dirname "$0")/discover-tree-run" "$1" "$2" 2 --preset default
