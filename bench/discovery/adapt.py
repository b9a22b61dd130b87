#!/usr/bin/env python3
"""Turns the outputs of motif finders into the benchmark's predictions format.

    adapt.py pool SETDIR OUT.fa            all species in one FASTA, names GENE|SPECIES
    adapt.py input SETDIR OUT.fa sp0|pooled [mask] [both]
                                            a peer's input: species 0 alone or pooled;
                                            mask: low-complexity stretches to N (see
                                            low_complexity); both: every sequence followed
                                            by SPACER Ns and its reverse complement, for
                                            a finder that reads one strand
    adapt.py glam2 SETDIR GLAM2.txt OUTDIR  glam2's text output (every alignment a motif)
    adapt.py elph SETDIR ELPH.txt OUTDIR [both]
                                            elph's output (one motif); both: its input was
                                            written with both
    adapt.py gestrel SETDIR RUNDIR OUTDIR   gestrel's final results file, through
                                            gestrel-export's sites.tsv (GESTREL_EXPORT)
    adapt.py composition SETDIR             A,C,G,T of all species, both strands

OUTDIR gets summary.tsv (rank, motif, evalue: these finders give no E-value, so "na")
and sites.tsv (motif, gene, species, start, end, strand, word), 1-based inclusive on
the forward strand of the set's FASTA sequences. Every site's word is checked against
the sequence it names (an N of a masked input matches any base), so a misread
coordinate stops the adapter.
"""

import glob
import os
import re
import subprocess
import sys

COMPLEMENT = str.maketrans("ACGTNacgtn", "TGCANtgcan")
# Ns between a sequence and its reverse complement in a "both" input: longer than any
# motif a peer is asked for, so no site spans the two strands unmasked.
SPACER = 30


def read_fasta(path):
    records, name = {}, None
    with open(path) as handle:
        for line in handle:
            line = line.strip()
            if line.startswith(">"):
                name = line[1:].split()[0]
                records[name] = []
            elif name is not None:
                records[name].append(line)
    return {key: "".join(parts).upper() for key, parts in records.items()}


def read_set(setdir):
    species = []
    s = 0
    while os.path.exists(os.path.join(setdir, "sp%d.fa" % s)):
        species.append(read_fasta(os.path.join(setdir, "sp%d.fa" % s)))
        s += 1
    return species


def split_name(name):
    """GENE|SPECIES from a pooled file, or GENE of species 0."""
    if "|" in name:
        gene, s = name.rsplit("|", 1)
        return gene, int(s)
    return name, 0


def write_prediction(outdir, motifs, sites, species):
    """motifs: ids by rank; sites: (motif, gene, species, start, end, strand)."""
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "summary.tsv"), "w") as out:
        out.write("rank\tmotif\tevalue\n")
        for rank, motif in enumerate(motifs, 1):
            out.write("%d\t%s\tna\n" % (rank, motif))
    with open(os.path.join(outdir, "sites.tsv"), "w") as out:
        out.write("motif\tgene\tspecies\tstart\tend\tstrand\tword\n")
        for motif, gene, s, start, end, strand in sites:
            sequence = species[s][gene]
            if not (1 <= start <= end <= len(sequence)):
                sys.exit("adapt.py: %s %s|%d: site %d-%d outside the sequence" %
                         (motif, gene, s, start, end))
            word = sequence[start - 1:end]
            if strand == "-":
                word = word.translate(COMPLEMENT)[::-1]
            out.write("%s\t%s\t%d\t%d\t%d\t%s\t%s\n" % (motif, gene, s, start, end, strand, word))


def check_word(species, gene, s, start, end, strand, seen):
    sequence = species[s][gene]
    word = sequence[start - 1:end]
    if strand == "-":
        word = word.translate(COMPLEMENT)[::-1]
    seen = seen.upper()
    return len(word) == len(seen) and all(b == c or c == "N" for b, c in zip(word, seen))


