#!/usr/bin/env bash
# shellcheck disable=SC2317 # the measurement functions run through inBackground/inForeground
# Builds the current tree and the baseline (the program's first complete version),
# generates the benchmark datasets, measures whole runs, sweeps, the exponential floor
# and the model's steps, checks that both builds give the same results, and prints one
# report. See bench/README.md for what every figure means.
#
#   bench/run.sh [--quick] [--jobs N] [--report]
#
#   --quick   skip the baseline's whole runs and its largest sweep (minutes instead of
#             the quarter of an hour the baseline's whole runs take)
#   --jobs N  measurements run side by side (default: half the processors, at least 1)
#   --report  only print the report again from the last run's results
#
# Everything goes to build-bench/ in the repository: the two builds, the datasets, the
# run folders and results/ (raw outputs and report.md).

# The whole script is one block, read before it starts, so that editing this file
# while it runs does not change the running copy.
{
set -euo pipefail

baselineCommit=00b11ca
quick=0
reportOnly=0
jobs=$(($(nproc) / 2))
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --report) reportOnly=1 ;;
    --jobs)
        [ $# -ge 2 ] || { echo "run.sh: --jobs needs a number" >&2; exit 2; }
        jobs=$2
        shift
        ;;
    -h | --help)
        awk 'NR > 2 && !/^#/ { exit } NR > 2 { sub(/^# ?/, ""); print }' "$0"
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

repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/build-bench
results=$out/results
work=$out/work
data=$out/data
current=$out/current
baseline=$out/baseline
log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

# name genes species length; every one with control rows 8 and 9 at 10 and 100.
datasets=(
    "G20c2L500 20 2 500"
    "G40c4L1000 40 4 1000"
    "G50c4L2000 50 4 2000"
    "G100c4L2000 100 4 2000"
    "G200c4L2000 200 4 2000"
    "G400c4L2000 400 4 2000"
    "G500c4L20000 500 4 20000"
)

if [ "$reportOnly" -eq 1 ]; then
    [ -f "$results/meta.txt" ] || { echo "run.sh: no results to report" >&2; exit 1; }
    # shellcheck source=/dev/null
    . "$results/meta.txt"
else
mkdir -p "$out"
rm -rf "$results" "$work"
mkdir -p "$results" "$work" "$data"
started=$(date +%s)
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
tree=$(git -C "$repo" rev-parse --short HEAD)
[ -z "$(git -C "$repo" status --porcelain -- src)" ] ||
    tree="$tree with uncommitted changes in src/ (diff $(git -C "$repo" diff HEAD -- src | sha1sum | cut -c1-8))"

# ---- Builds ----------------------------------------------------------------------
log "building the current tree into build-bench/current"
cmake -S "$repo" -B "$current" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$results/build-current.log"
targets=(gestrel gestrel-generate sweepBench searchCount)
haveModelBench=0
if cmake --build "$current" --target help | grep -w modelBench >/dev/null; then
    targets+=(modelBench)
    haveModelBench=1
fi
cmake --build "$current" -j"$(nproc)" --target "${targets[@]}" >>"$results/build-current.log" 2>&1 ||
    { echo "run.sh: the current tree does not build, see $results/build-current.log" >&2; exit 1; }

# The baseline is extracted from the repository as it was, and gets this folder's
# sweepBench (it only uses functions that version already had).
log "building the baseline ($baselineCommit) into build-bench/baseline"
baselineSource=$out/baseline-src
if [ "$(cat "$baselineSource/.commit" 2>/dev/null)" != "$baselineCommit" ]; then
    rm -rf "$baselineSource"
    mkdir -p "$baselineSource"
    git -C "$repo" archive "$baselineCommit" | tar -x -C "$baselineSource"
    echo "$baselineCommit" >"$baselineSource/.commit"
fi
mkdir -p "$baselineSource/bench"
cp "$repo/bench/sweepBench.cpp" "$baselineSource/bench/"
cat >"$baselineSource/bench/CMakeLists.txt" <<'EOF'
# Written by bench/run.sh: the sweep benchmark against this version.
add_executable(sweepBench sweepBench.cpp)
target_link_libraries(sweepBench PRIVATE gestrel_core)
EOF
cmake -S "$baselineSource" -B "$baseline" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$results/build-baseline.log"
cmake --build "$baseline" -j"$(nproc)" --target gestrel sweepBench >>"$results/build-baseline.log" 2>&1 ||
    { echo "run.sh: the baseline does not build, see $results/build-baseline.log" >&2; exit 1; }

