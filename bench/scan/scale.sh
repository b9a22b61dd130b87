#!/usr/bin/env bash
# gestrel-scan's memory whatever the hits: the ten yeast matrices on 1,000 million
# bases of synthetic sequence (bench/scan/makeFasta.cpp) at p <= 1e-4, 1e-3 and 1e-2
# (table and BED), and at p = 1 (every window a hit) on 10 million. The output is
# counted, not kept. Reports wall and processor seconds, peak memory (GNU time) and the
# bytes printed. Hits beyond --memory go to temporary files in TMPDIR (else /tmp):
# p <= 1e-2 on 1 Gb needs about 8 GB there, p = 1 on 10 Mb about 7 GB.
#
#   bench/scan/scale.sh [THREADS]     (default 4; about 10 minutes)
#
# Everything goes to build-bench/scan/; the report is build-bench/scan/scale.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
threads=${1:-4}
root=build-bench/scan
mkdir -p "$root"
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)

cmake -S . -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" -j4 --target gestrel-scan scanBenchFasta >/dev/null
scan=$root/build/tools/scan/gestrel-scan
motifs=bench/scan/yeast10.meme
[ -s "$root/genome1000.fa" ] || "$root/build/bench/scanBenchFasta" 1000 >"$root/genome1000.fa"
[ -s "$root/genome10.fa" ] || "$root/build/bench/scanBenchFasta" 10 >"$root/genome10.fa"

# One measurement: name, wall s, processor s, peak MB, bytes printed.
measure() {
    local name=$1
    shift
    local bytes
    bytes=$( (/usr/bin/time -o "$root/$name.time" -f "%e %U %S %M" "$@" | wc -c) 2>"$root/$name.err")
    awk -v name="$name" -v bytes="$bytes" '{ printf "%s %.1f %.1f %.1f %s\n", name, $1, $2 + $3, $4 / 1024, bytes }' \
        "$root/$name.time"
}

{
    measure p1e-4 "$scan" --threads "$threads" $motifs "$root/genome1000.fa"
    measure p1e-3 "$scan" --threads "$threads" --pvalue 1e-3 $motifs "$root/genome1000.fa"
    measure p1e-2 "$scan" --threads "$threads" --pvalue 1e-2 $motifs "$root/genome1000.fa"
    measure p1e-2bed "$scan" --threads "$threads" --bed --pvalue 1e-2 $motifs "$root/genome1000.fa"
    measure p1small "$scan" --threads "$threads" --pvalue 1 $motifs "$root/genome10.fa"
} >"$root/scale.txt"

awk -v threads="$threads" -v load="$loadBefore" '
{ wall[$1] = $2; cpu[$1] = $3; peak[$1] = $4; bytes[$1] = $5 }
END {
    printf "## gestrel-scan, 10 yeast matrices, %d threads: memory whatever the hits\n\n", threads
    printf "| sequence, threshold | wall s | processor s | peak memory MB | output GB |\n|---|---|---|---|---|\n"
    printf "| 1000 Mb, p <= 1e-4 | %.1f | %.1f | %.1f | %.2f |\n", wall["p1e-4"], cpu["p1e-4"], peak["p1e-4"], bytes["p1e-4"] / 1e9
    printf "| 1000 Mb, p <= 1e-3 | %.1f | %.1f | %.1f | %.2f |\n", wall["p1e-3"], cpu["p1e-3"], peak["p1e-3"], bytes["p1e-3"] / 1e9
    printf "| 1000 Mb, p <= 1e-2 | %.1f | %.1f | %.1f | %.2f |\n", wall["p1e-2"], cpu["p1e-2"], peak["p1e-2"], bytes["p1e-2"] / 1e9
    printf "| 1000 Mb, p <= 1e-2, --bed | %.1f | %.1f | %.1f | %.2f |\n", wall["p1e-2bed"], cpu["p1e-2bed"], peak["p1e-2bed"], bytes["p1e-2bed"] / 1e9
    printf "| 10 Mb, p = 1 (every window) | %.1f | %.1f | %.1f | %.2f |\n\n", wall["p1small"], cpu["p1small"], peak["p1small"], bytes["p1small"] / 1e9
    printf "Load average before the run: %s\n", load
}' "$root/scale.txt" | tee "$root/scale.md"
