#!/usr/bin/env python3
"""The tree gestrel-discover estimates from the sequences against the true one.

    bench/discovery/tree-estimates.py BUILD [NULLS_DIR] [SIMULATE_DIR ...]

BUILD holds bench/discovery/discbench-tree. Runs it on every family of sets.tsv, on the
families under NULLS_DIR (written from sets-tree-nulls.tsv by discbench-generate, as
tree-spread.sh does) and on folders written by bench/second/simulate.py (true lengths
from their meta.json), and prints a Markdown table: true and estimated branch lengths and
the relative error of every pairwise path length, then the median and largest error.
"""
import json
import os
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))


def estimate(build, files, truth):
    out = subprocess.run([os.path.join(build, "bench/discovery/discbench-tree"), "--truth",
                          ",".join("%g" % x for x in truth)] + files,
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None, None
    fields = dict(line.split("\t", 1) for line in out.stdout.splitlines())
    return fields["estimated"], [float(x) for x in fields["relative"].split(",")]


def own_families(folder):
    for name in sorted(os.listdir(folder)):
        settings = dict(line.rstrip("\n").split("\t", 1)
                        for line in open(os.path.join(folder, name, "set.tsv")))
        species = int(settings["species"])
        truth = [float(x) for x in settings["branch_lengths"].split(",")]
        yield name, [os.path.join(folder, name, "sp%d.fa" % s) for s in range(species)], truth


def simulated(folder):
    meta = json.load(open(os.path.join(folder, "meta.json")))
    species = meta["species"]
    truth = [meta["branch_lengths"][str(k)] for k in range(1, 2 * species - 1)]
    root = "real promoters" if meta.get("ancestor_fasta") else "GC %.2f" % meta["gc"]
    name = "simulate.py %s, %s, seed %d" % (os.path.basename(folder), root, meta["seed"])
    return name, [os.path.join(folder, "species%d.fa" % s) for s in range(species)], truth


def main():
    build = sys.argv[1]
    families = list(own_families(os.path.join(here, "sets")))
    rest = sys.argv[2:]
    if rest and not os.path.exists(os.path.join(rest[0], "meta.json")):
        families += own_families(rest.pop(0))
    families += [simulated(folder) for folder in rest]
    print("| family | true branch lengths | estimated | pairwise paths, estimate vs truth |")
    print("|---|---|---|---|")
    errors = []
    for name, files, truth in families:
        lengths, relative = estimate(build, files, truth)
        if lengths is None:
            print("| %s | %s | none | |" % (name, ",".join("%g" % x for x in truth)))
            continue
        errors += relative
        print("| %s | %s | %s | %s |" % (name, ",".join("%g" % x for x in truth), lengths,
                                         " ".join("%+.0f%%" % (100 * r) for r in relative)))
    print()
    print("Median error %.1f %%, largest %.1f %%, over %d path lengths of %d families." %
          (100 * statistics.median(abs(r) for r in errors),
           100 * max(abs(r) for r in errors), len(errors), len(families)))


main()
