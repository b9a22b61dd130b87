#!/usr/bin/env bash
# gestrel-discover with its quick preset.
exec "$(dirname "$0")/discover-run" "$1" "$2" --preset quick
