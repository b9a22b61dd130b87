#!/usr/bin/env bash
# elph8-sp0-both with longer local searches (MAXLOOP=2000, -p 100: 100 iterations without change before a local maximum).
exec "$(dirname "$0")/elph-run" "$1" "$2" sp0,both 8 MAXLOOP=2000 -p 100
