#!/usr/bin/env bash
# gestrel-discover with its default preset and a second round of searching with the best
# motif's sites masked.
exec "$(dirname "$0")/discover-run" "$1" "$2" --preset default --rounds 2
