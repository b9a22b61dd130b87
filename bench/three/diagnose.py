#!/usr/bin/python3
"""Where gestrel-discover lost a family's motif: one line per family.

    diagnose.py FAMILYDIR PREDDIR

The true motif is the planted sites' matrix (truth.tsv, species 0) for a simulated family,
the factor's known matrices for a real one. Every candidate of PREDDIR/candidates.tsv is
compared with it by its consensus (IUPAC letters spread evenly), with score_real.py's
similarity; a candidate at SIMILAR or more is a true candidate. On a simulated family a
reported motif whose own sites reach nPC FOUND holds the planted motif, whatever its
consensus. Prints: family, the best candidate's similarity, the number of true
candidates, and the first of: "rank 1" (the rank-1 motif holds the sites or a true
candidate), "ranked low (rank K)", "merged (into rank K)" (true candidates only inside a
motif whose representative is another), "filtered (low complexity)", "not reported"
(true candidates, in no motif) or "not a candidate".
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score_real  # noqa: E402

SIMILAR = 0.80
FOUND = 0.25  # a reported motif whose own nPC reaches this holds the planted sites
IUPAC = {"A": "A", "C": "C", "G": "G", "T": "T", "R": "AG", "Y": "CT", "S": "CG", "W": "AT",
         "K": "GT", "M": "AC", "B": "CGT", "D": "AGT", "H": "ACT", "V": "ACG", "N": "ACGT"}


def consensus_pssm(word):
    rows = []
    for ch in word.upper():
        allowed = IUPAC.get(ch, "ACGT")
        rows.append([10.0 / len(allowed) if b in allowed else 0.0 for b in "ACGT"])
    return score_real.to_pssm(rows)


def truth_pssms(setdir):
    truth = os.path.join(setdir, "truth.tsv")
    if os.path.exists(truth):
        words = []
        for line in open(truth):
            f = line.rstrip("\n").split("\t")
            if len(f) >= 6 and f[1] == "0" and not line.startswith(("#", "gene")):
                words.append(f[5].upper())
        if not words:
            return []
        width = max(set(len(w) for w in words), key=[len(w) for w in words].count)
        rows = [[0.0] * 4 for _ in range(width)]
        for w in words:
            if len(w) == width:
                for i, ch in enumerate(w):
                    if ch in "ACGT":
                        rows[i]["ACGT".index(ch)] += 1
        return [score_real.to_pssm(rows)]
    factor = score_real.factor_names(setdir)
    return [k for _, name, k, _ in score_real.read_known() if name in factor]


def motif_npc(setdir, pred):
    """Simulated families: every reported motif's nPC over species 0 (as discbench-score
    counts it: positions in a planted site and in a site of the motif, either strand)."""
    truth = os.path.join(setdir, "truth.tsv")
    if not os.path.exists(truth):
        return {}
    planted = set()
    for line in open(truth):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 6 and f[1] == "0" and f[2].isdigit():
            planted.update((f[0], i) for i in range(int(f[2]), int(f[3]) + 1))
    found = {}
    for r in score_real.read_table(os.path.join(pred, "sites.tsv")):
        if r.get("species") == "0":
            found.setdefault(r["motif"], set()).update(
                (r["gene"], i) for i in range(int(r["start"]), int(r["end"]) + 1))
    out = {}
    for motif, positions in found.items():
        tp = len(positions & planted)
        out[motif] = tp / max(1, len(positions | planted))
    return out


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    setdir, pred = argv
    truths = truth_pssms(setdir)
    rows = score_real.read_table(os.path.join(pred, "candidates.tsv"))
    ranks = {r["motif"]: int(r["rank"]) for r in score_real.read_table(os.path.join(pred, "summary.tsv"))}
    true, best = [], 0.0
    for r in rows:
        q = consensus_pssm(r["consensus"])
        if q is None:
            continue
        s = max([score_real.similarity(q, t) for t in truths] or [0.0])
        best = max(best, s)
        if s >= SIMILAR:
            true.append(r)
    name = os.path.basename(setdir.rstrip("/"))
    npcs = motif_npc(setdir, pred)
    held = sorted((ranks[m], v) for m, v in npcs.items() if m in ranks and v >= FOUND)
    if held:
        verdict = "rank 1" if held[0][0] == 1 else "ranked low (rank %d, nPC %.2f)" % held[0]
    elif not true:
        verdict = "not a candidate"
    else:
        reps = [ranks[r["motif"]] for r in true if r.get("best") == "1" and r.get("motif") in ranks]
        inside = [ranks[r["motif"]] for r in true if r.get("motif") in ranks]
        if reps and min(reps) == 1:
            verdict = "rank 1"
        elif inside and min(inside) == 1:
            verdict = "merged (into rank 1)"
        elif reps:
            verdict = "ranked low (rank %d)" % min(reps)
        elif inside:
            verdict = "merged (into rank %d)" % min(inside)
        elif all(r.get("low_complexity") == "1" for r in true):
            verdict = "filtered (low complexity)"
        else:
            verdict = "not reported"
    print("%s\t%.2f\t%d\t%s" % (name, best, len(true), verdict))


if __name__ == "__main__":
    main(sys.argv[1:])
