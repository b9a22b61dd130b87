#!/usr/bin/env bash
# glam2 with its defaults on species 0 alone, both strands. (bench/discovery/methods/glam2-sp0.sh)
exec "$(dirname "$0")/../../discovery/methods/glam2-sp0.sh" "$1" "$2"
