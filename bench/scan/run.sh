#!/usr/bin/env bash
# The scan benchmark: gestrel-scan's fast scan against its plain scan (--naive, every
# window scored in full) on 100 million bases with 10 yeast motifs, both strands, one
# thread each. Checks that both (and the fast scan on 4 threads) print the same bytes
# and reports time and peak memory of each, and the peak memory of the fast scan on a
# tenth of the sequence (memory must not follow the file).
#
#   bench/scan/run.sh [MEGABASES]     (default 100; about 1 minute in all)
#
# Everything goes to build-bench/scan/ in the repository; the report is
# build-bench/scan/report.md. Needs CMake, g++ and GNU time at /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/../.."
megabases=${1:-100}
root=build-bench/scan
mkdir -p "$root"
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)

cmake -S . -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target gestrel-scan scanBenchFasta >/dev/null
scan=$root/build/tools/scan/gestrel-scan
motifs=bench/scan/yeast10.meme

genome=$root/genome${megabases}.fa
tenth=$root/genome$((megabases / 10)).fa
[ -s "$genome" ] || "$root/build/bench/scanBenchFasta" "$megabases" >"$genome"
[ -s "$tenth" ] || "$root/build/bench/scanBenchFasta" $((megabases / 10)) >"$tenth"

# One measurement: seconds of processor time (user + system), wall seconds, peak KB.
measure() {
    local name=$1
    shift
    /usr/bin/time -o "$root/$name.time" -f "%U %S %e %M" "$@" >"$root/$name.tsv"
    awk -v name="$name" '{ printf "%s %.2f %.2f %d\n", name, $1 + $2, $3, $4 }' "$root/$name.time"
}

{
    measure fast "$scan" --threads 1 "$motifs" "$genome"
    measure naive "$scan" --threads 1 --naive "$motifs" "$genome"
    measure fastTenth "$scan" --threads 1 "$motifs" "$tenth"
    # Almost no hits: what is left is the memory of the scan itself.
    measure rareWhole "$scan" --threads 1 --pvalue 1e-9 "$motifs" "$genome"
    measure rareTenth "$scan" --threads 1 --pvalue 1e-9 "$motifs" "$tenth"
    measure fastThreads "$scan" --threads 4 "$motifs" "$genome"
} >"$root/figures.txt"

if cmp -s "$root/fast.tsv" "$root/naive.tsv" && cmp -s "$root/fast.tsv" "$root/fastThreads.tsv"; then
    same=yes
else
    same=NO
fi
hits=$(($(wc -l <"$root/fast.tsv") - 1))
rareHits=$(($(wc -l <"$root/rareWhole.tsv") - 1))
bases=$(grep -v '^>' "$genome" | tr -d '\n' | wc -c)

awk -v same="$same" -v hits="$hits" -v rareHits="$rareHits" -v bases="$bases" -v megabases="$megabases" \
    -v load="$loadBefore" '
{ cpu[$1] = $2; wall[$1] = $3; peak[$1] = $4 }
END {
    printf "## gestrel-scan, %d Mb, 10 motifs, both strands\n\n", megabases
    printf "%d bases (N included), %d hits at p <= 1e-4; identical output of all three (fast, plain, fast on 4 threads): %s\n\n", bases, hits, same
    printf "| scan | processor s | wall s | peak memory MB |\n|---|---|---|---|\n"
    printf "| fast (word table, early abandon) | %.2f | %.2f | %.1f |\n", cpu["fast"], wall["fast"], peak["fast"] / 1024
    printf "| plain (--naive) | %.2f | %.2f | %.1f |\n", cpu["naive"], wall["naive"], peak["naive"] / 1024
    printf "| fast, a tenth of the sequence | %.2f | %.2f | %.1f |\n", cpu["fastTenth"], wall["fastTenth"], peak["fastTenth"] / 1024
    printf "| fast, p <= 1e-9 (%d hits) | %.2f | %.2f | %.1f |\n", rareHits, cpu["rareWhole"], wall["rareWhole"], peak["rareWhole"] / 1024
    printf "| fast, p <= 1e-9, a tenth | %.2f | %.2f | %.1f |\n", cpu["rareTenth"], wall["rareTenth"], peak["rareTenth"] / 1024
    printf "| fast, 4 threads | %.2f | %.2f | %.1f |\n\n", cpu["fastThreads"], wall["fastThreads"], peak["fastThreads"] / 1024
    printf "speed ratio plain / fast: %.1f; load average before the run: %s\n", cpu["naive"] / cpu["fast"], load
}' "$root/figures.txt" | tee "$root/report.md"
[ "$same" = yes ]
