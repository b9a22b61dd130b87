#!/usr/bin/env bash
# Runs motif finders on the discovery benchmark's families and writes one table of
# their scores. See bench/discovery/README.md for the families, the methods and how to
# add one.
#
#   bench/discovery/run.sh [--quick] [--methods M1,M2,...] [--sets S1,S2,...] [--jobs N]
#                          [--table]
#
#   --quick    five small families (two of them null) instead of all
#   --methods  methods to run, names of scripts in bench/discovery/methods/ less .sh
#              (default: the list below)
#   --sets     families to run (default: all of sets.tsv, or the quick five)
#   --jobs N   runs side by side (default 8); every run uses one core
#   --table    only write the table again from the results already there
#
# Everything goes to build-discbench/ in the repository: the Release build, work/SET/
# METHOD/ (each method's files, its predictions, log and time) and results/
# (results.tsv, one row per set and method, and table.md). Results of earlier runs stay
# unless run again, so methods can be added one at a time.

# One block, read before it starts, so that editing this file while it runs does not
# change the running copy.
{
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$repo/build-discbench
build=$out/build
work=$out/work
results=$out/results

# The methods run by default: the peers with their defaults in their input modes and in
# their best modes (see README.md), gestrel with the old and the current defaults of
# gestrel-params and gestrel-prepare, and gestrel-discover.
defaultMethods=glam2-sp0,glam2-pooled,glam2-pooled-q1-nogap,elph8-sp0,elph8-pooled,elph12-sp0,elph8-sp0-both-mask-v,gestrel-readme,gestrel-bgseq,gestrel-discover-quick,gestrel-discover
quickSets=mbp1-3sp,reb1-2sp,kr-4sp,null-iid-2sp,null-yeast-3sp

# Internal: one run, called through xargs below.
if [ "${1:-}" = --one ]; then
    set=$2 method=$3
    dir=$work/$set/$method
    rm -rf "$dir"
    mkdir -p "$dir"
    status=0
    DISCBENCH_BUILD=$build /usr/bin/time -f '%e %U %S' -o "$dir/time.txt" \
        "$here/methods/$method.sh" "$here/sets/$set" "$dir/out" > "$dir/log.txt" 2>&1 ||
        status=$?
    echo "$status" > "$dir/status.txt"
    printf '[%s] %s %s: exit %s, %s s\n' "$(date +%H:%M:%S)" "$set" "$method" "$status" \
        "$(cut -d' ' -f1 "$dir/time.txt" 2>/dev/null)" >&2
    exit 0
fi

quick=0 tableOnly=0 jobs=8 methods=$defaultMethods sets=
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --table) tableOnly=1 ;;
    --methods | --sets | --jobs)
        [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
        case "$1" in
        --methods) methods=$2 ;;
        --sets) sets=$2 ;;
        --jobs) jobs=$2 ;;
        esac
        shift
        ;;
    -h | --help)
        awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
        exit 0
        ;;
    *)
        echo "run.sh: unknown argument $1 (see --help)" >&2
        exit 2
        ;;
    esac
    shift
done
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
if [ -z "$sets" ]; then
    if [ "$quick" = 1 ]; then
        sets=$quickSets
    else
        sets=$(awk -F'\t' '!/^#/ && $1 != "name" && NF > 1 {printf "%s%s", n++ ? "," : "", $1}' \
            "$here/sets.tsv")
    fi
fi
IFS=, read -r -a setList <<< "$sets"
IFS=, read -r -a methodList <<< "$methods"
for method in "${methodList[@]}"; do
    [ -x "$here/methods/$method.sh" ] || { echo "run.sh: no method $method" >&2; exit 2; }
done
for set in "${setList[@]}"; do
    [ -d "$here/sets/$set" ] || { echo "run.sh: no set $set" >&2; exit 2; }
done
log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
mkdir -p "$work" "$results"

if [ "$tableOnly" = 0 ]; then
    log "building into $build"
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$out/cmake.log"
    targets=(gestrel gestrel-params gestrel-prepare gestrel-export discbench-score)
    # (grep reads all of it: an early exit would fail the pipeline under pipefail)
    if cmake --build "$build" --target help | grep 'gestrel-discover' > /dev/null; then
        targets+=(gestrel-discover)
    fi
    cmake --build "$build" -j"$jobs" --target "${targets[@]}" >> "$out/cmake.log"
    for peer in glam2 elph; do
        command -v "$peer" > /dev/null || log "no $peer on PATH (Debian: apt-get install $peer)"
    done

    # Largest families first, so that the last runs to finish are short ones.
    jobsFile=$out/jobs.txt
    : > "$jobsFile"
    for set in "${setList[@]}"; do
        size=$(awk -F'\t' '$1 == "genes" {g = $2} $1 == "species" {c = $2}
                           $1 == "length" {l = $2} END {print g * c * l}' "$here/sets/$set/set.tsv")
        for method in "${methodList[@]}"; do
            echo "$size $set $method" >> "$jobsFile"
        done
    done
    log "$(wc -l < "$jobsFile") runs, $jobs at a time"
    start=$(date +%s)
    sort -k1,1nr -k3,3 "$jobsFile" | cut -d' ' -f2,3 |
        xargs -P "$jobs" -L 1 bash "$here/run.sh" --one
    log "all runs done in $(($(date +%s) - start)) s"
fi

# Scores of every run there is (this run's and earlier ones), then the table.
{
    printf 'set\tkind\tmethod\tnpc1\tnpc_best5\tsensitivity1\tmotifs\tevalue1\tcalled\twall_s\tcpu_s\tstatus\n'
    for dir in "$work"/*/*/; do
        dir=${dir%/}
        method=$(basename "$dir") set=$(basename "$(dirname "$dir")")
        [ -f "$here/sets/$set/truth.tsv" ] || continue
        kind=$(awk -F'\t' '$1 == "matrix" {print ($2 == "-" ? "null" : "motif")}' \
            "$here/sets/$set/set.tsv")
        status=$(cat "$dir/status.txt" 2>/dev/null || echo missing)
        read -r wall user system < "$dir/time.txt" 2>/dev/null || wall=na user=0 system=0
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {printf "%.1f", u + s}')
        score=$(if [ "$status" = 0 ]; then
            "$build/bench/discovery/discbench-score" "$here/sets/$set/truth.tsv" "$dir/out" \
                2>> "$dir/log.txt" || true
        fi)
        [ -n "$score" ] || score=$(printf 'na\tna\tna\tna\tna\tna')
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$kind" "$method" "$score" "$wall" "$cpu" \
            "$status"
    done
} > "$results/results.tsv"
python3 "$here/table.py" "$results/results.tsv" "$methods" > "$results/table.md"
log "wrote $results/results.tsv and $results/table.md"
cat "$results/table.md"
exit 0
}
