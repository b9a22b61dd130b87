#!/usr/bin/env bash
# gestrel-discover, default preset, every true branch length times 0.5.
exec "$(dirname "$0")/discover-tree-run" "$1" "$2" 0.5 --preset default
