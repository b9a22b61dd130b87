#!/usr/bin/env bash
# glam2 on species 0, both strands, no insertions or deletions (-E 1e99 -J 1e99).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -E 1e99 -J 1e99
