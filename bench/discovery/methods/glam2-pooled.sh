#!/usr/bin/env bash
# glam2 with its defaults on all species pooled, both strands.
exec "$(dirname "$0")/glam2-run" "$1" "$2" pooled
