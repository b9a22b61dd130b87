#!/usr/bin/env python3
"""Builds one preset's table of gestrel-discover's shipped calibration
(tools/discover/calibration<Preset>.h, e.g. calibrationDefault.h).

The table is fitted on null families (no shared motif) of three sources, so that it does
not rest on one generator, all from the tuning part of the discovery benchmark:

  - own: bench/discovery's generator (discbench-generate), roots yeast chromosome I,
    iid and order-3 Markov, seeds 2101 on (--own-first); run with their true branch
    lengths;
  - second: bench/second/simulate.py with --fraction 0, iid, --gc 0.65 and chromosome I
    ancestors (a seeded draw of bench/discovery/data/yeast-chrI pieces), odd seeds from 1;
    run without a tree (estimated from the sequences);
  - real: 30 random S. cerevisiae genes of no shipped gene set (seeds 101 on,
    --real-first; the tuning control sets only with --controls), 800 bases upstream in
    three species, cut from bench/data/yeast-real by its make_upstream.py; run without a
    tree.

The seeds keep clear of the benchmark's tuning nulls (bench/three/families.py), so that a
table is checked there on nulls it was not fitted on; test-part seeds are never used.
Families are 2 to 4 species, 20 or 30 genes of 500 or 800 bases (real: 3 species, 30
genes, up to 800 bases). gestrel-discover runs on each with the table it has; then

  - per candidate source, the mean and standard deviation of the conserved-hit
    statistic over that source's candidates (low-complexity ones left out) become
    the source's constants, z = (statistic - mean) / sd (a source of fewer than 30 candidates takes the "other" row; a refined source,
    "refined-" and its start's source, the "refined" row of every refined candidate);
  - the reported motifs of every null run, standardised with those constants, give
    the expected number per run reaching z, whose upper tail is fitted as
    exp(a - b z) (least squares on the log counts, from a tenth of a motif per run up
    to five): the pooled tail;
  - per source with enough reported motifs (8 points from a twentieth of a motif per
    run up to five), a tail of its own fitted the same way on its reports alone, the
    thinner sources' reports pooled into the "other" row's tail; each such tail's
    intercept is raised by log(number of tails), so that E still counts motifs as
    rare of any source (--pooled-tail: the pooled tail alone);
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

The default table is fitted with this script's defaults on 102 nulls (--own 36
--second 36 --real 30, --one-refined-row), a tail per source, and checked on the
benchmark's 90 tuning nulls: none called at E <= 0.05, against 2 of 90 under the table
before (bench/README.md, "E-values per source"). The quick table is still the one fitted
on 24 null families of the own generator alone. Refitted on 153 tuning nulls of the three
sources with one pooled tail, or on the simulated ones alone, the quick table called more
fresh tuning nulls (20 and 30 of 270 against 10 of 270) and fewer factor sets right, so
it was not shipped (bench/README.md, "E-values on null families of every kind"): check a
new table the same way, on nulls it was not fitted on, before writing it in.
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


def own_families(work, build, count, first):
    rows = []
    for i in range(count):
        species, genes, length = shape(i)
        branches = BRANCHES[species][(i // 2) % 3]
        rows.append(("own%04d" % (first + i), ["yeast", "iid", "markov3"][i % 3], "-", species,
                     genes, length, 0, branches, 0.2, 0, "f81" if i % 2 == 0 else "hky85",
                     first + i))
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


def real_families(work, count, first, controls):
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
            for name in (TUNING_CONTROLS if controls else [])]
    sets += [("random%03d" % seed, random.Random(seed).sample(pool, 30))
             for seed in range(first, first + count)]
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


# A source gets a row of its own from this many candidates on the null runs, and a tail
# of its own from this many points of its reported motifs' tail (see tail_fit).
ROW_CANDIDATES = 30
TAIL_POINTS = 8


def tail_fit(zs, count, low, high):
    """Least squares of log(expected motifs per run reaching z) on z, over the points whose
    expected number lies in [low, high]; None with fewer than TAIL_POINTS of them."""
    zs = sorted(zs, reverse=True)
    points = [(z, math.log((i + 1) / count)) for i, z in enumerate(zs)
              if low <= (i + 1) / count <= high]
    if len(points) < TAIL_POINTS:
        return None
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    if sxx <= 0:
        return None
    slope = sum((p[0] - mx) * (p[1] - my) for p in points) / sxx
    if slope >= 0:
        return None
    return my - slope * mx, -slope


def row_of(source, constants):
    """The row gestrel-discover's significance.cpp takes for a source."""
    if source in constants:
        return source
    if source.startswith("refined-") and "refined" in constants:
        return "refined"
    return "other"