# ---- Datasets --------------------------------------------------------------------
log "generating ${#datasets[@]} datasets into build-bench/data"
for entry in "${datasets[@]}"; do
    read -r name genes species length <<<"$entry"
    rm -rf "${data:?}/$name"
    "$current/bench/gestrel-generate" --genes "$genes" --species "$species" --length "$length" \
        --seed 1 --runs 10 --iterations 100 --out "$data/$name" >/dev/null
done

# A run folder of its own for every measurement, since gestrel and sweepBench write
# their results files next to the input.
runFolder() { # dataset task -> folder
    local folder=$work/$2-$1
    mkdir -p "$folder"
    cp "$data/$1/control.txt" "$folder/"
    ln -s "$data/$1/seqs.txt" "$folder/seqs.txt"
    ln -s "$data/$1/params.txt" "$folder/params.txt"
    echo "$folder"
}

# ---- Measurements ----------------------------------------------------------------
# The current tree spreads the windows of a long sequence over threads. Every
# measurement but the last runs on one thread, so that processor time is the time a
# run takes and measurements side by side do not compete for cores; the last one
# times the largest dataset's sweeps with every core, alone.
export GESTREL_THREADS=1
wholeRun() { # build dataset
    local folder
    folder=$(runFolder "$2" "whole-$1")
    (cd "$folder" && /usr/bin/time -v -o "$results/whole-$1-$2.time" "$out/$1/gestrel" control.txt \
        >"$results/whole-$1-$2.out" 2>&1)
}
searchCount() { # dataset
    local folder
    folder=$(runFolder "$1" count)
    "$current/bench/searchCount" "$folder/control.txt" >"$results/count-$1.txt"
}
sweepBench() { # build (baseline, current, or threads: current on every core) dataset ...
    local folder build=$1 # ... sweeps repeats start-words floor-repeats
    [ "$build" = threads ] && build=current
    folder=$(runFolder "$2" "sweep-$1")
    "$out/$build/bench/sweepBench" "$folder/control.txt" --sweeps "$3" --repeats "$4" \
        --start-words "$5" --floor-repeats "$6" >"$results/sweep-$1-$2.txt"
}
modelBench() {
    GESTREL_BENCH_DATASET=$(runFolder G100c4L2000 model) "$current/bench/modelBench" \
        --benchmark_min_time=0.5 >"$results/modelBench.txt" 2>&1
}

# The long measurements (the baseline's whole runs and its largest sweeps, the sweep
# counts) run in the background, at most $jobs at a time with the foreground; the
# others run in the foreground one after another, the sweeps of both versions on one
# dataset back to back. Each leaves its output in results/; a missing output
# shows as a failed measurement in the report.
waitForSlot() {
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n 2>/dev/null || sleep 0.2
    done
}
inBackground() { # label command...
    waitForSlot
    log "start $1 (background)"
    local label=$1
    shift
    ("$@" || echo "failed: $label" >>"$results/failures.txt") &
}
inForeground() { # label command...
    waitForSlot
    log "run $1"
    local label=$1
    shift
    "$@" || echo "failed: $label" >>"$results/failures.txt"
}

# Sweeps timed per dataset (the same for both builds, so that both do the same work)
# and the words whose starting states are timed.
sweepsOf() {
    case "$1" in
    G20c2L500 | G40c4L1000) echo 10 ;;
    G100c4L2000) echo 5 ;;
    G500c4L20000) echo 2 ;;
    *) echo 3 ;;
    esac
}
startWordsOf() { [ "$1" = G500c4L20000 ] && echo 2 || echo 8; }

if [ "$quick" -eq 0 ]; then
    inBackground "baseline whole run G40c4L1000" wholeRun baseline G40c4L1000
    inBackground "baseline sweeps G500c4L20000" sweepBench baseline G500c4L20000 2 1 2 0
    inBackground "baseline whole run G20c2L500" wholeRun baseline G20c2L500
fi
for name in G100c4L2000 G40c4L1000 G20c2L500; do
    inBackground "sweep counts $name" searchCount "$name"
done
for name in G100c4L2000 G40c4L1000 G20c2L500; do
    inForeground "current whole run $name" wholeRun current "$name"
