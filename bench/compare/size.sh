#!/usr/bin/env bash
# gestrel-compare on large collections: 20 queries (the first 20 vertebrate profiles)
# against collections of 2,000 targets (the size of a JASPAR release) and of 20,000
# targets, both made of the bundled collections repeated; the 2,000 against themselves;
# and one query WIDE columns wide against the yeast collection. Reports processor
# seconds and peak memory of each (about 6 minutes in all).
#
#   bench/compare/size.sh [WIDE [GESTREL_COMPARE]]   (WIDE default 1000; the program
#                                                      default: a Release build in build-bench/compare)
#
# Everything goes to build-bench/compare/ in the repository. Needs CMake, g++ and GNU time
# at /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=build-bench/compare
mkdir -p "$root"
wide=${1:-1000}
if [ $# -ge 2 ]; then
    compare=$2
else
    cmake -S . -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$root/build" -j4 --target gestrel-compare >/dev/null
    compare=$root/build/tools/compare/gestrel-compare
fi
known=data/known

# 20 queries: the first 20 vertebrate profiles, as one MEME file.
awk '/^MOTIF/ { n++ } n <= 20' "$known/jaspar-vertebrates.meme" >"$root/queries20.meme"

# A collection of N targets: the three bundled files (449 motifs) over and over, then
# the first motifs of a last copy, as target files.
targetsOf() {
    local n=$1 files=() copies=$(($1 / 449))
    for ((c = 0; c < copies; ++c)); do
        files+=("$known/yeast.meme" "$known/jaspar-vertebrates.meme" "$known/jaspar-insects.meme")
    done
    local rest=$((n - copies * 449))
    awk -v rest="$rest" '/^MOTIF/ { m++ } m <= rest' "$known/jaspar-vertebrates.meme" \
        >"$root/rest$n.meme"
    [ "$rest" -gt 0 ] && files+=("$root/rest$n.meme")
    echo "${files[@]}"
}

# The 2,000 targets as one query file.
{
    awk '/^MOTIF/ { exit } !/^#/' "$known/yeast.meme"
    for ((c = 0; c < 5; ++c)); do
        for f in yeast jaspar-vertebrates jaspar-insects; do
            awk '/^MOTIF/ { p = 1 } p' "$known/$f.meme"
        done
    done
} | awk '/^MOTIF/ { n++ } n <= 2000' >"$root/queries2000.meme"

# A query WIDE columns wide: the yeast matrices' columns one after another.
awk -v width="$wide" 'BEGIN { print "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n" }
     /^ *[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ *$/ { rows[n++] = $0 }
     END { print "MOTIF wide\nletter-probability matrix: alength= 4 w= " width
           for (i = 0; i < width; ++i) print rows[i % n] }' "$known/yeast.meme" >"$root/wide.meme"

measure() {
    local name=$1
    shift
    /usr/bin/time -o "$root/$name.time" -f "%U %S %e %M" "$@" >"$root/$name.tsv"
    awk -v name="$name" -v rows="$(($(wc -l <"$root/$name.tsv") - 1))" \
        '{ printf "| %s | %.1f | %.1f | %.0f | %d |\n", name, $1 + $2, $3, $4 / 1024, rows }' \
        "$root/$name.time"
}

echo "| run | processor s | wall s | peak MB | rows |"
echo "|---|---|---|---|---|"
# shellcheck disable=SC2046
measure q20_t2000 "$compare" "$root/queries20.meme" $(targetsOf 2000)
# shellcheck disable=SC2046
measure q20_t20000 "$compare" "$root/queries20.meme" $(targetsOf 20000)
# shellcheck disable=SC2046
measure q2000_t2000 "$compare" "$root/queries2000.meme" $(targetsOf 2000)
measure "wide${wide}_yeast" "$compare" "$root/wide.meme" "$known/yeast.meme"