def fit(outs, name, own_tails=True, refined_rows=True):
    runs = [read_candidates(os.path.join(out, "candidates.tsv")) for out in outs]
    by_source = {}
    tested = []
    for candidates in runs:
        usable = [c for c in candidates if c["low_complexity"] == "0" and int(c["genes"]) > 0]
        tested.append(len(usable))
        for c in usable:
            by_source.setdefault(c["source"], []).append(float(c["statistic"]))
            # Refined candidates of every origin pooled: the row of a thin refined source.
            if c["source"].startswith("refined-"):
                by_source.setdefault("refined", []).append(float(c["statistic"]))

    def mean_sd(values):
        mean = sum(values) / len(values)
        sd = math.sqrt(sum((v - mean) ** 2 for v in values) / max(1, len(values) - 1))
        return mean, max(sd, 1e-3)

    constants = {source: mean_sd(values) for source, values in sorted(by_source.items())
                 if len(values) >= ROW_CANDIDATES
                 and (refined_rows or not source.startswith("refined-"))}
    constants["other"] = mean_sd([v for source, values in by_source.items()
                                  if source != "refined" for v in values])

    def z_of(c):
        mean, sd = constants[row_of(c["source"], constants)]
        return (float(c["statistic"]) - mean) / sd

    count = len(runs)
    # Per run, the (row, z) of every reported motif.
    reported_runs = [[(row_of(c["source"], constants), z_of(c)) for c in candidates
                      if c["best"] == "1"] for candidates in runs]
    zs = []
    by_row = {}
    for reported in reported_runs:
        for row, z in reported:
            zs.append(z)
            by_row.setdefault(row, []).append(z)
    intercept, slope = tail_fit(zs, count, 0.1, 5.0)

    # A tail per source: how rare a motif is among its own source's reports on null runs,
    # counted over every source (times the number of tails), so that a source that
    # reports many good-looking motifs by chance (gestrel's own searcher) does not crowd
    # out one that seldom does (dyads). Sources too thin for a tail share the "other" row's,
    # fitted on their reports pooled.
    tails = {}
    if own_tails:
        for row, values in by_row.items():
            if row != "other":
                found = tail_fit(values, count, 0.05, 5.0)
                if found:
                    tails[row] = found
        rest = [z for row, values in by_row.items() if row not in tails for z in values]
        found = tail_fit(rest, count, 0.05, 5.0)
        if found:
            tails["other"] = found
        else:
            tails["other"] = (intercept, slope)
        spread = math.log(len(tails))
        tails = {row: (a + spread, b) for row, (a, b) in tails.items()}
    mean_tested = sum(tested) / len(tested)

    def row_text(source):
        mean, sd = constants[source]
        if source in tails:
            return "    {\"%s\", %.4f, %.4f, %.4f, %.4f}," % ((source, mean, sd) + tails[source])
        return "    {\"%s\", %.4f, %.4f}," % (source, mean, sd)

    lines = ["// Written by tools/discover/calibrate.py from gestrel-discover's candidates on %d null"
             % count,
             "// families of three sources (preset %s), included by calibration.h." % name,
             "#pragma once", "",
             "constexpr SourceCalibration %sSources[] = {" % name, row_text("other")]
    for source in constants:
        if source != "other":
            lines.append(row_text(source))
    lines += ["};",
              "constexpr PresetCalibration %sCalibration = {" % name,
              "    \"%s\", %sSources, std::size(%sSources), %.4f, %.4f, %.1f};"
              % (name, name, name, intercept, slope, mean_tested), ""]

    def evalue(row, z):
        a, b = tails.get(row, tails.get("other", (intercept, slope)))
        return math.exp(a - b * z)

    # The best E-value of each run under the new table (E is smallest at the best z
    # within a source, so the best per source decides).
    best = [min((t / mean_tested * evalue(row, z) for row, z in reported), default=float("inf"))
            for reported, t in zip(reported_runs, tested)]
    for row in sorted(by_row):
        top = sorted(by_row[row], reverse=True)[:5]
        print("%-18s %4d reported, best z %s%s" % (
            row, len(by_row[row]), " ".join("%.2f" % z for z in top),
            "  tail %.3f %.3f" % tails[row] if row in tails else ""), file=sys.stderr)
    print("null runs with a motif at E <= 0.05 under the new table: %d of %d" % (
        sum(1 for e in best if e <= 0.05), count), file=sys.stderr)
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
    # The benchmark's tuning nulls (bench/three/families.py) use own seeds 2001-2030,
    # second-generator odd seeds 301-363 and the tuning control sets: the defaults keep
    # clear of them, so that a table can be checked there on nulls it was not fitted on.
    parser.add_argument("--own-first", type=int, default=2101)
    parser.add_argument("--real-first", type=int, default=101)
    parser.add_argument("--controls", action="store_true",
                        help="fit on the tuning control gene sets too")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--preset", default="default")
    parser.add_argument("--write")
    parser.add_argument("--one-refined-row", action="store_true",
                        help="one row for every refined candidate, whatever it came from")
    parser.add_argument("--pooled-tail", action="store_true",
                        help="one tail for every source, as tables had before")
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
            families = own_families(arguments.work, arguments.build, arguments.own,
                                    arguments.own_first)
            families += second_families(arguments.work, arguments.second)
            families += real_families(arguments.work, arguments.real, arguments.real_first,
                                      arguments.controls)
        with ThreadPoolExecutor(arguments.jobs) as pool:
            outs = list(pool.map(lambda family: run_one(arguments.build, arguments.work, family,
                                                        arguments.threads, arguments.preset),
                                 families))
    text = fit(outs, arguments.preset, not arguments.pooled_tail,
               not arguments.one_refined_row)
    print(text)
    if arguments.write:
        with open(arguments.write, "w") as handle:
            handle.write(text)
        # The project's sources are kept in clang-format's layout.
        if shutil.which("clang-format"):
            subprocess.run(["clang-format", "-i", arguments.write], check=True)


if __name__ == "__main__":
    main()
