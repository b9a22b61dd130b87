#!/usr/bin/env bash
# elph8-sp0-both-v with low-complexity stretches masked to N. (bench/discovery/methods/elph8-sp0-both-mask-v.sh)
exec "$(dirname "$0")/../../discovery/methods/elph8-sp0-both-mask-v.sh" "$1" "$2"