done
# Each dataset's sweeps by both versions, one right after the other.
for entry in "${datasets[@]}"; do
    read -r name _ <<<"$entry"
    [ "$name" = G500c4L20000 ] ||
        inForeground "baseline sweeps $name" sweepBench baseline "$name" "$(sweepsOf "$name")" 1 \
            "$(startWordsOf "$name")" 0
    inForeground "current sweeps $name" sweepBench current "$name" "$(sweepsOf "$name")" 5 \
        "$(startWordsOf "$name")" 5
done
[ "$haveModelBench" -eq 0 ] || inForeground "model benchmark cases" modelBench
log "waiting for the background measurements"
wait
unset GESTREL_THREADS
inForeground "current sweeps G500c4L20000 on every core" sweepBench threads G500c4L20000 \
    "$(sweepsOf G500c4L20000)" 3 "$(startWordsOf G500c4L20000)" 0
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)
finished=$(date +%s)
printf 'quick=%s\njobs=%s\nstarted=%s\nfinished=%s\nloadBefore="%s"\nloadAfter="%s"\ntree="%s"\n' \
    "$quick" "$jobs" "$started" "$finished" "$loadBefore" "$loadAfter" "$tree" >"$results/meta.txt"
fi

# ---- Report ----------------------------------------------------------------------
value() { # file key -> value, or empty
    [ -f "$1" ] && awk -v key="$2" '$1 == key { print $2; exit }' "$1" || true
}
wallOf() { # /usr/bin/time -v output -> seconds
    [ -f "$1" ] && awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, part, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + part[i]; print s }' "$1" || true
}
peakOf() { [ -f "$1" ] && awk -F': ' '/Maximum resident set size/ { print $2 }' "$1" || true; }
cpuOf() { # user + system seconds
    [ -f "$1" ] && awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { s += $2 } END { print s }' "$1" || true
}
exitOf() { [ -f "$1" ] && awk -F': ' '/Exit status/ { print $2 }' "$1" || true; }
# calc format expression value...: the expression over a, b, c (the values in order),
# printed with the format; "-" when a value is missing.
calc() {
    local format=$1 expression=$2
    shift 2
    for v in "$@"; do [ -n "$v" ] || { echo "-"; return; }; done
    awk -v f="$format" "BEGIN { a = ARGV[1]; b = ARGV[2]; c = ARGV[3]; printf f, $expression }" "$@"
}
sameFiles() { # file file -> identical / DIFFER / -
    if [ -f "$1" ] && [ -f "$2" ]; then cmp -s "$1" "$2" && echo identical || echo DIFFER
    else echo "-"; fi
}
stem=seqs_10_100_params_4096_1

