#!/usr/bin/env python3
"""Builds one preset's table of gestrel-discover's shipped calibration
(tools/discover/calibration<Preset>.h, e.g. calibrationDefault.h).

The table is fitted on null families (no shared motif) of three sources, so that it does
not rest on one generator, all from the tuning part of the discovery benchmark:

  - own: bench/discovery's generator (discbench-generate), roots yeast chromosome I,
    iid and order-3 Markov, seeds 2001 on; run with their true branch lengths;
  - second: bench/second/simulate.py with --fraction 0, iid, --gc 0.65 and chromosome I
    ancestors (a seeded draw of bench/discovery/data/yeast-chrI pieces), odd seeds;
    run without a tree (estimated from the sequences);
  - real: 30 random S. cerevisiae genes of no shipped gene set (seeds 1 on) and the
    tuning control sets, 800 bases upstream in three species, cut from
    bench/data/yeast-real by its make_upstream.py; run without a tree.

Families are 2 to 4 species, 20 or 30 genes of 500 or 800 bases (real: 3 species, 30
genes, up to 800 bases). gestrel-discover runs on each with the table it has; then

  - per candidate source, the mean and standard deviation of the conserved-hit
    statistic over that source's candidates (low-complexity ones left out) become
    the source's constants, z = (statistic - mean) / sd;
  - the reported motifs of every null run, standardised with those constants, give
    the expected number per run reaching z, whose upper tail is fitted as
    exp(a - b z) (least squares on the log counts, from a tenth of a motif per run up
    to five);
  - the mean number of candidates per run scales E-values of runs with more or fewer:
    the number of candidates tried enters every E-value.

Usage: calibrate.py BUILD_DIR WORK_DIR [--own N] [--second N] [--real N] [--jobs J]
                    [--threads T] [--preset NAME] [--write tools/discover/calibrationNAME.h]
       calibrate.py BUILD_DIR WORK_DIR --families 24 ...   (the shipped tables' recipe)
       calibrate.py --fit RUN_DIR... [--preset NAME] [--write FILE]
WORK_DIR may be reused: runs already there are taken as they are. The table goes to
standard output (and to --write); calibration.h lists the presets that have one. The
reported motifs were merged under the table the program had, not the new one; a second
round with the new table written in changes the fit little.

The shipped tables are still those fitted on 24 null families of the own generator
alone. Refitted with this script on 153 tuning nulls of the three sources, or on the
simulated ones alone, the quick table called more fresh tuning nulls (20 and 30 of 270
against 10 of 270) and fewer factor sets right, so it was not shipped (bench/README.md,
"E-values on null families of every kind"): check a new table the same way, on nulls it
was not fitted on, before writing it in.
"""
import argparse
import glob
import math
import os
import random
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CHROMOSOME = os.path.join(REPO, "bench", "discovery", "data", "yeast-chrI", "chrI_1kb.fa")
SIMULATE = os.path.join(REPO, "bench", "second", "simulate.py")
YEAST = os.path.join(REPO, "bench", "data", "yeast-real")
REAL_SPECIES = "Scer=S288C,Spar=CBS432,Sarb=Sarb"
TUNING_CONTROLS = ["CONTROL01", "CONTROL03", "CONTROL05"]

BRANCHES = {
    2: ["0.1,0.1", "0.15,0.25", "0.3,0.4"],
    3: ["0.05,0.1,0.1,0.15", "0.1,0.1,0.15,0.25", "0.2,0.3,0.3,0.4"],
    4: ["0.05,0.05,0.1,0.1,0.15,0.2", "0.1,0.1,0.15,0.15,0.2,0.3",
        "0.2,0.2,0.3,0.3,0.4,0.5"],
}


