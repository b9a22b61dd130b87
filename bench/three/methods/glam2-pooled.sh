#!/usr/bin/env bash
# glam2 with its defaults on all species pooled, both strands. (bench/discovery/methods/glam2-pooled.sh)
exec "$(dirname "$0")/../../discovery/methods/glam2-pooled.sh" "$1" "$2"
