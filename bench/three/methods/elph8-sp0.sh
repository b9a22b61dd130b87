#!/usr/bin/env bash
# elph on species 0, motif length 8. (bench/discovery/methods/elph8-sp0.sh)
exec "$(dirname "$0")/../../discovery/methods/elph8-sp0.sh" "$1" "$2"
