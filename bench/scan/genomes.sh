#!/usr/bin/env bash
# gestrel-scan on whole real genomes: the three yeast assemblies of
# bench/data/yeast-real (S. cerevisiae S288C, S. paradoxus CBS432, S. arboricola) with
# the bundled yeast collection (data/known/yeast.meme, 118 matrices), one genome at a
# time and all three in one call; then --orthologs on the upstream regions of every
# S. cerevisiae gene, cut by make_upstream.py, the conserved-site table of a genome.
# Reports wall and processor seconds and peak memory (GNU time) of each.
#
#   bench/scan/genomes.sh [THREADS]     (default 4; a few minutes in all)
#
# Everything goes to build-bench/scan-genomes/; the report is report.md there. Needs
# CMake, g++, Python 3 and GNU time at /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/../.."
threads=${1:-4}
root=build-bench/scan-genomes
yeast=bench/data/yeast-real
known=data/known/yeast.meme
mkdir -p "$root"
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)

cmake -S . -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" -j4 --target gestrel-scan >/dev/null
scan=$root/build/tools/scan/gestrel-scan

# Every S288C gene the annotation names; make_upstream.py keeps those found in all three.
if [ ! -s "$root/upstream/Scer.fa" ]; then
    zcat $yeast/genomes/S288C.gff.gz |
        awk -F'\t' '$3 == "gene" { if (match($9, /Name=[^;]+/)) print substr($9, RSTART + 5, RLENGTH - 5) }' \
            >"$root/allGenes.txt"
    python3 $yeast/make_upstream.py "$root/allGenes.txt" "$root/upstream" --maxlen 800 \
        --species Scer=S288C,Spar=CBS432,Sarb=Sarb --genomes $yeast/genomes >"$root/upstream.log" 2>&1
fi

# One measurement: name, wall s, processor s, peak MB, output lines, then the command.
measure() {
    local name=$1
    shift
    /usr/bin/time -o "$root/$name.time" -f "%e %U %S %M" "$@" >"$root/$name.out" 2>"$root/$name.err"
    local lines
    lines=$(wc -l <"$root/$name.out")
    awk -v name="$name" -v lines="$lines" '{ printf "%s %.2f %.2f %.1f %d\n", name, $1, $2 + $3, $4 / 1024, lines }' \
        "$root/$name.time"
}

{
    for genome in S288C CBS432 Sarb; do
        measure "$genome" "$scan" --threads "$threads" $known $yeast/genomes/$genome.genome.fa.gz
    done
    measure threeGenomes "$scan" --threads "$threads" $known $yeast/genomes/S288C.genome.fa.gz \
        $yeast/genomes/CBS432.genome.fa.gz $yeast/genomes/Sarb.genome.fa.gz
    measure threeGenomes1e-3 "$scan" --threads "$threads" --pvalue 1e-3 $known \
        $yeast/genomes/S288C.genome.fa.gz $yeast/genomes/CBS432.genome.fa.gz \
        $yeast/genomes/Sarb.genome.fa.gz
    measure orthologs "$scan" --threads "$threads" --orthologs $known "$root/upstream/Scer.fa" \
        "$root/upstream/Spar.fa" "$root/upstream/Sarb.fa"
} >"$root/figures.txt"

genes=$(grep -c '^>' "$root/upstream/Scer.fa")
bases=$(for g in S288C CBS432 Sarb; do zcat $yeast/genomes/$g.genome.fa.gz | grep -v '^>' | tr -d '\n' | wc -c; done | paste -sd' ')
conserved=$(awk '$4 == 1' "$root/orthologs.out" | wc -l)
awk -v threads="$threads" -v load="$loadBefore" -v genes="$genes" -v bases="$bases" \
    -v conserved="$conserved" '
{ wall[$1] = $2; cpu[$1] = $3; peak[$1] = $4; lines[$1] = $5 }
END {
    printf "## gestrel-scan on three yeast genomes, 118 yeast matrices, %d threads\n\n", threads
    printf "Bases (S288C CBS432 Sarb): %s. Upstream regions (<= 800 b before the ATG) of %d genes present in all three.\n\n", bases, genes
    printf "| scan | wall s | processor s | peak memory MB | output lines |\n|---|---|---|---|---|\n"
    printf "| S288C, p <= 1e-4 | %.2f | %.2f | %.1f | %d |\n", wall["S288C"], cpu["S288C"], peak["S288C"], lines["S288C"]
    printf "| CBS432, p <= 1e-4 | %.2f | %.2f | %.1f | %d |\n", wall["CBS432"], cpu["CBS432"], peak["CBS432"], lines["CBS432"]
    printf "| Sarb, p <= 1e-4 | %.2f | %.2f | %.1f | %d |\n", wall["Sarb"], cpu["Sarb"], peak["Sarb"], lines["Sarb"]
    printf "| all three in one call, p <= 1e-4 | %.2f | %.2f | %.1f | %d |\n", wall["threeGenomes"], cpu["threeGenomes"], peak["threeGenomes"], lines["threeGenomes"]
    printf "| all three, p <= 1e-3 | %.2f | %.2f | %.1f | %d |\n", wall["threeGenomes1e-3"], cpu["threeGenomes1e-3"], peak["threeGenomes1e-3"], lines["threeGenomes1e-3"]
    printf "| --orthologs, upstream regions of every gene | %.2f | %.2f | %.1f | %d |\n\n", wall["orthologs"], cpu["orthologs"], peak["orthologs"], lines["orthologs"]
    printf "Ortholog table: %d motif-gene rows conserved (a hit in S288C and another species). Load average before the run: %s\n", conserved, load
}' "$root/figures.txt" | tee "$root/report.md"
