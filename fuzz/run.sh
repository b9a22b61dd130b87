#!/bin/bash
# run.sh TARGET SECONDS [JOBS] [-- LIBFUZZER_FLAGS...]
#
# Builds the libFuzzer target fuzz-TARGET (setup, seqReader, summary, fasta, map,
# exportResults or motifFile) with clang into build-fuzz/ (or $GESTREL_FUZZ_BUILD) and fuzzes it for
# SECONDS seconds, starting from the seeds made from the test fixtures, the saved findings of regressions/TARGET/ and
# the corpus kept from earlier runs (build-fuzz/corpus/TARGET/). With JOBS above 1 it
# runs that many workers (libFuzzer's fork mode). A finding is written to
# build-fuzz/artifacts/TARGET/ and ends the run with a non-zero status: replay it with
# `build-fuzz/fuzz/fuzz-TARGET FILE`, fix it, and keep the file in regressions/TARGET/.
#
# Environment: CXX (default clang++-14, else clang++).
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET SECONDS [JOBS] [-- LIBFUZZER_FLAGS...]" >&2
    exit 2
fi
target=$1
seconds=$2
jobs=${3:-1}
shift $(($# < 3 ? $# : 3))
[ "${1:-}" = "--" ] && shift
case "$target" in
setup | seqReader) max_len=210000 ;; # room for one sequence over the 100000 limit
fasta | map) max_len=140000 ;;       # room for a line over the 65536 limit
summary | exportResults | motifFile) max_len=65536 ;;
*)
    echo "unknown target $target (setup, seqReader, summary, fasta, map, exportResults or motifFile)" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${GESTREL_FUZZ_BUILD:-$root/build-fuzz}
compiler=${CXX:-$(command -v clang++-14 || command -v clang++)}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGESTREL_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target "fuzz-$target" > /dev/null

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
bash "$here/seeds.sh" "$target" "$build/seeds/$target" > /dev/null

flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
    -dict="$here/gestrel.dict" -artifact_prefix="$artifacts/" -print_final_stats=1)
[ "$jobs" -gt 1 ] && flags+=(-fork="$jobs")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$build/fuzz/fuzz-$target" "${flags[@]}" "$@" "$corpus" "$build/seeds/$target" \
    "$here/regressions/$target"