def shape(i):
    """Species, genes and length of the i-th family of a source."""
    return 2 + (i // 3) % 3, [20, 30][(i // 9) % 2], [500, 800][(i // 18) % 2]


def generated_families(work, build, rows, listing_name):
    """Writes the rows as a discbench-generate list, makes the families into work/sets and
    returns (family folder, tree options) per row."""
    listing = os.path.join(work, listing_name)
    with open(listing, "w") as handle:
        handle.write("name\troot\tmatrix\tspecies\tgenes\tlength\tfraction\tbranches\tscale\t"
                     "loss\tmodel\tseed\n")
        for row in rows:
            handle.write("\t".join(str(x) for x in row) + "\n")
    sets = os.path.join(work, "sets")
    subprocess.run([os.path.join(build, "bench", "discovery", "discbench-generate"),
                    "--list", listing, "--data", os.path.join(REPO, "bench", "discovery", "data"),
                    "--out", sets], check=True, stdout=sys.stderr)
    return [(os.path.join(sets, row[0]), ["--branch-lengths", row[7]]) for row in rows]


def own_families(work, build, count):
    rows = []
    for i in range(count):
        species, genes, length = shape(i)
        branches = BRANCHES[species][(i // 2) % 3]
        rows.append(("own%04d" % (2001 + i), ["yeast", "iid", "markov3"][i % 3], "-", species,
                     genes, length, 0, branches, 0.2, 0, "f81" if i % 2 == 0 else "hky85",
                     2001 + i))
    return generated_families(work, build, rows, "own.tsv")


def shipped_families(work, build, count):
    """The recipe the shipped tables were made with: own generator only, seeds 1000 on."""
    roots = ["yeast", "markov3", "yeast", "iid"]
    rows = []
    for i in range(count):
        species = 2 + i % 3
        branches = BRANCHES[species][(i // 4) % 3]
        rows.append(("cal%02d" % i, roots[i % 4], "-", species, [20, 30, 40][(i // 3) % 3],
                     [500, 800, 1000, 700][(i // 2) % 4], 0, branches, 0.2, 0,
                     "f81" if i % 2 == 0 else "hky85", 1000 + i))
    return generated_families(work, build, rows, "families.tsv")


def read_fasta(path):
    records = []
    for line in open(path):
        line = line.strip()
        if line.startswith(">"):
            records.append([line, ""])
        elif records:
            records[-1][1] += line
    return records


def second_families(work, count):
    pieces = read_fasta(CHROMOSOME)
    families = []
    for i in range(count):
        seed = 2 * i + 1
        kind = ["iid", "gc65", "chrI"][i % 3]
        species, genes, length = shape(i)
        folder = os.path.join(work, "sets", "second%03d_%s" % (seed, kind))
        families.append((folder, []))
        if os.path.exists(os.path.join(folder, "sp0.fa")):
            continue
        command = [sys.executable, SIMULATE, "--out", folder, "--genes", str(genes), "--length",
                   str(length), "--species", str(species), "--fraction", "0", "--seed",
                   str(seed), "--branch", str([0.05, 0.1, 0.2][(i // 2) % 3]),
                   "--motif", "consensus:ACGTACGT"]
        if kind == "gc65":
            command += ["--gc", "0.65"]
        if kind == "chrI":
            ancestors = folder + ".ancestors.fa"
            with open(ancestors, "w") as handle:
                for header, sequence in random.Random(seed).sample(pieces, genes):
                    handle.write(header + "\n" + sequence + "\n")
            command += ["--ancestor-fasta", ancestors]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        # Its headers are GENE|S: the species suffix goes, so orthologs match by name.
        for s in range(species):
            with open(os.path.join(folder, "species%d.fa" % s)) as source, \
                    open(os.path.join(folder, "sp%d.fa" % s), "w") as target:
                for line in source:
                    target.write(line.split("|")[0] + "\n" if line.startswith(">") else line)
    return families


def gene_list(path):
    return [line.split()[0] for line in open(path) if line.strip() and not line.startswith("#")]


def real_families(work, count):
    promoters = os.path.join(work, "promoters")
    if not os.path.exists(os.path.join(promoters, "Sarb.fa")):
        import gzip
        names = set()
        with gzip.open(os.path.join(YEAST, "genomes", "S288C.gff.gz"), "rt") as handle:
            for line in handle:
                fields = line.split("\t")
                if len(fields) > 8 and fields[2] == "gene":
                    for item in fields[8].split(";"):
                        if item.startswith("Name="):
                            names.add(item[5:].strip())
        every = os.path.join(work, "every-gene.txt")
        with open(every, "w") as handle:
            handle.write("\n".join(sorted(names)) + "\n")
        subprocess.run([sys.executable, os.path.join(YEAST, "make_upstream.py"), every,
                        promoters, "--maxlen", "800", "--species", REAL_SPECIES,
                        "--genomes", os.path.join(YEAST, "genomes")], check=True,
                       stdout=sys.stderr)
    species = ["Scer", "Spar", "Sarb"]
    sequences = [dict(read_fasta(os.path.join(promoters, s + ".fa"))) for s in species]
    shipped = set()
    for path in glob.glob(os.path.join(YEAST, "genesets", "*.txt")):
        shipped.update(gene_list(path))
    order = [header[1:].split()[0] for header, _ in read_fasta(os.path.join(promoters,
                                                                            "Scer.fa"))]
    pool = [name for name in order if name not in shipped]
    sets = [(name, gene_list(os.path.join(YEAST, "genesets", name + ".txt")))
            for name in TUNING_CONTROLS]
    sets += [("random%03d" % seed, random.Random(seed).sample(pool, 30))
             for seed in range(1, count + 1)]
    families = []
    for name, genes in sets:
        folder = os.path.join(work, "sets", name)
        families.append((folder, []))
        if os.path.exists(os.path.join(folder, "sp2.fa")):
            continue
        os.makedirs(folder, exist_ok=True)
        for s in range(3):
            with open(os.path.join(folder, "sp%d.fa" % s), "w") as handle:
                for gene in genes:
                    header = ">" + gene
                    if header in sequences[s]:
                        handle.write(header + "\n" + sequences[s][header] + "\n")
    return families


def run_one(build, work, family, threads, preset):
    folder, tree = family
    out = os.path.join(work, "runs", os.path.basename(folder))
    if os.path.exists(os.path.join(out, "candidates.tsv")):
        return out
    shutil.rmtree(out + ".partial", ignore_errors=True)
    files = sorted(glob.glob(os.path.join(folder, "sp[0-9].fa")))
    command = [os.path.join(build, "tools", "discover", "gestrel-discover"), "--out", out,
               "--threads", str(threads), "--preset", preset] + tree + files
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def read_candidates(path):
    with open(path) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in handle]


def fit(outs, name):
    runs = [read_candidates(os.path.join(out, "candidates.tsv")) for out in outs]
    by_source = {}
    tested = []
    for candidates in runs:
        usable = [c for c in candidates if c["low_complexity"] == "0" and int(c["genes"]) > 0]
        tested.append(len(usable))
        for c in usable:
            by_source.setdefault(c["source"], []).append(float(c["statistic"]))
    constants = {}
    for source, values in sorted(by_source.items()):
        mean = sum(values) / len(values)
        sd = math.sqrt(sum((v - mean) ** 2 for v in values) / max(1, len(values) - 1))
        constants[source] = (mean, max(sd, 1e-3))
    everything = [v for values in by_source.values() for v in values]
    mean_all = sum(everything) / len(everything)
    sd_all = math.sqrt(sum((v - mean_all) ** 2 for v in everything) / (len(everything) - 1))

    zs = []
    maxima = []
    for candidates in runs:
        reported = [(float(c["statistic"]) - constants[c["source"]][0]) / constants[c["source"]][1]
                    for c in candidates if c["best"] == "1"]
        zs.extend(reported)
        maxima.append(max(reported) if reported else float("-inf"))
    zs.sort(reverse=True)
    count = len(runs)
    points = []
    for i, z in enumerate(zs):
        expected = (i + 1) / count
        if 0.1 <= expected <= 5.0:
            points.append((z, math.log(expected)))
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    slope = sum((p[0] - mx) * (p[1] - my) for p in points) / sum((p[0] - mx) ** 2 for p in points)
    intercept = my - slope * mx
    mean_tested = sum(tested) / len(tested)

    lines = ["// Written by tools/discover/calibrate.py from gestrel-discover's candidates on %d null"
             % count,
             "// families of three sources (preset %s), included by calibration.h." % name,
             "#pragma once", "",
             "constexpr SourceCalibration %sSources[] = {" % name,
             "    {\"other\", %.4f, %.4f}," % (mean_all, sd_all)]
    for source, (mean, sd) in constants.items():
        lines.append("    {\"%s\", %.4f, %.4f}," % (source, mean, sd))
    lines += ["};",
              "constexpr PresetCalibration %sCalibration = {" % name,
              "    \"%s\", %sSources, std::size(%sSources), %.4f, %.4f, %.1f};"
              % (name, name, name, intercept, -slope, mean_tested), ""]
    top = sorted(maxima, reverse=True)
    print("per-run best z: %s" % " ".join("%.2f" % z for z in top[:20]), file=sys.stderr)
    print("null runs with a motif at E <= 0.05 under the new table: %d of %d" % (
        sum(1 for z, t in zip(maxima, tested)
            if t / mean_tested * math.exp(intercept + slope * z) <= 0.05), count),
        file=sys.stderr)
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?")
    parser.add_argument("work", nargs="?")
    parser.add_argument("--fit", nargs="+", help="fit on these finished run folders only")
    parser.add_argument("--families", type=int,
                        help="the shipped tables' recipe instead: N own-generator nulls")
    parser.add_argument("--own", type=int, default=60)
    parser.add_argument("--second", type=int, default=60)
    parser.add_argument("--real", type=int, default=40)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--preset", default="default")
    parser.add_argument("--write")
    arguments = parser.parse_args()
    if arguments.fit:
        outs = arguments.fit
    else:
        if not arguments.build or not arguments.work:
            parser.error("give BUILD_DIR and WORK_DIR, or --fit RUN_DIR...")
        os.makedirs(os.path.join(arguments.work, "runs"), exist_ok=True)
        if arguments.families:
            families = shipped_families(arguments.work, arguments.build, arguments.families)
        else:
            families = own_families(arguments.work, arguments.build, arguments.own)
            families += second_families(arguments.work, arguments.second)
            families += real_families(arguments.work, arguments.real)
        with ThreadPoolExecutor(arguments.jobs) as pool:
            outs = list(pool.map(lambda family: run_one(arguments.build, arguments.work, family,
                                                        arguments.threads, arguments.preset),
                                 families))
    text = fit(outs, arguments.preset)
    print(text)
    if arguments.write:
        with open(arguments.write, "w") as handle:
            handle.write(text)
        # The project's sources are kept in clang-format's layout.
        if shutil.which("clang-format"):
            subprocess.run(["clang-format", "-i", arguments.write], check=True)


if __name__ == "__main__":
    main()
