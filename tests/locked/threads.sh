#!/bin/bash
# threads.sh BINARY GENERATOR CASE_DIR...: the number of threads must not change a byte.
# Runs every case folder CASE_DIR and a generated set of 40 genes of 4 species with
# GESTREL_THREADS at 1, 2 and 7, each run in a fresh scratch copy, and compares every
# file each run leaves behind and its standard output with those of the first run.
#
# Environment: THREAD_COUNTS, the counts to run instead of "1 2 7" (CI runs every count
# up to the number of cores; a ThreadSanitizer build, only counts that run threads).
set -eu
# A count given twice (as "1 2 $(nproc)" gives on two cores) is run once: its second run
# would be copied into the first one's folder.
counts=$(for n in ${THREAD_COUNTS:-1 2 7}; do echo "$n"; done | awk '!seen[$0]++' | xargs)
first=${counts%% *}
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
bin=$(abs "$1")
generator=$(abs "$2")
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/sources"
sets=generated
for case_dir in "$@"; do
    set_name=$(basename "$case_dir")
    (cd "$case_dir" && tar cf - --exclude=./expected .) | (mkdir "$scratch/sources/$set_name" &&
        cd "$scratch/sources/$set_name" && tar xf -)
    sets="$sets $set_name"
done
# Short sequences keep the run to a second or two, and still screen over a thousand seeds.
"$generator" --genes 40 --species 4 --length 120 --seed 3 --runs 3 --iterations 10 \
    --out "$scratch/sources/generated" > /dev/null

passed=0
failed=0
for set in $sets; do
    for threads in $counts; do
        run="$scratch/$set-$threads"
        cp -r "$scratch/sources/$set" "$run"
        (cd "$run" && GESTREL_THREADS=$threads "$bin" control.txt > stdout.txt)
    done
    for threads in $counts; do
        [ "$threads" != "$first" ] || continue
        if diff -r "$scratch/$set-$first" "$scratch/$set-$threads" > /dev/null; then
            passed=$((passed + 1))
        else
            echo "FAIL $set: $threads threads differ from $first:"
            diff -r "$scratch/$set-$first" "$scratch/$set-$threads" | head -n 5
            failed=$((failed + 1))
        fi
    done
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
