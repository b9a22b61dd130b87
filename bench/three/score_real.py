#!/usr/bin/python3
"""Scores a finder's motifs on a real yeast family by the known motifs they resemble.

    score_real.py score SETDIR PREDDIR      one line: see FIELDS
    score_real.py presence SETDIR           the share of the family's S. cerevisiae
                                            regions with a site of the factor's matrix,
                                            and the share among all promoters

A motif (ranks 1 to 5 of PREDDIR/summary.tsv) becomes a count matrix: glam2's own aligned
columns when PREDDIR/glam2.txt is there, else the words of its sites (sites.tsv, every
species, read on the site's strand; the words of the most common width). It is compared
with every matrix of the four yeast collections in bench/data/yeast-real/motifs by
Biopython's Pearson correlation of matrices (Bio.motifs, dist_pearson_at; best over
offsets and both strands, see similarity) of the probability matrices less 1/4 (see centred),
similarity = the Pearson correlation over an overlap of at least 6 columns. A motif is
the factor's when its most similar known matrix is one of the factor's (by name, or a
partner in the table ALIASES) and the similarity is at least THRESHOLD. These rules and the
threshold were fixed before any finder was run. The comparison shares no code with
gestrel-compare. Needs Debian's python3-biopython (run with /usr/bin/python3).
"""

import os
import sys

from Bio import motifs as biomotifs
from Bio.motifs.matrix import PositionSpecificScoringMatrix

HERE = os.path.dirname(os.path.abspath(__file__))
KNOWN = os.path.join(os.path.dirname(HERE), "data", "yeast-real", "motifs")
COLLECTIONS = ["macisaac_yeast.v1.meme", "SwissRegulon_s_cer.meme", "yeast_uniprobe_GR09.meme",
               "scpd_matrix.meme"]
THRESHOLD = 0.80
MIN_OVERLAP = 6
# A looser reading, reported beside: the factor is among the NEAR closest factors.
NEAR = 3
# Factors that bind as a complex or with a paralog of the same site: the partner's matrix
# counts as the factor's. GCR2 binds no DNA itself (its sites are GCR1's), HAP4 is the
# activator of the HAP2/3/5 CCAAT complex, SWI4 binds with SWI6 (SBF), MSN2 and MSN4 share
# the stress element.
ALIASES = {"GCR2": {"GCR1"}, "HAP4": {"HAP2", "HAP3", "HAP5"}, "SWI4": {"SWI6"},
           "MSN2": {"MSN4"}}
KNOWN_SITES = 20  # a known matrix counts as this many sites (MEME's customary stand-in)
PSEUDO = 0.25     # per cell, for known and found matrices alike
PRESENCE = 1e-4   # a site of the factor's matrix: log-odds score at this chance per position
FIELDS = ["right1", "sim1", "match1", "right_rank", "evalue1", "called", "motifs", "factor_sim1", "near1"]


def centred(counts):
    """The matrix Biopython compares: probabilities less 1/4 (a uniform column is zero)."""
    total = [sum(counts[b][i] for b in "ACGT") for i in range(len(counts["A"]))]
    values = {b: [counts[b][i] / total[i] - 0.25 for i in range(len(total))] for b in "ACGT"}
    return PositionSpecificScoringMatrix("ACGT", values)


def pssm_from_rows(rows, sites):
    return centred({b: [r[i] * sites + PSEUDO for r in rows] for i, b in enumerate("ACGT")})