def triplet_score(counts, triplets):
    """The DUST score of a stretch: sum over triplets of c(c-1)/2, over (triplets - 1)."""
    return sum(c * (c - 1) // 2 for c in counts.values()) / (triplets - 1) if triplets > 1 else 0


def low_complexity(sequence, window=64, level=1.5, run=6):
    """Positions to mask, DUST-like: in every 64-base window whose triplet score is above
    level, the stretch of it with the highest score; and every run of one base of at least
    run bases. On the benchmark's families level 1.5 and runs of 6 mask about 2 % of
    the bases (a lower level soon reaches planted sites)."""
    masked = [False] * len(sequence)
    for i in range(max(1, len(sequence) - window + 1)):
        part = sequence[i:i + window]
        counts = {}
        for k in range(len(part) - 2):
            counts[part[k:k + 3]] = counts.get(part[k:k + 3], 0) + 1
        if triplet_score(counts, len(part) - 2) <= level:
            continue
        best, best_from, best_to = 0.0, 0, 0
        for a in range(len(part) - 2):
            counts, pairs = {}, 0
            for b in range(a + 3, len(part) + 1):
                word = part[b - 3:b]
                pairs += counts.get(word, 0)
                counts[word] = counts.get(word, 0) + 1
                triplets = b - a - 2
                if triplets > 1 and pairs / (triplets - 1) > best:
                    best, best_from, best_to = pairs / (triplets - 1), a, b
        for k in range(i + best_from, i + best_to):
            masked[k] = True
    i = 0
    while i < len(sequence):
        j = i
        while j < len(sequence) and sequence[j] == sequence[i]:
            j += 1
        if j - i >= run:
            masked[i:j] = [True] * (j - i)
        i = j
    return masked


def peer_input(setdir, out_path, mode, *flags):
    if mode not in ("sp0", "pooled") or any(f not in ("mask", "both") for f in flags):
        sys.exit(__doc__)
    species = read_set(setdir)
    if mode == "sp0":
        records = [(gene, sequence) for gene, sequence in species[0].items()]
    else:
        records = [("%s|%d" % (gene, s), sequence)
                   for s, by_gene in enumerate(species) for gene, sequence in by_gene.items()]
    with open(out_path, "w") as out:
        for name, sequence in records:
            if "mask" in flags:
                sequence = "".join("N" if m else b
                                   for b, m in zip(sequence, low_complexity(sequence)))
            if "both" in flags:
                sequence += "N" * SPACER + sequence.translate(COMPLEMENT)[::-1]
            out.write(">%s\n" % name)
            for i in range(0, len(sequence), 60):
                out.write(sequence[i:i + 60] + "\n")


def pool(setdir, out_path):
    with open(out_path, "w") as out:
        for s, records in enumerate(read_set(setdir)):
            for gene, sequence in records.items():
                out.write(">%s|%d\n" % (gene, s))
                for i in range(0, len(sequence), 60):
                    out.write(sequence[i:i + 60] + "\n")


def glam2(setdir, path, outdir):
    """Alignments follow "Score:" lines, in glam2's order (best first); a site line is
    NAME START ALIGNED END STRAND SCORE, START > END on the reverse strand."""
    species = read_set(setdir)
    motifs, sites = [], []
    current = None
    line_pattern = re.compile(r"^(\S+)\s+(\d+)\s+([A-Za-z.]+)\s+(\d+)\s+([+-])\s+\S+$")
    with open(path) as handle:
        for line in handle:
            if line.startswith("Score:"):
                current = "glam2_%d" % (len(motifs) + 1)
                motifs.append(current)
                continue
            match = line_pattern.match(line.rstrip("\n"))
            if not match or current is None:
                continue
            name, a, aligned, b, strand = match.groups()
            gene, s = split_name(name)
            if s >= len(species) or gene not in species[s]:
                continue
            start, end = sorted((int(a), int(b)))
            letters = aligned.replace(".", "")
            if not check_word(species, gene, s, start, end, strand, letters):
                sys.exit("adapt.py: %s: glam2 site %s %s-%s does not match the sequence" %
                         (path, name, a, b))
            sites.append((current, gene, s, start, end, strand))
    write_prediction(outdir, motifs, sites, species)


def elph(setdir, path, outdir, *flags):
    """The site table after "Seq.no": NO POS LEFT MOTIF RIGHT PROB D NAME, POS 1-based,
    forward strand of elph's input; with both, a site in the second half of a sequence
    is on the reverse strand, and one on the spacer is dropped."""
    if any(f != "both" for f in flags):
        sys.exit(__doc__)
    species = read_set(setdir)
    sites = []
    in_table = False
    with open(path) as handle:
        for line in handle:
            fields = line.split()
            if fields[:2] == ["Seq.no", "Pos"]:
                in_table = True
                continue
            if not in_table:
                continue
            if not fields or not fields[0].isdigit():
                if sites:
                    break
                continue
            pos = int(fields[1])
            word = [f for f in fields[2:-3] if f.isupper()]
            if len(word) != 1:
                continue
            gene, s = split_name(fields[-1])
            start, end, strand = pos, pos + len(word[0]) - 1, "+"
            if flags:
                length = len(species[s][gene])
                if end > length and start <= length + SPACER:
                    continue
                if start > length:
                    start, end, strand = (2 * length + SPACER + 1 - end,
                                          2 * length + SPACER + 1 - start, "-")
            if not check_word(species, gene, s, start, end, strand, word[0]):
                sys.exit("adapt.py: %s: elph site %s at %d does not match" % (path, fields[-1], pos))
            sites.append(("elph_1", gene, s, start, end, strand))
    write_prediction(outdir, ["elph_1"] if sites else [], sites, species)


def gestrel(setdir, rundir, outdir):
    """Records in the order of the final file (gestrel's own ranking by score)."""
    species = read_set(setdir)
    final = glob.glob(os.path.join(rundir, "*_MotifFound.txt"))
    if len(final) != 1:
        sys.exit("adapt.py: %s: expected one final results file" % rundir)
    export = os.path.join(rundir, "export")
    params = [p for p in glob.glob(os.path.join(rundir, "*.txt"))
              if os.path.basename(p) not in ("control.txt", "sequences.txt", "names.txt")
              and not p.endswith("Temp.txt") and not p.endswith("MotifFound.txt")]
    subprocess.run([os.environ.get("GESTREL_EXPORT", "gestrel-export"), final[0], export,
                    "--params", params[0], "--sequences", os.path.join(rundir, "sequences.txt")],
                   check=True, stdout=subprocess.DEVNULL)
    with open(final[0]) as handle:
        motifs = [line[1:].split()[0] for line in handle if line.startswith(">")]
    sites = []
    with open(os.path.join(export, "sites.tsv")) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        col = {name: i for i, name in enumerate(header)}
        for line in handle:
            f = line.rstrip("\n").split("\t")
            motif = f[col["record"]]
            if f[col["start"]] == "na":
                continue
            gene, s = f[col["gene"]], int(f[col["species"]])
            start, end = int(f[col["start"]]), int(f[col["end"]])
            if not check_word(species, gene, s, start, end, f[col["strand"]], f[col["word"]]):
                sys.exit("adapt.py: %s: gestrel site %s|%d %d does not match" %
                         (rundir, gene, s, start))
            sites.append((motif, gene, s, start, end, f[col["strand"]]))
    write_prediction(outdir, motifs, sites, species)


def composition(setdir):
    counts = {b: 0 for b in "ACGT"}
    for records in read_set(setdir):
        for sequence in records.values():
            for b in "ACGT":
                counts[b] += sequence.count(b)
    at = (counts["A"] + counts["T"]) / 2
    cg = (counts["C"] + counts["G"]) / 2
    total = 2 * (at + cg)
    a, c = round(at / total, 4), round(cg / total, 4)
    print("%.4f,%.4f,%.4f,%.4f" % (a, c, c, 1 - a - 2 * c))


def main(argv):
    # name: (function, fixed arguments, optional flags at most)
    commands = {"composition": (composition, 1, 0), "pool": (pool, 2, 0),
                "input": (peer_input, 3, 2), "glam2": (glam2, 3, 0), "elph": (elph, 3, 1),
                "gestrel": (gestrel, 3, 0)}
    if len(argv) < 2 or argv[1] not in commands or not (
            0 <= len(argv) - 2 - commands[argv[1]][1] <= commands[argv[1]][2]):
        sys.exit(__doc__)
    commands[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
