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
    printf 'mode: discover\ndiscover_options: "--preset quick"\n' >> discover.yaml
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
    check "the summary lists both sets with a q-value" bash -c \
        "head -n 1 discovered/summary.tsv | grep -q '^set	rank	.*evalue	qvalue' &&
         cut -f 1 discovered/summary.tsv | sort -u | tr '\n' ' ' | grep -qx 'set setA setB '"
    sed -e 's/^params: shared.txt$/params: ""/' discover.yaml > estimate.yaml
    mkdir -p background
    cp sets/setA/scer.fa sets/setA/spar.fa background/
    printf 'background_genes: background\n' >> estimate.yaml
    "$snakemake" -s "$snakefile" --configfile estimate.yaml --cores 2 -n -p --forceall \
        > estimate.log 2>&1 || true
    check "background genes are given per species" grep -q -- \
        "--background-genes 'background/scer.fa' --background-genes 'background/spar.fa'" estimate.log
    check "without params a set's tree is left to gestrel-discover" bash -c \
        "grep -- '--out discovered/setA/discover' estimate.log | grep -vq -- --params &&
         grep -- '--out discovered/setB/discover' estimate.log | grep -q -- '--params'"
    check "the quick preset gets one core" bash -c "'$snakemake' -s '$snakefile' \
        --configfile discover.yaml --cores 2 -n -p --forceall 2>&1 | grep -q -- '--threads 1 '"
fi

# A q-value across sets: calling every row with E <= t expects 3 x t false calls over
# these three sets, against the rows that reach t: E = 0.001, 0.01, 0.5 give 0.003,
# 0.015 and 0.5 (a set's weak motifs, E = 5 to 20, neither lower nor raise them: BH over
# the rows' 1 - exp(-E) gave 0.006 for the first); a motif without an E-value gets none.
mkdir -p q/one/discover q/two/discover q/three/discover
printf 'rank\tmotif\tevalue\n1\tmotif1\t0.5\n2\tmotif2\tna\n' > q/one/discover/summary.tsv
printf 'rank\tmotif\tevalue\n1\tmotif1\t0.01\n' > q/two/discover/summary.tsv
printf 'rank\tmotif\tevalue\n1\tmotif1\t0.001\n2\tmotif2\t5\n3\tmotif3\t10\n4\tmotif4\t20\n' \
    > q/three/discover/summary.tsv
python3 "$(dirname "$snakefile")/summarize.py" --out q/summary.tsv q/one/discover q/two/discover \
    q/three/discover 2> q/summary.log
check "q-values across sets" bash -c "cut -f 1,3,4,5 q/summary.tsv | tr '\t\n' ',;' |
    grep -qx 'set,motif,evalue,qvalue;one,motif1,0.5,0.5;one,motif2,na,na;two,motif1,0.01,0.015;three,motif1,0.001,0.003;three,motif2,5,1;three,motif3,10,1;three,motif4,20,1;'"

# A set lacking a species' file fails alone: with --keep-going the others still finish,
# and the run ends non-zero naming the file.
mkdir -p lacking/sets
cp -R sets/setA lacking/sets/setA
mkdir lacking/sets/setC
cp sets/setA/scer.fa lacking/sets/setC/
sed -e 's/^sets: sets$/sets: lacking\/sets/' -e 's/^results: results$/results: lacking\/results/' \
    config.yaml > lacking.yaml
if "$snakemake" -s "$snakefile" --configfile lacking.yaml --cores 2 --keep-going > lacking.log 2>&1
then
    echo "FAILED: a set lacking a file did not fail the run"
    failures=$((failures + 1))
fi
check "a set lacking a file does not stop the others" test -s lacking/results/setA/gestrel/control.txt
check "the missing file is named" grep -q "set 'setC' lacks spar.fa" lacking.log

# An interrupted gestrel job is redone by a plain second run (no --rerun-incomplete), and
# gestrel gets the job's threads.
cat > slow-gestrel <<SCRIPT
#!/bin/sh
echo "\$GESTREL_THREADS" > "$scratch/threads.txt"
touch "$scratch/started"
[ -e "$scratch/fast" ] || sleep 20
exec "$gestrel" "\$@"
SCRIPT
chmod +x slow-gestrel
sed -e 's/^results: results$/results: interrupted/' -e "s|^  gestrel: .*|  gestrel: $scratch/slow-gestrel|" \
    -e 's/^export: true$/export: false/' config.yaml > interrupted.yaml
printf 'gestrel_threads: 2\n' >> interrupted.yaml
# Ctrl-C reaches every process of the terminal's foreground group: snakemake runs in a
# group of its own here, and a job started with & ignores SIGINT until given its default.
setsid python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$snakemake" -s "$snakefile" --configfile interrupted.yaml \
    --cores 2 > interrupted.log 2>&1 &
runner=$!
for _ in $(seq 100); do [ -e started ] && break; sleep 0.1; done
kill -INT -- "-$runner"
wait "$runner" || true
touch fast
check "gestrel got the job's threads" grep -qx 2 threads.txt
check "an interrupted job left no result" test ! -e interrupted/setA/gestrel
# (the redirection inside, so that the check's own line is shown)
check "a plain second run redoes it" bash -c "'$snakemake' -s '$snakefile' \
    --configfile interrupted.yaml --cores 2 --quiet > rerun.log 2>&1 &&
    test -s interrupted/setA/gestrel/control.txt"

# The SLURM status check, against a stand-in sacct.
mkdir -p fakebin
cat > fakebin/sacct <<'SCRIPT'
#!/bin/sh
case "$2" in
    1) echo COMPLETED ;; 2) echo RUNNING ;; 3) echo "CANCELLED by 0" ;; 4) echo TIMEOUT ;;
    5) echo OUT_OF_MEMORY ;; *) ;;
esac
SCRIPT
printf '#!/bin/sh\nexit 1\n' > fakebin/scontrol
chmod +x fakebin/sacct fakebin/scontrol
status=""
for job in 1 2 "3;cluster" 4 5 6; do
    status="$status $(PATH="$scratch/fakebin:$PATH" python3 "$(dirname "$snakefile")/slurm-status.py" "$job")"
done
check "SLURM states read as Snakemake's" test "$status" = \
    " success running failed failed failed running"
echo "$failures failed"
[ "$failures" -eq 0 ]