def read_known():
    """(collection, factor name in capitals, PSSM) of every known matrix."""
    known = []
    for coll in COLLECTIONS:
        name, rows, logodds = None, None, False
        entries = []
        for line in open(os.path.join(KNOWN, coll)):
            fields = line.split()
            if line.startswith("MOTIF"):
                # UniPROBE ids are accessions, the factor is the second field
                name = (fields[2] if coll.startswith("yeast_uniprobe") and len(fields) > 2
                        else fields[1]).upper()
                rows = []
                entries.append((name, rows))
            elif "matrix" in line and rows is not None:
                logodds = line.startswith("log-odds")
            elif rows is not None and len(fields) == 4:
                try:
                    values = [float(x) for x in fields]
                except ValueError:
                    continue
                if logodds:  # UniPROBE: 100 x log2(p / 0.25)
                    values = [0.25 * 2 ** (v / 100.0) for v in values]
                total = sum(values)
                rows.append([v / total for v in values])
        for name, rows in entries:
            if rows:
                known.append((coll, name, pssm_from_rows(rows, KNOWN_SITES), rows))
    return known


def similarity(a, b):
    """Biopython's Pearson correlation at an offset (dist_pearson_at), best over both
    strands of `a` and every offset where the two overlap by at least MIN_OVERLAP columns
    (or the shorter one's width). Biopython's own dist_pearson takes every offset, and
    it correlates the overlap alone, so one matching column scores 1."""
    best = -2.0
    for query in (a, a.reverse_complement()):
        need = min(MIN_OVERLAP, query.length, b.length)
        for offset in range(-query.length + 1, b.length):
            if offset < 0:
                overlap = min(query.length + offset, b.length)
            else:
                overlap = min(b.length - offset, query.length)
            if overlap < need:
                continue
            try:
                p = query.dist_pearson_at(b, -offset) if offset < 0 else \
                    b.dist_pearson_at(query, offset)
            except ZeroDivisionError:  # uniform columns only
                continue
            best = max(best, p)
    return best


def read_table(path):
    with open(path) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in handle if line.strip()]


def glam2_matrices(path):
    """Aligned columns of every alignment in glam2's text output, in its order."""
    matrices, stars = [], None
    for line in open(path):
        if line.startswith("Score:"):
            stars = None
            matrices.append([])
        elif matrices and stars is None and "*" in line and not line.strip("* .\n"):
            stars = [i for i, ch in enumerate(line.rstrip("\n")) if ch == "*"]
            rows = matrices[-1]
        elif matrices and stars is not None:
            fields = line.split()
            if len(fields) < 5:
                stars = None
                continue
            # the aligned text starts where the star line's columns do
            if not rows:
                rows.extend([0.0] * 4 for _ in stars)
            for k, col in enumerate(stars):
                ch = line[col].upper() if col < len(line) else "."
                if ch in "ACGT":
                    rows[k]["ACGT".index(ch)] += 1
    return matrices


def site_matrices(pred, names):
    words = {}
    for row in read_table(os.path.join(pred, "sites.tsv")):
        if row.get("motif") in names and row.get("word"):
            words.setdefault(row["motif"], []).append(row["word"].upper())
    out = []
    for name in names:
        ws = words.get(name, [])
        if not ws:
            out.append(None)
            continue
        widths = {}
        for w in ws:
            widths[len(w)] = widths.get(len(w), 0) + 1
        width = max(widths, key=lambda k: (widths[k], k))
        rows = [[0.0] * 4 for _ in range(width)]
        for w in ws:
            if len(w) == width:
                for i, ch in enumerate(w):
                    if ch in "ACGT":
                        rows[i]["ACGT".index(ch)] += 1
        out.append(rows)
    return out


def to_pssm(rows):
    if not rows or not any(sum(r) for r in rows):
        return None
    return centred({b: [r[i] + PSEUDO for r in rows] for i, b in enumerate("ACGT")})


def factor_names(setdir):
    for line in open(os.path.join(setdir, "set.tsv")):
        key, _, value = line.rstrip("\n").partition("\t")
        if key == "factor":
            return {value.upper()} | ALIASES.get(value.upper(), set()) if value != "-" else set()
    return set()


