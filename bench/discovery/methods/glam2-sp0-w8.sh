#!/usr/bin/env bash
# glam2 on species 0, both strands, 8 initial columns (-w 8).
exec "$(dirname "$0")/glam2-run" "$1" "$2" sp0 -w 8