report=$results/report.md
{
    echo "## Results ($(date -d "@$finished" '+%Y-%m-%d %H:%M'), $([ $quick -eq 1 ] && echo 'bench/run.sh --quick' || echo 'bench/run.sh'))"
    echo
    echo "Current tree: $tree; baseline: $baselineCommit."
    echo "Machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(g++ --version | head -1);"
    echo "load average before $loadBefore, after $loadAfter; $jobs measurements side by side; took $(((finished - started + 30) / 60)) min."
    echo "Times are processor seconds of the measured process (user + system) unless marked wall;"
    echo "rates are per processor second. Ratios are the baseline's time over the current tree's."
    echo "Everything runs on one thread (GESTREL_THREADS=1) but the row that says otherwise."
    echo
    echo "### Summary"
    echo
    echo "| measure | dataset | baseline | current | baseline / current | current / floor |"
    echo "|---|---|---:|---:|---:|---:|"
    for name in G20c2L500 G40c4L1000 G100c4L2000; do
        bCpu=$(cpuOf "$results/whole-baseline-$name.time")
        cCpu=$(cpuOf "$results/whole-current-$name.time")
        [ "$(exitOf "$results/whole-baseline-$name.time")" = 0 ] || bCpu=
        [ "$(exitOf "$results/whole-current-$name.time")" = 0 ] || cCpu=
        label=$name
        [ "$name" = G40c4L1000 ] && label="$name (standard)"
        printf '| whole run, CPU s | %s | %s | %s | %s | |\n' "$label" \
            "$(calc '%.1f' a "$bCpu")" "$(calc '%.1f' a "$cCpu")" \
            "$(calc '%.1f' 'a / b' "$bCpu" "$cCpu")"
    done
    for name in G100c4L2000 G500c4L20000; do
        b=$results/sweep-baseline-$name.txt
        c=$results/sweep-current-$name.txt
        printf '| sweep, CPU s | %s | %s | %s | %s | %s |\n' "$name" \
            "$(calc '%.4g' a "$(value "$b" sweep_s)")" "$(calc '%.4g' a "$(value "$c" sweep_s)")" \
            "$(calc '%.1f' 'a / b' "$(value "$b" sweep_s)" "$(value "$c" sweep_s)")" \
            "$(calc '%.2f' 'a / b' "$(value "$c" sweep_s)" "$(value "$c" floor_s)")"
    done
    b=$results/sweep-baseline-G500c4L20000.txt
    c=$results/sweep-threads-G500c4L20000.txt
    printf '| sweep, wall s, current on %s threads | G500c4L20000 | %s | %s | %s | |\n' "$(nproc)" \
        "$(calc '%.4g' a "$(value "$b" sweep_wall_s)")" "$(calc '%.4g' a "$(value "$c" sweep_wall_s)")" \
        "$(calc '%.1f' 'a / b' "$(value "$b" sweep_wall_s)" "$(value "$c" sweep_wall_s)")"
    for measure in "starting state, CPU s:start_s" "hexamer ranking, CPU s:rank_s"; do
        b=$results/sweep-baseline-G100c4L2000.txt
        c=$results/sweep-current-G100c4L2000.txt
        key=${measure#*:}
        printf '| %s | G100c4L2000 | %s | %s | %s | |\n' "${measure%%:*}" \
            "$(calc '%.4g' a "$(value "$b" "$key")")" "$(calc '%.4g' a "$(value "$c" "$key")")" \
            "$(calc '%.1f' 'a / b' "$(value "$b" "$key")" "$(value "$c" "$key")")"
    done
    echo
    echo "### Whole runs (control rows 8 and 9: 10 and 100)"
    echo
    echo "| dataset | sweeps | baseline wall s | current wall s | baseline CPU s | current CPU s | baseline / current (CPU) | baseline peak MB | current peak MB | current sweeps/s | current windows/s | results |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
    for name in G20c2L500 G40c4L1000 G100c4L2000; do
        count=$results/count-$name.txt
        sweeps=$(value "$count" sweeps)
        windows=$(value "$count" windows)
        bWall=$(wallOf "$results/whole-baseline-$name.time")
        cWall=$(wallOf "$results/whole-current-$name.time")
        bCpu=$(cpuOf "$results/whole-baseline-$name.time")
        cCpu=$(cpuOf "$results/whole-current-$name.time")
        bPeak=$(peakOf "$results/whole-baseline-$name.time")
        cPeak=$(peakOf "$results/whole-current-$name.time")
        [ "$(exitOf "$results/whole-baseline-$name.time")" = 0 ] || { bWall=; bCpu=; }
        [ "$(exitOf "$results/whole-current-$name.time")" = 0 ] || { cWall=; cCpu=; }
        # Same bytes from both builds; and searchCount's walk wrote what gestrel wrote.
        check=
        if [ -n "$bWall" ]; then
            check="$(sameFiles "$work/whole-baseline-$name/${stem}_MotifFound.txt" \
                "$work/whole-current-$name/${stem}_MotifFound.txt") to baseline"
        fi
        walk=$(sameFiles "$work/count-$name/${stem}_Temp.txt" "$work/whole-current-$name/${stem}_Temp.txt")
        [ "$walk" = identical ] || { sweeps="$sweeps?"; check="${check:+$check, }sweep count unverified ($walk)"; }
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "${sweeps:--}" \
            "$(calc '%.1f' a "$bWall")" "$(calc '%.1f' a "$cWall")" \
            "$(calc '%.1f' a "$bCpu")" "$(calc '%.1f' a "$cCpu")" \
            "$(calc '%.1f' 'a / b' "$bCpu" "$cCpu")" \
            "$(calc '%.1f' 'a / 1024' "$bPeak")" "$(calc '%.1f' 'a / 1024' "$cPeak")" \
            "$(calc '%.1f' 'a / b' "${sweeps%\?}" "$cCpu")" "$(calc '%.3g' 'a / b' "$windows" "$cCpu")" \
            "${check:-current only}"
    done
    echo
    echo "Screening share of the current whole runs' sweeps (from searchCount):"
    for name in G20c2L500 G40c4L1000 G100c4L2000; do
        count=$results/count-$name.txt
        printf -- '- %s: %s seeds screened (%s kept), %s refined; screening took %s of the search time.\n' \
            "$name" "$(value "$count" screened)" "$(value "$count" kept)" "$(value "$count" chosen)" \
            "$(calc '%.0f%%' '100 * a / (a + b)' "$(value "$count" screening_s)" "$(value "$count" refinement_s)")"
    done
    echo
    echo "### Sweeps from the starting state of the first screened seed"
    echo
    echo "| dataset | sweeps timed | baseline CPU s/sweep | current CPU s/sweep | baseline / current | current windows/s | floor CPU s/sweep | current / floor | same states |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---|"
    for entry in "${datasets[@]}"; do
        read -r name _ <<<"$entry"
        b=$results/sweep-baseline-$name.txt
        c=$results/sweep-current-$name.txt
        same=-
        if [ -f "$b" ] && [ -f "$c" ]; then
            [ "$(grep '^state_hashes' "$b")" = "$(grep '^state_hashes' "$c")" ] && same=yes || same=NO
        fi
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$(value "$c" sweeps)" \
            "$(calc '%.4g' a "$(value "$b" sweep_s)")" "$(calc '%.4g' a "$(value "$c" sweep_s)")" \
            "$(calc '%.1f' 'a / b' "$(value "$b" sweep_s)" "$(value "$c" sweep_s)")" \
            "$(calc '%.3g' a "$(value "$c" windows_per_s)")" "$(calc '%.4g' a "$(value "$c" floor_s)")" \
            "$(calc '%.2f' 'a / b' "$(value "$c" sweep_s)" "$(value "$c" floor_s)")" "$same"
    done
    echo
    echo "### Cost per gene and sweep (c=4, L=2000)"
    echo
    echo "| genes | baseline CPU µs per gene-sweep | current CPU µs per gene-sweep | baseline / current |"
    echo "|---:|---:|---:|---:|"
    for genes in 50 100 200 400; do
        b=$results/sweep-baseline-G${genes}c4L2000.txt
        c=$results/sweep-current-G${genes}c4L2000.txt
        printf '| %s | %s | %s | %s |\n' "$genes" "$(calc '%.1f' a "$(value "$b" gene_sweep_us)")" \
            "$(calc '%.1f' a "$(value "$c" gene_sweep_us)")" \
            "$(calc '%.1f' 'a / b' "$(value "$b" gene_sweep_us)" "$(value "$c" gene_sweep_us)")"
    done
    echo
    echo "### Starting state and hexamer ranking"
    echo
    echo "| dataset | baseline start CPU s | current start CPU s | baseline / current | baseline ranking CPU s | current ranking CPU s | baseline / current |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    for entry in "${datasets[@]}"; do
        read -r name _ <<<"$entry"
        b=$results/sweep-baseline-$name.txt
        c=$results/sweep-current-$name.txt
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" \
            "$(calc '%.4g' a "$(value "$b" start_s)")" "$(calc '%.4g' a "$(value "$c" start_s)")" \
            "$(calc '%.1f' 'a / b' "$(value "$b" start_s)" "$(value "$c" start_s)")" \
            "$(calc '%.4g' a "$(value "$b" rank_s)")" "$(calc '%.4g' a "$(value "$c" rank_s)")" \
            "$(calc '%.1f' 'a / b' "$(value "$b" rank_s)" "$(value "$c" rank_s)")"
    done
    if [ -f "$results/modelBench.txt" ]; then
        echo
        echo "### Model steps, current tree (modelBench, G100c4L2000)"
        echo
        echo '```'
        grep -E '^(Benchmark|-{10}|[a-zA-Z]+(/[0-9]+)? )' "$results/modelBench.txt" || cat "$results/modelBench.txt"
        echo '```'
    fi
    if [ -f "$results/failures.txt" ]; then
        echo
        echo "Failed measurements (see build-bench/results/):"
        sed 's/^/- /' "$results/failures.txt"
    fi
} >"$report"
cat "$report"
log "report written to ${report#"$repo"/}"
exit
}
