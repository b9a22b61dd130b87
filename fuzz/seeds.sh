#!/bin/bash
# seeds.sh TARGET OUTDIR [REPLAY]: writes a seed input for TARGET (setup, seqReader or
# summary) from every case folder of tests/conformance/ and tests/locked/ into OUTDIR
# (emptied first), in the target's input layout; for the companions' readers (fasta,
# map, exportResults, motifFile) from those cases, the benchmark's FASTA files and a few written
# here. With REPLAY, then runs that replay binary over them.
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

# The companions' readers: seeds of their own, then the same closing lines as below.
finish() {
    echo "$(ls "$out" | wc -l) seeds for $target in $out"
    if [ -n "${1:-}" ]; then
        "$1" "$out"
    fi
    exit 0
}
case "$target" in
fasta)
    fa=">g1 first gene\nACGTACGTNNacgt\nTTGCA\n>g2\nGGGCCC\n"
    { byte 0; printf "$fa"; } > "$out/plain"
    { byte 1; printf '\357\273\277'; printf "$fa"; } > "$out/byte-order-mark"
    { byte 1; printf "$fa" | sed 's/$/\r/'; } > "$out/crlf"
    { byte 2; printf ">a\nAC-GT..A\n>b\n--ACGT\n"; } > "$out/aligned"
    { byte 3; printf "$fa" | gzip -c; } > "$out/gzip"
    for set in "$root"/bench/discovery/sets/*/; do
        [ -f "$set/sp0.fa" ] || continue
        { byte 1; head -c 4000 "$set/sp0.fa"; } > "$out/$(basename "$set")"
    done
    for dir in "$root"/tests/conformance/*/; do
        [ -f "$dir/genes.fa" ] || continue
        { byte 0; cat "$dir/genes.fa"; } > "$out/$(basename "$dir")"
    done
    finish "${3:-}"
    ;;
map)
    { byte 0; printf "# species 0 and 1\ng1 YAL001C\ng2\tYAL002W\n\ng3 YAL003W\n"; } > "$out/two"
    { byte 1; printf "a b c\r\nd e f\r\n"; } > "$out/three-crlf"
    { byte 2; printf "g1 g1 g1 g1\ng2 g2 g2 g2\n"; } > "$out/four"
    finish "${3:-}"
    ;;
motifFile)
    printf 'MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\nBackground letter frequencies\nA 0.3 C 0.2 G 0.2 T 0.3\n\nMOTIF m1 name\nletter-probability matrix: alength= 4 w= 2 nsites= 3 E= 0\n 1 0 0 0\n 0.25 0.25 0.25 0.25\nURL http://x\n' > "$out/meme"
    printf '>MA0001.1 AG\nA [ 3 0 ]\nC [ 1 0 ]\nG [ 0 4 ]\nT [ 0 0 ]\n>MA0002.1 X\n3 0\n1 0\n0 4\n0 0\n' > "$out/jaspar"
    printf '>cb\n3 1 0 0\n0 0 4 0\n0 0 4 0\n0 0 4 0\n0 0 4 0\n' > "$out/cluster-buster"
    printf 'VV  T\nXX\n//\nAC  M1\nID  V$A_01\nNA  A\nP0 A C G T\n01 0 0 0 0\n02 1.5 2 0 0 S\nXX\n//\n' > "$out/transfac"
    printf 'ALPHABET= ACGT\n0\t1\t0\t0\n0.25\t0.25\t0.5\t0\n' > "$out/alphabet-rows"
    for file in "$root"/data/known/*.meme; do
        head -c 6000 "$file" > "$out/$(basename "$file")"
    done
    finish "${3:-}"
    ;;
exportResults)
    for dir in "$root"/tests/conformance/*/ "$root"/tests/locked/*/; do
        for file in "$dir"expected/files/*.txt; do
            [ -s "$file" ] || continue
            cp "$file" "$out/$(basename "$dir")_$(basename "$file")"
        done
    done
    finish "${3:-}"
    ;;
esac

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
