#!/usr/bin/env bash
# elph8-sp0-both with the motif found deterministically (-v) instead of by the sampler.
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0,both 8 -v
