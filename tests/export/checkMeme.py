"""Reads gestrel-export's MEME and JASPAR files with Biopython and checks them against
the results file they came from: the same motifs in record order, species 0 first,
each with the instance counts of its gene lines and the profile the record prints.

Motifs without an instance must be left out of both.

Usage: checkMeme.py OUTDIR RESULTS A C G T  (the expected background)
Prints one line per problem and exits 1 when there is any.
"""
import os
import sys

from Bio import motifs

BASES = "ACGT"


def read_records(path):
    """The records of a results file: label, width, consensus, profile, words."""
    records = []
    lines = [line.rstrip("\r\n") for line in open(path) if line.strip()]
    at = 0
    while at < len(lines):
        label, _score, width = lines[at].split()
        width = int(width)
        consensus = lines[at + 1].split()
        species = len(consensus)
        profile = [[float(v) for v in lines[at + 2 + j].split()] for j in range(width)]
        at += 2 + width
        words = [[] for _ in range(species)]
        while at < len(lines) and not lines[at].startswith(">motif"):
            fields = lines[at].split()
            for s in range(species):
                if fields[1 + 2 * s] != "na":
                    words[s].append(fields[1 + 2 * s])
            at += 1
        records.append((label[1:], width, consensus, profile, words))
    return records


def main():
    outdir, results = sys.argv[1], sys.argv[2]
    background = [float(v) for v in sys.argv[3:7]]
    problems = []

    records = read_records(results)
    with open(outdir + "/motifs.meme") as handle:
        meme = motifs.parse(handle, "minimal")
    # A motif without an instance has no matrix: the export leaves it out.
    expected_names = [f"{label}_s{s}" for label, _w, consensus, _p, words in records
                      for s in range(len(consensus)) if words[s]]
    if [m.name for m in meme] != expected_names:
        problems.append(f"motif names {[m.name for m in meme]} != {expected_names}")
    if any(abs(meme.background[b] - background[i]) > 1e-6 for i, b in enumerate(BASES)):
        problems.append(f"background {meme.background} != {background}")

    checked = 0
    by_name = {m.name: m for m in meme}
    for label, width, consensus, profile, words in records:
        for s in range(len(consensus)):
            name = f"{label}_s{s}"
            motif = by_name.get(name)
            if motif is None:
                if words[s] or not os.path.exists(f"{outdir}/{name}.jaspar"):
                    continue
                problems.append(f"{name}: no instance, but a JASPAR file")
                continue
            sites = len(words[s])
            counts = [[sum(1 for w in words[s] if w[j] == b) for j in range(width)]
                      for b in BASES]
            if motif.length != width or motif.num_occurrences != sites:
                problems.append(f"{name}: width {motif.length}, nsites "
                                f"{motif.num_occurrences}; expected {width}, {sites}")
            for i, b in enumerate(BASES):
                if list(motif.counts[b]) != counts[i]:
                    problems.append(f"{name}: counts of {b} {list(motif.counts[b])} "
                                    f"!= {counts[i]} from the gene lines")
                # The record prints (0.5 + count) / (2 + sites) to three decimals.
                for j in range(width):
                    printed = profile[j][4 * s + i]
                    value = (0.5 + motif.counts[b][j]) / (2 + sites)
                    if abs(value - printed) > 0.0005 + 1e-9:
                        problems.append(f"{name}: position {j + 1} base {b}: the record "
                                        f"prints {printed}, the MEME counts give {value:.4f}")
            with open(f"{outdir}/{name}.jaspar") as handle:
                jaspar = motifs.read(handle, "jaspar")
            if jaspar.matrix_id != name or jaspar.name != consensus[s]:
                problems.append(f"{name}.jaspar: id {jaspar.matrix_id}, name {jaspar.name}")
            for i, b in enumerate(BASES):
                if [int(v) for v in jaspar.counts[b]] != counts[i]:
                    problems.append(f"{name}.jaspar: counts of {b} differ")
            checked += 1

    for problem in problems:
        print(problem)
    print(f"checked {checked} motifs")
    sys.exit(1 if problems else 0)


main()
