#!/usr/bin/env bash
# The three-source discovery benchmark: the own generator, a second one (bench/second) and
# real yeast promoters, each split once into tuning and test families (bench/README.md,
# "Three sources", says the split and how to read the tables).
#
#   bench/three/run.sh --part tuning|test|both [--quick] [--sources own,second,real]
#                      [--kinds motif,null] [--methods M1,M2,...] [--peers]
#                      [--build DIR] [--label NAME] [--jobs N] [--threads N] [--table]
#                      [--again]
#
#   --part     which families (test families are for reporting only, never for choosing)
#   --quick    a small tuning subset (bench/three/quick.txt; gestrel-discover only unless
#              --methods says otherwise): minutes on 4 cores
#   --sources  own, second, real (default all three)
#   --kinds    motif (planted motifs, factor sets), null (no shared motif), default both
#   --methods  scripts in bench/three/methods/ less .sh (default gestrel-discover and
#              gestrel-discover-quick; with --peers the peers' modes too)
#   --peers    add the peer modes (glam2, elph) to the methods, on families with a motif
#   --build    an existing build folder to use as is (else this checkout is built into
#              build-three/build/LABEL)
#   --label    the name the gestrel runs and results are kept under (default: the
#              checkout's short commit, with -dirty when it has changes)
#   --jobs N   runs side by side (default 4)
#   --threads N  threads of each gestrel-discover run (default 1)
#   --table    only score and write the tables from the runs already there
#   --again    run again the runs that finished before under this label (else kept)
#
# Output: build-three/ in the repository (never in git): fam/PART/FAMILY (the families),
# work/LABEL/FAMILY/METHOD (gestrel runs) and work/peers/FAMILY/METHOD (peer runs: they do
# not depend on the build), results/LABEL/PART.tsv and PART.md (one row per run there is
# of the families asked for, whatever the methods asked for; the tables).

# One block, read before it starts, so that editing this file while it runs is harmless.
{
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$repo/build-three
peerMethods=glam2-sp0,glam2-pooled-q1-nogap,glam2-member,glam2-member-w20,elph8-sp0,elph8-sp0-both-mask-v
gestrelMethods=gestrel-discover,gestrel-discover-quick

# Internal: one run (FAMILYDIR METHOD RUNDIR BUILD), called through xargs below.
if [ "${1:-}" = --one ]; then
    setdir=$2 method=$3 dir=$4 build=$5
    rm -rf "$dir"
    mkdir -p "$dir"
    status=0
    DISCBENCH_BUILD=$build /usr/bin/time -f '%e %U %S' -o "$dir/time.txt" \
        "$here/methods/$method.sh" "$setdir" "$dir/out" > "$dir/log.txt" 2>&1 || status=$?
    echo "$status" > "$dir/status.txt"
    if [ "$status" = 0 ]; then
        if [ -f "$setdir/truth.tsv" ]; then
            "$build/bench/discovery/discbench-score" "$setdir/truth.tsv" "$dir/out" \
                > "$dir/score.txt" 2>> "$dir/log.txt" || true
        else
            /usr/bin/python3 "$here/score_real.py" score "$setdir" "$dir/out" \
                > "$dir/score.txt" 2>> "$dir/log.txt" || true
        fi
    fi
    printf '[%s] %s %s: exit %s, %s s\n' "$(date +%H:%M:%S)" "$(basename "$setdir")" "$method" \
        "$status" "$(cut -d' ' -f1 "$dir/time.txt" 2>/dev/null)" >&2
    exit 0
fi

part= quick=0 sources=own,second,real kinds=motif,null methods= peers=0 build= label=
jobs=4 threads=1 tableOnly=0 again=0
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --peers) peers=1 ;;
    --table) tableOnly=1 ;;
    --again) again=1 ;;
    --part | --sources | --kinds | --methods | --build | --label | --jobs | --threads)
        [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
        case "$1" in
        --part) part=$2 ;;
        --sources) sources=$2 ;;
        --kinds) kinds=$2 ;;
        --methods) methods=$2 ;;
        --build) build=$(cd "$2" && pwd) ;;
        --label) label=$2 ;;
        --jobs) jobs=$2 ;;
        --threads) threads=$2 ;;
        esac
        shift
        ;;
    -h | --help)
        awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
        exit 0
        ;;
    *) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