def score(setdir, pred):
    summary = read_table(os.path.join(pred, "summary.tsv"))
    summary.sort(key=lambda r: int(r["rank"]))
    names = [r["motif"] for r in summary[:5]]
    if os.path.exists(os.path.join(pred, "glam2.txt")):
        matrices = glam2_matrices(os.path.join(pred, "glam2.txt"))[:5]
    else:
        matrices = site_matrices(pred, names)
    known = read_known()
    factor = factor_names(setdir)
    results, factor_sim1, near1 = [], 0.0, False
    for rows in matrices:
        pssm = to_pssm(rows)
        if pssm is None:
            results.append((0.0, "-", False))
            continue
        sims = [(similarity(pssm, k), coll, name) for coll, name, k, _ in known]
        best = max(sims, key=lambda t: t[0])
        if not results:
            factor_sim1 = max([t[0] for t in sims if t[2] in factor] or [0.0])
            # the factor among the NEAR closest factors (one entry per factor name)
            ranked, names = sorted(sims, key=lambda t: -t[0]), []
            for t in ranked:
                if t[2] not in names:
                    names.append(t[2])
                if len(names) == NEAR:
                    break
            near1 = any(n in factor for n in names) and factor_sim1 >= THRESHOLD
        results.append((best[0], "%s:%s" % (best[1].split("_")[0], best[2]),
                        best[2] in factor and best[0] >= THRESHOLD))

    def evalue(r):
        try:
            return float(r["evalue"])
        except (KeyError, ValueError):
            return None

    e1 = evalue(summary[0]) if summary else None
    called = sum(1 for r in summary if evalue(r) is not None and evalue(r) <= 0.05)
    right_rank = next((str(i + 1) for i, r in enumerate(results) if r[2]), "na")
    sim1, match1, right1 = results[0] if results else (0.0, "-", False)
    print("\t".join([str(int(right1)), "%.3f" % sim1, match1, right_rank,
                     "na" if e1 is None else "%.3g" % e1, str(called), str(len(summary)),
                     "%.3f" % factor_sim1, str(int(near1))]))


def presence(setdir):
    """Share of the family's genes (S. cerevisiae) with a site of the factor's first known
    matrix (MacIsaac's first) on either strand, a site being a log-odds score that a
    position of background sequence (the composition of all promoters below) reaches with
    chance PRESENCE; and the same share among the promoters of all genes in no shipped set."""
    from Bio.Seq import Seq
    factor = factor_names(setdir)
    own = [k for k in read_known() if k[1] in factor]
    genome = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(setdir))),
                          "_promoters-nonset", "Scer.fa")
    if not own or not os.path.exists(genome):
        print("na\tna")
        return

    def read(path):
        seqs, name = {}, None
        for line in open(path):
            if line.startswith(">"):
                name = line[1:].split()[0]
                seqs[name] = []
            elif name:
                seqs[name].append(line.strip().upper())
        return ["".join(v) for v in seqs.values()]

    everywhere = read(genome)
    counts = {b: sum(s.count(b) for s in everywhere) for b in "ACGT"}
    at = (counts["A"] + counts["T"]) / 2.0 / sum(counts.values())
    background = {"A": at, "T": at, "C": 0.5 - at, "G": 0.5 - at}
    rows = own[0][3]
    motif = biomotifs.Motif(alphabet="ACGT", counts={
        b: [r[i] * KNOWN_SITES + PSEUDO for r in rows] for i, b in enumerate("ACGT")})
    pssm = motif.counts.normalize().log_odds(background)
    cut = pssm.distribution(background=background, precision=10 ** 3).threshold_fpr(PRESENCE)
    rc = pssm.reverse_complement()

    def share(seqs):
        hits = 0
        for s in seqs:
            if len(s) >= pssm.length and max(max(pssm.calculate(Seq(s))),
                                             max(rc.calculate(Seq(s)))) >= cut:
                hits += 1
        return hits / max(1, len(seqs))

    print("%.3f\t%.3f" % (share(read(os.path.join(setdir, "sp0.fa"))), share(everywhere)))


def main(argv):
    if len(argv) == 3 and argv[0] == "score":
        score(argv[1], argv[2])
    elif len(argv) == 2 and argv[0] == "presence":
        presence(argv[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
