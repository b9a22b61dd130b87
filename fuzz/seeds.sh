#!/bin/bash
# seeds.sh TARGET OUTDIR [REPLAY]: writes a seed input for TARGET (setup, seqReader or
# summary) from every case folder of tests/conformance/ and tests/locked/ into OUTDIR
# (emptied first), in the target's input layout; with REPLAY, then runs that replay
# binary over them.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET OUTDIR [REPLAY]" >&2
    exit 2
fi
target=$1
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
mkdir -p "$out"

byte() { printf "\\$(printf %03o "$1")"; }

for dir in "$root"/tests/conformance/*/ "$root"/tests/locked/*/; do
    dir=${dir%/}
    [ -f "$dir/control.txt" ] || continue
    name=$(basename "$dir")
    # The ten control values, whatever their layout.
    mapfile -t rows < <(tr -s ' \t\r\n' '\n\n\n\n' < "$dir/control.txt" | sed '/^$/d')
    [ ${#rows[@]} -ge 3 ] || continue
    seq="$dir/${rows[0]}${rows[1]}"
    params="$dir/${rows[0]}${rows[2]}"
    species=${rows[4]:-2}
    case "$species" in 2 | 3 | 4) ;; *) species=2 ;; esac
    case "$target" in
    setup)
        {
            cat "$dir/control.txt"
            printf '\n%%%%\n'
            [ -f "$params" ] && cat "$params"
            printf '\n%%%%\n'
            [ -f "$seq" ] && cat "$seq"
        } > "$out/$name"
        ;;
    seqReader)
        [ -f "$seq" ] || continue
        limit=$(( ${rows[3]:-0} + 1 ))
        [ "$limit" -ge 0 ] && [ "$limit" -lt 40 ] || limit=40
        fromSequences=0
        [ "${rows[9]:-0}" = 1 ] && fromSequences=1
        { byte $(( limit * 6 + fromSequences * 3 + species - 2 )); cat "$seq"; } > "$out/$name"
        ;;
    summary)
        temps=("$dir"/expected/files/*_Temp.txt)
        temp=${temps[0]}
        [ -s "$temp" ] || continue
        records=$(grep -c '^>motif' "$temp" || true)
        # Gene lines of the first record: after the header, the consensus line and
        # one line per motif position.
        genes=$(awk 'NR == 1 { width = $3; next }
                     /^>motif/ { exit }
                     NR > 2 + width { genes++ }
                     END { print genes + 0 }' "$temp")
        [ "$genes" -lt 32 ] || continue
        { byte $(( genes + 32 * (species - 2) )); byte $(( records % 64 )); cat "$temp"; } \
            > "$out/$name"
        ;;
    *)
        echo "unknown target $target" >&2
        exit 2
        ;;
    esac
done
echo "$(ls "$out" | wc -l) seeds for $target in $out"
if [ $# -ge 3 ]; then
    "$3" "$out"
fi
