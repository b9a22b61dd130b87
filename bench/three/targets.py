#!/usr/bin/env python3
"""The targets of the three-source benchmark, one column per (label, part) measured.

    targets.py RESULTS_DIR METHOD LABEL:PART [LABEL:PART ...]

Reads RESULTS_DIR/LABEL/PART.tsv (run.sh's rows; peer rows may come from any label's file
of the same part, since peer runs do not depend on the build) and prints a Markdown table:
for METHOD (a gestrel method), each target and how far it is.
"""

import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table  # noqa: E402


def peer_rows(results_dir, part):
    rows = {}
    for path in sorted(glob.glob(os.path.join(results_dir, "*", part + ".tsv"))):
        for r in table.read_rows(path):
            if table.is_peer(r["method"]) and r["ok"]:
                rows[(r["family"], r["method"])] = r
    return rows


def column(results_dir, method, label, part, chosen):
    rows = [r for r in table.read_rows(os.path.join(results_dir, label, part + ".tsv"))
            if r["method"] == method]
    peers = peer_rows(results_dir, part)
    cells = {}
    for source in ("own", "second"):
        mine = {r["family"]: table.num(r["npc1"]) for r in rows
                if r["source"] == source and r["kind"] == "motif" and r["ok"]}
        ref = chosen.get(source)
        theirs = {f: table.num(peers[(f, ref)]["npc1"]) for f in mine if (f, ref) in peers}
        best = {}
        for (f, m), r in peers.items():
            if f in mine:
                best[f] = max(best.get(f, 0.0), table.num(r["npc1"]) or 0.0)
        both = [f for f in mine if f in theirs]
        if both:
            a = table.mean([mine[f] for f in both])
            b = table.mean([theirs[f] for f in both])
            ge = sum(1 for f in both if (mine[f] or 0) >= (theirs[f] or 0))
            geb = sum(1 for f in both if (mine[f] or 0) >= best.get(f, 0))
            cells[source + "-ratio"] = "%.3f / %.3f = **%.2f x**" % (a, b, a / b if b else float("nan"))
            cells[source + "-share"] = "**%d/%d** (%d %%); hindsight best %d/%d" % (
                ge, len(both), round(100 * ge / len(both)), geb, len(both))
        elif mine:
            cells[source + "-ratio"] = "%.3f / (no peer runs)" % table.mean(list(mine.values()))
    real = [r for r in rows if r["source"] == "real" and r["kind"] == "motif" and r["ok"]]
    if real:
        present = [r for r in real if (table.num(r["presence"].split(" ")[0]) or 0) >= 1 / 3]
        right = [r for r in present if r["right1"] == "1"]
        e_ok = [r for r in present if r["right1"] == "1" and (table.num(r["evalue1"]) or 9) <= 0.05]
        cells["real-present"] = "**%d/%d** (all sets %d/%d)" % (
            len(right), len(present), sum(1 for r in real if r["right1"] == "1"), len(real))
        cells["real-e"] = "**%d/%d** (all sets %d/%d)" % (
            len(e_ok), len(present),
            sum(1 for r in real if r["right1"] == "1" and (table.num(r["evalue1"]) or 9) <= 0.05),
            len(real))
        fams = {r["family"] for r in real}
        pm = {}
        for (f, m), r in peers.items():
            if f in fams:
                pm.setdefault(m, 0)
                pm[m] += r["right1"] == "1"
        if pm:
            glam = max((v, m) for m, v in pm.items() if m.startswith("glam2"))
            elph = max((v, m) for m, v in pm.items() if m.startswith("elph"))
            cells["real-peers"] = "%d against glam2 %d (%s), elph %d (%s)" % (
                sum(1 for r in real if r["right1"] == "1"), glam[0], glam[1], elph[0], elph[1])
    nulls = [r for r in rows if r["kind"] == "null" and r["ok"]]
    if nulls:
        k = sum(1 for r in nulls if (table.num(r["called"]) or 0) > 0)
        lo, hi = table.clopper_pearson(k, len(nulls))
        cells["nulls"] = "**%d/%d = %.1f %%** [%.1f, %.1f]" % (k, len(nulls), 100.0 * k / len(nulls),
                                                            100 * lo, 100 * hi)
    walls = []
    for r in rows:
        if r["kind"] == "motif" and r["ok"] and (r["family"], "glam2-sp0") in peers:
            g = table.num(peers[(r["family"], "glam2-sp0")]["wall_s"])
            if g:
                walls.append(table.num(r["wall_s"]) / g)
    if walls:
        walls.sort()
        cells["cost"] = "median %.2f x glam2's; at most glam2's on %d/%d" % (
            walls[len(walls) // 2], sum(1 for w in walls if w <= 1), len(walls))
    return cells


TARGETS = [
    ("own-ratio", "Own generator: rank-1 nPC mean >= 1.2 x the chosen peer mode's"),
    ("own-share", "Own generator: >= the chosen peer mode on 60 % of families"),
    ("second-ratio", "Second generator: rank-1 nPC mean >= 1.2 x the chosen peer mode's"),
    ("second-share", "Second generator: >= the chosen peer mode on 60 % of families"),
    ("real-present", "Real: factor's motif at rank 1 on >= 80 % of the sets where present in >= 1/3"),
    ("real-e", "Real: ... and at E <= 0.05 on >= 70 %"),
    ("real-peers", "Real: right at rank 1, more than glam2 and elph in their best modes (best on this part)"),
    ("nulls", "Nulls: <= 5 % of families with a motif at E <= 0.05"),
    ("cost", "Cost: default preset (one thread) at most glam2's wall time (defaults, species 0)"),
]


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    results_dir, method, columns = argv[0], argv[1], argv[2:]
    chosen = table.chosen_peers(results_dir)
    data = [(c, column(results_dir, method, *c.split(":"), chosen)) for c in columns]
    print("Peer modes chosen on the tuning part: " + ", ".join(
        "%s %s" % kv for kv in sorted(chosen.items())) + ".\n")
    print("| target (%s) | " % method + " | ".join(c for c, _ in data) + " |")
    print("|---|" + "---|" * len(data))
    for key, text in TARGETS:
        print("| %s | " % text + " | ".join(cells.get(key, "-") for _, cells in data) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
