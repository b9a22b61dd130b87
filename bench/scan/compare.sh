#!/usr/bin/env bash
# Byte-for-byte comparison of two gestrel-scan binaries (an older build and this one) on
# several inputs, thresholds and options: synthetic sequence, a real yeast genome,
# upstream regions of three species (one file, several files, --orthologs), standard
# input, and spilling to temporary files. Prints one line per case and fails unless
# every case prints the same bytes and the same exit status.
#
#   bench/scan/compare.sh OLD_BINARY [NEW_BINARY]
#
# NEW_BINARY defaults to build/tools/scan/gestrel-scan. With several FASTA files the new
# binary adds a last column naming the file, which the comparison takes off first when the
# old binary's header lacks it.
# Works in build-bench/scan-compare/; needs python3 for the upstream regions.
set -uo pipefail
cd "$(dirname "$0")/../.."
export GESTREL_THREADS=${GESTREL_THREADS:-4} # both binaries; --threads cases set their own
old=$(realpath "$1")
new=$(realpath "${2:-build/tools/scan/gestrel-scan}")
root=build-bench/scan-compare
mkdir -p "$root"
yeast=bench/data/yeast-real

# Inputs: 5 Mb synthetic (soft-masked, N runs), the S288C genome, GCN4 upstream regions.
if [ ! -s "$root/synthetic.fa" ]; then
    cmake -S . -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$root/build" -j4 --target scanBenchFasta >/dev/null
    "$root/build/bench/scanBenchFasta" 5 >"$root/synthetic.fa"
fi
genome=$yeast/genomes/S288C.genome.fa.gz
if [ ! -s "$root/upstream/Scer.fa" ]; then
    python3 $yeast/make_upstream.py $yeast/genesets/GCN4.txt "$root/upstream" --maxlen 800 \
        --species Scer=S288C,Spar=CBS432,Sarb=Sarb --genomes $yeast/genomes >/dev/null
fi
up=$root/upstream
ten=bench/scan/yeast10.meme
known=data/known/yeast.meme

failures=0
newOptions="" # options given to the new binary only
# check NAME DROP_LAST_COLUMN ARGS...: runs both binaries with ARGS.
check() {
    local name=$1 drop=$2
    shift 2
    "$old" "$@" >"$root/$name.old" 2>"$root/$name.old.err"
    local oldStatus=$?
    "$new" $newOptions "$@" >"$root/$name.new" 2>"$root/$name.new.err"
    local newStatus=$?
    # Only against a build from before the file column: then the new header has one more.
    if [ "$drop" = drop ] && [ "$(head -1 "$root/$name.new" | awk -F'\t' '{ print NF }')" -gt \
        "$(head -1 "$root/$name.old" | awk -F'\t' '{ print NF }')" ]; then
        awk 'BEGIN { FS = OFS = "\t" } { NF--; print }' "$root/$name.new" >"$root/$name.new.cut"
        mv "$root/$name.new.cut" "$root/$name.new"
    fi
    if [ $oldStatus -eq $newStatus ] && cmp -s "$root/$name.old" "$root/$name.new"; then
        printf 'same     %-28s %9d lines, status %d\n' "$name" "$(wc -l <"$root/$name.old")" $oldStatus
    else
        printf 'DIFFERS  %-28s status %d / %d\n' "$name" $oldStatus $newStatus
        failures=$((failures + 1))
    fi
}
# checkStdin NAME FILE ARGS...: the same with FILE on standard input.
checkStdin() {
    local name=$1 file=$2
    shift 2
    "$old" "$@" <"$file" >"$root/$name.old" 2>/dev/null
    local oldStatus=$?
    "$new" "$@" <"$file" >"$root/$name.new" 2>/dev/null
    local newStatus=$?
    if [ $oldStatus -eq $newStatus ] && cmp -s "$root/$name.old" "$root/$name.new"; then
        printf 'same     %-28s %9d lines, status %d\n' "$name" "$(wc -l <"$root/$name.old")" $oldStatus
    else
        printf 'DIFFERS  %-28s status %d / %d\n' "$name" $oldStatus $newStatus
        failures=$((failures + 1))
    fi
}

s=$root/synthetic.fa
check synthetic-default keep $ten $s
check synthetic-1e-3 keep --pvalue 1e-3 $ten $s
check synthetic-1e-2 keep --pvalue 0.01 $ten $s
check synthetic-bed keep --bed $ten $s
check synthetic-bed-1e-2 keep --bed --pvalue 0.01 $ten $s
check synthetic-minscore keep --min-score 8 --pvalue 1e-3 $ten $s
check synthetic-lowercase keep --skip-lowercase $ten $s
check synthetic-uniform keep --background uniform --pvalue 1e-3 $ten $s
check synthetic-skewed keep --background 0.4,0.1,0.2,0.3 --pvalue 1e-3 $ten $s
check synthetic-fromseq keep --background-from-sequences $ten $s
check synthetic-threads keep --threads 4 --pvalue 1e-3 $ten $s
check synthetic-naive keep --naive --threads 2 $ten $s
check synthetic-pseudocount keep --pseudocount 2 $ten $s
check genome-known keep $known $genome
check genome-known-bed keep --bed $known $genome
check genome-known-1e-3 keep --pvalue 1e-3 --threads 4 $known $genome
check upstream-p1 keep --pvalue 1 $ten $up/Scer.fa
check upstream-p1-bed keep --pvalue 1 --bed $ten $up/Scer.fa
check upstream-known-0.05 keep --pvalue 0.05 $known $up/Spar.fa
check upstream-threefiles drop --pvalue 1e-3 $known $up/Scer.fa $up/Spar.fa $up/Sarb.fa
check upstream-orthologs keep --orthologs $known $up/Scer.fa $up/Spar.fa $up/Sarb.fa
check upstream-orthologs-1e-3 keep --orthologs --pvalue 1e-3 $ten $up/Scer.fa $up/Spar.fa $up/Sarb.fa
checkStdin stdin-upstream $up/Sarb.fa --pvalue 0.01 $ten -
checkStdin stdin-genome $genome --bed $ten -
check error-missing keep $ten $root/no-such-file.fa
if "$new" --help 2>/dev/null | grep -q -- '--memory'; then
    # The new binary with a small hit buffer: hits go through temporary files.
    newOptions="--memory 1"
    check spill-p1 keep --pvalue 1 $ten $up/Scer.fa
    check spill-p1-bed keep --pvalue 1 --bed $ten $up/Scer.fa
    check spill-synthetic-1e-2 keep --pvalue 0.01 $ten $s
    check spill-genome-bed keep --bed --pvalue 1e-3 $known $genome
    newOptions=""
fi

echo "$failures case(s) differ"
[ $failures -eq 0 ]
