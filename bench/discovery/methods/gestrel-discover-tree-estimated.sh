#!/usr/bin/env bash
# gestrel-discover, default preset, no tree given: estimated from the sequences.
exec "$(dirname "$0")/discover-tree-run" "$1" "$2" estimated --preset default
