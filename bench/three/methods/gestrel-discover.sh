#!/usr/bin/env bash
# gestrel-discover with its default preset.
exec "$(dirname "$0")/discover-run" "$1" "$2" --preset default
