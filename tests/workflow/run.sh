#!/usr/bin/env bash
# Runs the gene-set workflow locally on two tiny sets of two species and checks that both
# sets' results appear and that a second run finds nothing to do.
#
#   run.sh SNAKEFILE GESTREL_PREPARE GESTREL GESTREL_PARAMS SCRATCH [GESTREL_EXPORT
#          [GESTREL_DISCOVER]]
#
# Without GESTREL_EXPORT the export step is switched off; with GESTREL_DISCOVER the
# discover mode runs too, on the same sets. Exits with 77 (reported as
# skipped) when Debian's snakemake is not installed.
set -euo pipefail

snakefile=$1 prepare=$2 gestrel=$3 params=$4 scratch=$5 export=${6:-} discover=${7:-}
snakemake=${SNAKEMAKE:-/usr/bin/snakemake}
if [ ! -x "$snakemake" ]; then
    echo "skipped: $snakemake is not installed (apt-get install snakemake)"
    exit 77
fi

rm -rf "$scratch"
mkdir -p "$scratch/sets/setA" "$scratch/sets/setB"
cd "$scratch"

# Three genes of 60 bases sharing the site ACGCGTCA. setA matches them by name; setB has
# other names in species 1, its own parameter file and a map.
cat > sets/setA/scer.fa <<'FASTA'
>gene0
CTGCTGTAAATGACGCGCCCACGCGTCATCACATCGCCACTTCACGGGGTTACGTTCTTG
>gene1
CGTACCGTCGTTGCCATCCTACGCGTCAGCAGGTTCTATTATCAGAGGAGCATCGACTCT
>gene2
CGCCTGCACCTCCACCTCCTACGCGTCATTTCAGCACGTCTGGTTCTCCCGATATCTATG
FASTA
cat > sets/setA/spar.fa <<'FASTA'
>gene0
GTTCTGTAAATGACGCGCCCACGCGTCATCACATCCCTACTTCACGGGGTCAAGTGCTTC
>gene1
CGGACCGTCGTAGCCATGCTACGCGTCAGCAGGATCTAGTATCAGAGAAGCATCGACTTC
>gene2
GGCCTGAACTTCCAACTCCTACGCGTCATTTCGGCACGTCCGGTTCTGCCGATAACGACG
FASTA
sed 's/^>gene/>yeast/' sets/setA/scer.fa > sets/setB/scer.fa
sed 's/^>gene/>ortho/' sets/setA/spar.fa > sets/setB/spar.fa
printf 'yeast0 ortho0\nyeast1 ortho1\nyeast2 ortho2\n' > sets/setB/map.txt
"$params" --species 2 --branch-lengths 0.1,0.1 > shared.txt
"$params" --species 2 --branch-lengths 0.2,0.3 > sets/setB/params.txt

cat > config.yaml <<YAML
sets: sets
results: results
species: [scer, spar]
fasta_suffix: .fa
params: shared.txt
set_params: params.txt
set_map: map.txt
prepare_options: "--runs 1 --sweeps 2"
bin:
  prepare: $prepare
  gestrel: $gestrel
  export: ${export:-gestrel-export}
export: $([ -n "$export" ] && echo true || echo false)
YAML

"$snakemake" -s "$snakefile" --configfile config.yaml --cores 2 --quiet > snakemake.log 2>&1 || {
    cat snakemake.log results/*/logs/*.log 2>/dev/null
    echo "FAILED: the workflow did not finish"
    exit 1
}

failures=0
check() { # description, then a test command
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
for set in setA setB; do
    check "$set prepared" test -s "results/$set/prepared/sequences.txt"
    check "$set kept 3 genes" grep -qx "gestrel-prepare: kept 3 of 3 genes" \
        "results/$set/logs/prepare.log"
    stem=shared # gestrel names its results after the parameter file
    [ "$set" = setB ] && stem=params
    for kind in Temp MotifFound; do
        check "$set $kind results" test -s "results/$set/gestrel/sequences_1_2_${stem}_4096_1_$kind.txt"
    done
    if [ -n "$export" ]; then
        check "$set exported" test -d "results/$set/export"
        check "$set exported with its run's files" \
            grep -q "using the sequences of .*, named by .*control.txt" "results/$set/logs/export.log"
    fi
done
check "setB used its map" grep -q "^>yeast0$" results/setB/prepared/sequences.txt
check "setB used its own parameters" cmp -s sets/setB/params.txt results/setB/prepared/params.txt
check "second run has nothing to do" \
    bash -c "'$snakemake' -s '$snakefile' --configfile config.yaml --cores 1 -n 2>&1 |
             grep -q 'Nothing to be done'"
if [ -n "$discover" ]; then
    sed -e 's/^results: results$/results: discovered/' config.yaml > discover.yaml
    printf 'mode: discover\ndiscover_options: "--preset quick"\ndiscover_threads: 2\n' >> discover.yaml
    printf '  discover: %s\n' "$discover" > bin.txt
    sed -i '/^bin:$/r bin.txt' discover.yaml
    "$snakemake" -s "$snakefile" --configfile discover.yaml --cores 2 --quiet > discover.log 2>&1 || {
        cat discover.log discovered/*/logs/*.log 2>/dev/null
        echo "FAILED: the discover mode did not finish"
        exit 1
    }
    for set in setA setB; do
        check "$set discovered" test -s "discovered/$set/discover/summary.tsv"
        check "$set discover kept 3 genes" grep -q "kept 3 of 3 genes" \
            "discovered/$set/logs/discover.log"
    done
    check "discover mode ran no gestrel-prepare" test ! -e discovered/setA/prepared
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
