#!/usr/bin/env bash
# gestrel-discover with its default preset and no tree given (for a build that estimates it).
THREE_NO_TREE=1 exec "$(dirname "$0")/discover-run" "$1" "$2" --preset default
