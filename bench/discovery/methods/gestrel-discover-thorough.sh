#!/usr/bin/env bash
# gestrel-discover with its thorough preset.
exec "$(dirname "$0")/discover-run" "$1" "$2" --preset thorough
