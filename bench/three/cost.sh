#!/usr/bin/env bash
# gestrel-discover's default preset against glam2's defaults (glam2-sp0), side by side:
# the same families, one run after the other on the same processors, wall time of each
# whole command (GNU time).
#
#   taskset -c CPUS bench/three/cost.sh --build DIR [--threads 3,1] [--out FILE] FAMILYDIR...
#
#   --build    a Release build of gestrel (its tools/discover/gestrel-discover is run)
#   --threads  the --threads values gestrel-discover is run with, one run each (default
#              the number of processors this process may use, then 1)
#   --method   the gestrel method script in bench/three/methods/ (default gestrel-discover)
#   --out      the table (default cost.tsv in the current folder); runs go to FILE.runs/
#
# Writes one row per family: its source, glam2's wall time, gestrel-discover's at each
# thread count and the ratio to glam2's; then per source the median ratio and the range.
# The runs are kept (FILE.runs/FAMILY/METHOD), so gestrel-discover's outputs at two thread
# counts can be compared (they must be the same but for the timing lines).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build= threads= out=cost.tsv method=gestrel-discover
while [ $# -gt 0 ]; do
    case "$1" in
    --build | --threads | --out | --method)
        [ $# -ge 2 ] || { echo "cost.sh: $1 needs a value" >&2; exit 2; }
        case "$1" in
        --build) build=$2 ;;
        --threads) threads=$2 ;;
        --out) out=$2 ;;
        --method) method=$2 ;;
        esac
        shift 2 ;;
    -*) echo "cost.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ -n "$build" ] || { echo "cost.sh: give --build DIR" >&2; exit 2; }
[ $# -gt 0 ] || { echo "cost.sh: give one or more family folders" >&2; exit 2; }
build=$(cd "$build" && pwd)
[ -n "$threads" ] || threads=$(nproc),1
IFS=, read -r -a threadList <<< "$threads"
runs=$out.runs
mkdir -p "$runs"

# One timed run: METHOD-LABEL FAMILYDIR SCRIPT [ENV...]; prints the wall seconds.
timed() {
    local label=$1 setdir=$2 script=$3
    shift 3
    local dir=$runs/$(basename "$setdir")/$label
    rm -rf "$dir"
    mkdir -p "$dir"
    env "$@" DISCBENCH_BUILD="$build" /usr/bin/time -f '%e %U %S' -o "$dir/time.txt" \
        "$here/methods/$script.sh" "$setdir" "$dir/out" > "$dir/log.txt" 2>&1 ||
        { echo "cost.sh: $label on $setdir failed, see $dir/log.txt" >&2; exit 1; }
    cut -d' ' -f1 "$dir/time.txt"
}

{
    printf 'family\tsource\tglam2_s'
    for t in "${threadList[@]}"; do printf '\tdiscover_t%s_s\tratio_t%s' "$t" "$t"; done
    printf '\n'
} > "$out"
for setdir in "$@"; do
    setdir=$(cd "$setdir" && pwd)
    source=$(awk -F'\t' '$1 == "source" {print $2}' "$setdir/set.tsv")
    glam2=$(timed glam2-sp0 "$setdir" glam2-sp0)
    row="$(basename "$setdir")\t$source\t$glam2"
    for t in "${threadList[@]}"; do
        wall=$(timed "$method-t$t" "$setdir" "$method" THREE_THREADS="$t")
        row+="\t$wall\t$(awk -v a="$wall" -v b="$glam2" 'BEGIN {printf "%.2f", a / b}')"
    done
    printf "$row\n" >> "$out"
    printf "$row\n" >&2
done

# Per source: the median ratio and the range, at each thread count.
python3 - "$out" << 'EOF'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
columns = [c for c in rows[0] if c.startswith("ratio_")]
for source in sorted({r["source"] for r in rows}) + ["all"]:
    mine = [r for r in rows if source in ("all", r["source"])]
    parts = []
    for c in columns:
        values = [float(r[c]) for r in mine]
        parts.append("%s median %.2f (%.2f to %.2f, at most 1 on %d/%d)" % (
            c[6:], statistics.median(values), min(values), max(values),
            sum(v <= 1 for v in values), len(values)))
    print("%s (%d families): %s" % (source, len(mine), "; ".join(parts)))
EOF
