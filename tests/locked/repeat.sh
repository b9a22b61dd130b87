#!/bin/bash
# repeat.sh BINARY CASE_DIR: runs the case twice, each in a fresh scratch copy, and
# compares every file the two runs leave behind and their standard output.
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for run in 1 2; do
    mkdir "$scratch/$run"
    (cd "$case_dir" && tar cf - --exclude=./expected .) | (cd "$scratch/$run" && tar xf -)
    (cd "$scratch/$run" && "$bin" control.txt > stdout.txt)
done
if diff -r "$scratch/1" "$scratch/2" > /dev/null; then
    echo "1 passed, 0 failed"
else
    diff -r "$scratch/1" "$scratch/2" | head -n 5
    echo "0 passed, 1 failed"
    exit 1
fi
