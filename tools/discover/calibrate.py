#!/usr/bin/env python3
"""Builds one preset's table of gestrel-discover's shipped calibration
(tools/discover/calibration<Preset>.h, e.g. calibrationDefault.h).

Makes null families (no planted motif) with the discovery benchmark's generator,
bench/discovery/discbench-generate: ancestral sequence from real yeast chromosome I
pieces, an order-3 Markov chain fitted to it, or independent bases of its composition,
2 to 4 species, 20 to 40 genes of 500 to 1000 bases, short to long branches, F81 or
HKY85, evolved down gestrel's tree. Their seeds differ from the benchmark's families,
so the benchmark's null families stay a test of the table. gestrel-discover runs on
each with the table it has; then

  - per candidate source, the mean and standard deviation of the conserved-hit
    statistic over that source's candidates (low-complexity ones left out) become
    the source's constants, z = (statistic - mean) / sd;
  - the reported motifs of every null run, standardised with those constants, give
    the expected number per run reaching z, whose upper tail is fitted as
    exp(a - b z) (least squares on the log counts, from a tenth of a motif per run up
    to five);
  - the mean number of candidates per run scales E-values of runs with more or fewer.

Usage: calibrate.py BUILD_DIR WORK_DIR [--families N] [--jobs J] [--threads T]
                    [--preset NAME] [--write tools/discover/calibrationNAME.h]
WORK_DIR must be new: runs already there are taken as they are. The table goes to
standard output (and to --write); calibration.h lists the presets that have one.
The reported motifs were merged under the table the program had, not the new one; a
second round with the new table written in changes the fit little.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

BRANCHES = {
    2: ["0.1,0.1", "0.15,0.25", "0.3,0.4"],
    3: ["0.05,0.1,0.1,0.15", "0.1,0.1,0.15,0.25", "0.2,0.3,0.3,0.4"],
    4: ["0.05,0.05,0.1,0.1,0.15,0.2", "0.1,0.1,0.15,0.15,0.2,0.3",
        "0.2,0.2,0.3,0.3,0.4,0.5"],
}


def family_list(count):
    rows = []
    roots = ["yeast", "markov3", "yeast", "iid"]
    for i in range(count):
        species = 2 + i % 3
        genes = [20, 30, 40][(i // 3) % 3]
        length = [500, 800, 1000, 700][(i // 2) % 4]
        branches = BRANCHES[species][(i // 4) % 3]
        model = "f81" if i % 2 == 0 else "hky85"
        rows.append(("cal%02d" % i, roots[i % 4], "-", species, genes, length, 0, branches,
                     0.2, 0, model, 1000 + i))
    return rows


def run_one(build, work, row, threads, preset):
    name, species, branches = row[0], row[3], row[7]
    folder = os.path.join(work, "sets", name)
    out = os.path.join(work, "runs", name)
    if os.path.exists(os.path.join(out, "candidates.tsv")):
        return out
    files = [os.path.join(folder, "sp%d.fa" % s) for s in range(species)]
    command = [os.path.join(build, "tools", "discover", "gestrel-discover"), "--out", out,
               "--branch-lengths", branches, "--threads", str(threads), "--preset", preset]
    subprocess.run(command + files, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return out


def read_candidates(path):
    with open(path) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in handle]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--families", type=int, default=24)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--preset", default="default")
    parser.add_argument("--write")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    rows = family_list(arguments.families)
    listing = os.path.join(arguments.work, "families.tsv")
    with open(listing, "w") as handle:
        handle.write("name\troot\tmatrix\tspecies\tgenes\tlength\tfraction\tbranches\tscale\t"
                     "loss\tmodel\tseed\n")
        for row in rows:
            handle.write("\t".join(str(x) for x in row) + "\n")
    subprocess.run([os.path.join(arguments.build, "bench", "discovery", "discbench-generate"),
                    "--list", listing, "--data", os.path.join(REPO, "bench", "discovery", "data"),
                    "--out", os.path.join(arguments.work, "sets")], check=True,
                   stdout=sys.stderr)
    with ThreadPoolExecutor(arguments.jobs) as pool:
        outs = list(pool.map(lambda row: run_one(arguments.build, arguments.work, row,
                                                 arguments.threads, arguments.preset), rows))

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

    name = arguments.preset
    lines = ["// Written by tools/discover/calibrate.py from gestrel-discover's candidates on %d null"
             % count,
             "// families (preset %s), included by calibration.h." % name,
             "#pragma once", "",
             "constexpr SourceCalibration %sSources[] = {" % name,
             "    {\"other\", %.4f, %.4f}," % (mean_all, sd_all)]
    for source, (mean, sd) in constants.items():
        lines.append("    {\"%s\", %.4f, %.4f}," % (source, mean, sd))
    lines += ["};",
              "constexpr PresetCalibration %sCalibration = {" % name,
              "    \"%s\", %sSources, std::size(%sSources), %.4f, %.4f, %.1f};"
              % (name, name, name, intercept, -slope, mean_tested), ""]
    text = "\n".join(lines)
    print(text)
    top = sorted(maxima, reverse=True)
    print("per-run best z: %s" % " ".join("%.2f" % z for z in top), file=sys.stderr)
    print("null runs with a motif at E <= 0.05: %d of %d" % (
        sum(1 for z in maxima if math.exp(intercept + slope * z) <= 0.05), count),
        file=sys.stderr)
    if arguments.write:
        with open(arguments.write, "w") as handle:
            handle.write(text)
        # The project's sources are kept in clang-format's layout.
        if shutil.which("clang-format"):
            subprocess.run(["clang-format", "-i", arguments.write], check=True)


if __name__ == "__main__":
    main()