case "$part" in
tuning | test) parts=("$part") ;;
both) parts=(tuning test) ;;
*) echo "run.sh: --part tuning, test or both is needed" >&2; exit 2 ;;
esac
if [ "$quick" = 1 ] && [ "$part" != tuning ]; then
    echo "run.sh: --quick is a tuning subset; use it with --part tuning" >&2
    exit 2
fi
[ -n "$methods" ] || methods=$([ "$quick" = 1 ] && echo gestrel-discover || echo "$gestrelMethods")
[ "$peers" = 1 ] && methods=$methods,$peerMethods
IFS=, read -r -a methodList <<< "$methods"
for method in "${methodList[@]}"; do
    [ -x "$here/methods/$method.sh" ] || { echo "run.sh: no method $method" >&2; exit 2; }
done
if [ -z "$label" ]; then
    label=$(git -C "$repo" rev-parse --short HEAD)
    [ -z "$(git -C "$repo" status --porcelain -- src tools)" ] || label=$label-dirty
fi
log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

if [ -z "$build" ]; then
    build=$out/build/$label
    if [ "$tableOnly" = 0 ]; then
        log "building into $build"
        mkdir -p "$build"
        cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build/cmake.log"
        cmake --build "$build" -j"$((jobs < 4 ? jobs : 4))" --target gestrel gestrel-discover discbench-generate \
            discbench-score >> "$build/cmake.log"
    fi
fi
for peer in glam2 elph; do
    command -v "$peer" > /dev/null || log "no $peer on PATH (Debian: apt-get install $peer)"
done
/usr/bin/python3 -c 'import Bio.motifs' 2> /dev/null ||
    log "no Biopython for /usr/bin/python3 (Debian: apt-get install python3-biopython)"

# The families (made once; they depend on nothing but the repository's files).
for p in "${parts[@]}"; do
    if [ ! -f "$out/fam/$p/.done" ]; then
        log "making the $p families"
        mkdir -p "$out/fam/$p"
        for source in own second real; do
            python3 "$here/families.py" make "$source" "$p" "$out/fam/$p" "$build"
        done
        touch "$out/fam/$p/.done"
    fi
done

