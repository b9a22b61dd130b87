#!/bin/bash
# layering.sh SRC_DIR
#
# Checks that every stage of the program includes only what stands below it: util/ at
# the bottom, input/ above it, the model and the report above those, the workspace above
# the input, and driver/ on top, the one folder that may include them all. Prints every
# include that reaches up or sideways and fails when there is one.
set -u
if [ $# -ne 1 ]; then
    echo "usage: $0 SRC_DIR" >&2
    exit 2
fi
src=$1
declare -A allowed=(
    [util]="util"
    [input]="util input"
    [model]="util input model"
    [report]="util report"
    [workspace]="util input workspace"
    [driver]="util input model report workspace driver"
)
bad=0
for folder in "$src"/*/; do
    stage=$(basename "$folder")
    if [ -z "${allowed[$stage]+set}" ]; then
        echo "$stage/: a folder the layering does not know; give it a floor in tests/layering.sh"
        bad=1
        continue
    fi
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(echo "$line" | sed -n 's/.*#include "\([a-z]*\)\/.*/\1/p')
        [ -n "$target" ] || continue
        case " ${allowed[$stage]} " in
        *" $target "*) ;;
        *)
            echo "${file#"$src"/}: includes $target/, which does not stand below $stage/"
            bad=1
            ;;
        esac
    done < <(grep -H '#include "' "$folder"*.cpp "$folder"*.h 2>/dev/null)
done
[ "$bad" = 0 ] && echo "every stage includes only what stands below it"
[ "$bad" = 0 ]