# Which families: every one of the part, of the sources and kinds asked for.
selected() {
    local p=$1 dir name source kind
    for dir in "$out/fam/$p"/*/; do
        dir=${dir%/}
        name=$(basename "$dir")
        case "$name" in _*) continue ;; esac
        if [ "$quick" = 1 ] && ! grep -qx "$name" "$here/quick.txt"; then continue; fi
        source=$(awk -F'\t' '$1 == "source" {print $2}' "$dir/set.tsv")
        kind=$(awk -F'\t' '$1 == "kind" {print $2}' "$dir/set.tsv")
        [[ ",$sources," == *",$source,"* ]] || continue
        [[ ",$kinds," == *",$kind,"* ]] || continue
        echo "$dir"
    done
}
runDir() { # FAMILYDIR METHOD
    case "$2" in
    gestrel*) echo "$out/work/$label/$(basename "$1")/$2" ;;
    *) echo "$out/work/peers/$(basename "$1")/$2" ;;
    esac
}

if [ "$tableOnly" = 0 ]; then
    mkdir -p "$out"
    jobsFile=$(mktemp "$out/jobs.XXXXXX")
    for p in "${parts[@]}"; do
        while read -r dir; do
            kind=$(awk -F'\t' '$1 == "kind" {print $2}' "$dir/set.tsv")
            size=$(cat "$dir"/sp*.fa | wc -c)
            for method in "${methodList[@]}"; do
                # peers give no E-values: nothing to measure on a null family
                [ "$kind" = null ] && [[ "$method" != gestrel* ]] && continue
                rd=$(runDir "$dir" "$method")
                # keep a finished run (a peer's does not depend on the build) unless --again
                [ "$again" = 0 ] && [ "$(cat "$rd/status.txt" 2> /dev/null)" = 0 ] && continue
                # gestrel's runs first, then the peers'; the largest families first
                echo "$([[ "$method" == gestrel* ]] && echo 0 || echo 1) $size $dir $method $rd $build" \
                    >> "$jobsFile"
            done
        done < <(selected "$p")
    done
    log "$(wc -l < "$jobsFile") runs, $jobs at a time, gestrel-discover with $threads thread(s), label $label"
    start=$(date +%s)
    export THREE_THREADS=$threads
    sort -k1,1n -k2,2nr "$jobsFile" | cut -d' ' -f3- | xargs -P "$jobs" -L 1 bash "$here/run.sh" --one
    rm -f "$jobsFile"
    log "all runs done in $(($(date +%s) - start)) s"
fi

# One row per family and method run, then the tables.
mkdir -p "$out/results/$label"
for p in "${parts[@]}"; do
    suffix=
    [ "$quick" = 1 ] && suffix=-quick
    tsv=$out/results/$label/$p$suffix.tsv
    {
        printf 'family\tsource\tkind\tmotif_kind\tmethod\tscore\twall_s\tcpu_s\tstatus\tpresence\tdiagnosis\n'
        while read -r dir; do
            name=$(basename "$dir")
            source=$(awk -F'\t' '$1 == "source" {print $2}' "$dir/set.tsv")
            kind=$(awk -F'\t' '$1 == "kind" {print $2}' "$dir/set.tsv")
            mkind=$(awk -F'\t' '$1 == "motif_kind" {print $2}' "$dir/set.tsv")
            presence=na
            if [ "$source" = real ] && [ "$kind" = motif ]; then
                [ -s "$dir/presence.txt" ] ||
                    /usr/bin/python3 "$here/score_real.py" presence "$dir" > "$dir/presence.txt"
                presence=$(tr '\t' ' ' < "$dir/presence.txt")
            fi
            # every run there is of this family: this label's and the peers'
            for rd in "$out/work/$label/$name"/*/ "$out/work/peers/$name"/*/; do
                rd=${rd%/}
                [ -d "$rd" ] || continue
                method=$(basename "$rd")
                status=$(cat "$rd/status.txt" 2> /dev/null || echo missing)
                read -r wall user system < "$rd/time.txt" 2> /dev/null || wall=na user=0 system=0
                cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {printf "%.1f", u + s}')
                score=$(tr '\t' ' ' < "$rd/score.txt" 2> /dev/null || true)
                diagnosis=-
                if [[ "$method" == gestrel* ]] && [ "$kind" = motif ] && [ "$status" = 0 ]; then
                    [ -s "$rd/diagnosis.txt" ] || /usr/bin/python3 "$here/diagnose.py" "$dir" \
                        "$rd/out" > "$rd/diagnosis.txt" 2>> "$rd/log.txt" || true
                    diagnosis=$(cut -f2- "$rd/diagnosis.txt" | tr '\t' ' ')
                fi
                printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$source" "$kind" \
                    "$mkind" "$method" "${score:-na}" "$wall" "$cpu" "$status" "$presence" \
                    "${diagnosis:--}"
            done
        done < <(selected "$p")
    } > "$tsv"
    python3 "$here/table.py" "$tsv" "$out/results" "$label" "$p" > "${tsv%.tsv}.md"
    log "wrote $tsv and ${tsv%.tsv}.md"
    cat "${tsv%.tsv}.md"
done
exit 0
}
