#!/usr/bin/env python3
"""Writes the three-source benchmark's tables (Markdown) from run.sh's rows.

    table.py PART.tsv RESULTS_DIR LABEL PART

The peer mode a gestrel method is compared with on a source is the one with the highest
mean rank-1 nPC (simulated) or the most sets right at rank 1 (real) on the TUNING part:
found in RESULTS_DIR/*/tuning.tsv (peer runs do not depend on the build).
"""

import glob
import math
import os
import sys

SIM_FIELDS = ["npc1", "npc5", "sens1", "motifs", "evalue1", "called"]
REAL_FIELDS = ["right1", "sim1", "match1", "right_rank", "evalue1", "called", "motifs",
               "factor_sim1", "near1"]


def read_rows(path):
    rows = []
    with open(path) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        for line in handle:
            r = dict(zip(header, line.rstrip("\n").split("\t")))
            fields = SIM_FIELDS if r["source"] != "real" else REAL_FIELDS
            values = r["score"].split(" ") if r["score"] != "na" else []
            r.update(zip(fields, values))
            r["ok"] = r["status"] == "0" and len(values) >= 6
            rows.append(r)
    return rows


def num(x):
    try:
        return float(x)
    except (TypeError, ValueError):
        return None


def is_peer(method):
    return not method.startswith("gestrel")


def clopper_pearson(k, n, level=0.95):
    """Exact binomial interval, by bisection on the binomial tail."""
    if n == 0:
        return (0.0, 1.0)

    def tail_ge(p):  # P(X >= k)
        return sum(math.comb(n, i) * p ** i * (1 - p) ** (n - i) for i in range(k, n + 1))

    def tail_le(p):  # P(X <= k)
        return sum(math.comb(n, i) * p ** i * (1 - p) ** (n - i) for i in range(0, k + 1))

    a = (1 - level) / 2

    def solve(f, target, increasing):
        lo, hi = 0.0, 1.0
        for _ in range(60):
            mid = (lo + hi) / 2
            if (f(mid) < target) == increasing:
                lo = mid
            else:
                hi = mid
        return (lo + hi) / 2

    low = 0.0 if k == 0 else solve(tail_ge, a, True)
    high = 1.0 if k == n else solve(tail_le, a, False)
    return low, high


def mean(xs):
    xs = [x for x in xs if x is not None]
    return sum(xs) / len(xs) if xs else None


def fmt(x, digits=3):
    return "na" if x is None else ("%.*f" % (digits, x))


def chosen_peers(results_dir):
    """source -> the peer mode best on the tuning part."""
    rows = []
    for path in sorted(glob.glob(os.path.join(results_dir, "*", "tuning.tsv"))):
        rows += [r for r in read_rows(path) if is_peer(r["method"]) and r["kind"] == "motif"]
    best = {}
    for source in ("own", "second", "real"):
        by_method = {}
        for r in rows:
            if r["source"] == source and r["ok"]:
                key = (r["family"], r["method"])
                by_method.setdefault(r["method"], {})[key] = r
        scores = {}
        for method, runs in by_method.items():
            values = [num(r["npc1"] if source != "real" else r["right1"]) for r in runs.values()]
            scores[method] = (mean(values), len(values))
        if scores:
            most = max(n for _, n in scores.values())
            full = {m: v for m, (v, n) in scores.items() if n == most}
            best[source] = max(full, key=lambda m: full[m])
    return best


def planted_table(rows, source, chosen, out):
    rows = [r for r in rows if r["source"] == source and r["kind"] == "motif"]
    if not rows:
        return
    fams = sorted({r["family"] for r in rows})
    methods = sorted({r["method"] for r in rows}, key=lambda m: (is_peer(m), m))
    npc = {(r["family"], r["method"]): num(r["npc1"]) if r["ok"] else None for r in rows}
    npc5 = {(r["family"], r["method"]): num(r["npc5"]) if r["ok"] else None for r in rows}
    peers = [m for m in methods if is_peer(m)]
    best_peer = {f: max([npc.get((f, m)) or 0 for m in peers] or [None]) for f in fams}
    ref = chosen.get(source)
    out.append("\n**%s generator, planted motifs (%d families)**; peer mode chosen on tuning: %s\n"
               % ("Own" if source == "own" else "Second", len(fams), ref or "none yet"))
    out.append("| method | runs | rank-1 nPC | best of 5 | x chosen peer | >= chosen peer | "
               ">= best peer (hindsight) | wall s | cpu s |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    for m in methods:
        mine = [npc.get((f, m)) for f in fams if (f, m) in npc]
        runs = [r for r in rows if r["method"] == m]
        ratio = ge_ref = ge_best = ""
        if not is_peer(m):
            mr = mean([npc.get((f, ref)) for f in fams if (f, m) in npc]) if ref else None
            mm = mean(mine)
            ratio = fmt(mm / mr, 2) if mr and mm is not None else "na"
            if ref:
                ge_ref = "%d/%d" % (sum(1 for f in fams if (f, m) in npc and (npc[(f, m)] or 0)
                                        >= (npc.get((f, ref)) or 0)), len(mine))
            if peers:
                ge_best = "%d/%d" % (sum(1 for f in fams if (f, m) in npc and (npc[(f, m)] or 0)
                                         >= best_peer[f]), len(mine))
        out.append("| %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
            m, len(runs), fmt(mean(mine)), fmt(mean([npc5.get((f, m)) for f in fams])), ratio,
            ge_ref, ge_best, fmt(mean([num(r["wall_s"]) for r in runs]), 1),
            fmt(mean([num(r["cpu_s"]) for r in runs]), 1)))
    if peers:
        out.append("| best peer per family (hindsight) | %d | %s | | | | | | |"
                   % (len(fams), fmt(mean(list(best_peer.values())))))
    # per family
    show = [m for m in methods if not is_peer(m)] + ([ref] if ref else [])
    out.append("\n| family | kind | " + " | ".join(show) + " | best peer | gestrel-discover: the true motif |")
    out.append("|---|---|" + "---|" * (len(show) + 2))
    kinds = {r["family"]: r["motif_kind"] for r in rows}
    diag = {r["family"]: r.get("diagnosis", "-") for r in rows if r["method"] == "gestrel-discover"}
    missed, every = {}, {}
    for f in fams:
        cells = []
        for m in show:
            v, v5 = npc.get((f, m)), npc5.get((f, m))
            cells.append("na" if v is None else ("%.2f" % v + (" (%.2f)" % v5 if v5 and v5 > v + 0.05 else "")))
        d = diag.get(f, "-")
        out.append("| %s | %s | %s | %s | %s |" % (f, kinds[f], " | ".join(cells), fmt(best_peer[f], 2), d))
        if d != "-":
            v = d.split(" ", 2)[2].split(" (")[0]
            every[v] = every.get(v, 0) + 1
        mine, theirs = npc.get((f, "gestrel-discover")), npc.get((f, ref)) if ref else None
        if mine is not None and theirs is not None and mine < theirs and d != "-":
            verdict = d.split(" ", 2)[2].split(" (")[0]
            if verdict == "rank 1":
                verdict = "at rank 1 with fewer of its sites or columns"
            missed[verdict] = missed.get(verdict, 0) + 1
    out.append("\n(nPC of rank 1; in brackets the best of ranks 1 to 5 when it is higher. The last "
               "column: the best similarity of a candidate's consensus to the planted sites' "
               "matrix, the number of candidates at 0.80 or more, and where the best of them went "
               "(diagnose.py).)")
    if every:
        out.append("\ngestrel-discover, every family: the true motif " +
                   ", ".join("%s %d" % kv for kv in sorted(every.items(), key=lambda kv: -kv[1])) + ".")
    if missed:
        out.append("\nWhere gestrel-discover is below the chosen peer, the true motif was: " +
                   ", ".join("%s %d" % kv for kv in sorted(missed.items(), key=lambda kv: -kv[1])) + ".")


def real_table(rows, chosen, out):
    rows = [r for r in rows if r["source"] == "real" and r["kind"] == "motif"]
    if not rows:
        return
    fams = sorted({r["family"] for r in rows})
    methods = sorted({r["method"] for r in rows}, key=lambda m: (is_peer(m), m))
    pres = {}
    for r in rows:
        p = r["presence"].split(" ")
        pres[r["family"]] = (num(p[0]), num(p[1]) if len(p) > 1 else None)
    present = [f for f in fams if (pres[f][0] or 0) >= 1 / 3]
    out.append("\n**Real yeast factor sets (%d; the factor's motif present in at least a third of "
               "the genes in %d: %s)**; peer mode chosen on tuning: %s\n"
               % (len(fams), len(present), ", ".join(f[5:].upper() for f in present) or "none",
                  chosen.get("real", "none yet")))
    out.append("| method | runs | right at rank 1 | of them present | rank 1 right, E <= 0.05 | "
               "right in top 5 | rank 1 E <= 0.05 | rank 1 near the factor's | wall s |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    get = {(r["family"], r["method"]): r for r in rows}
    for m in methods:
        runs = [get[(f, m)] for f in fams if (f, m) in get and get[(f, m)]["ok"]]
        right = [r for r in runs if r["right1"] == "1"]
        e_ok = lambda r: num(r["evalue1"]) is not None and num(r["evalue1"]) <= 0.05  # noqa: E731
        out.append("| %s | %d | %d | %d/%d | %s | %d | %s | %d | %s |" % (
            m, len(runs), len(right), sum(1 for r in right if r["family"] in present),
            sum(1 for f in present if (f, m) in get),
            "%d" % sum(1 for r in right if e_ok(r)) if not is_peer(m) else "-",
            sum(1 for r in runs if r["right_rank"] != "na"),
            "%d" % sum(1 for r in runs if e_ok(r)) if not is_peer(m) else "-",
            sum(1 for r in runs if r.get("near1") == "1"),
            fmt(mean([num(r["wall_s"]) for r in runs]), 1)))
    show = [m for m in methods if not is_peer(m)]
    ref = chosen.get("real")
    if ref and ref not in show:
        show.append(ref)
    out.append("\n| set | present (genome) | " + " | ".join(show) + " | gestrel-discover: the factor's motif |")
    out.append("|---|---|" + "---|" * (len(show) + 1))
    missed = {}
    for f in fams:
        cells = []
        for m in show:
            r = get.get((f, m))
            if not r or not r["ok"]:
                cells.append("na")
                continue
            cells.append("%s %s %s rank %s E %s" % ("**right**" if r["right1"] == "1" else "wrong",
                                                   r["match1"], r["sim1"], r["right_rank"],
                                                   r["evalue1"]))
        g = get.get((f, "gestrel-discover"))
        d = g.get("diagnosis", "-") if g else "-"
        if g and g["ok"] and g["right1"] != "1" and d != "-":
            verdict = d.split(" ", 2)[2].split(" (")[0]
            if verdict == "rank 1":  # like the factor's, but closer to another factor's
                verdict = "at rank 1 but closer to another factor's matrix"
            missed[verdict] = missed.get(verdict, 0) + 1
        out.append("| %s | %s (%s) | %s | %s |" % (f[5:].upper(), fmt(pres[f][0], 2), fmt(pres[f][1], 2),
                                                  " | ".join(cells), d))
    out.append("\n(Each cell: whether rank 1 is the factor's; its closest known matrix and the "
               "similarity; the first rank of 1 to 5 that is the factor's; rank 1's E-value. Last column: "
               "a candidate's consensus against the factor's known matrices, as for the simulated families.)")
    if missed:
        out.append("\nWhere gestrel-discover's rank 1 is not the factor's, the factor's motif was: " +
                   ", ".join("%s %d" % kv for kv in sorted(missed.items(), key=lambda kv: -kv[1])) + ".")


def null_table(rows, out):
    rows = [r for r in rows if r["kind"] == "null" and not is_peer(r["method"])]
    if not rows:
        return
    methods = sorted({r["method"] for r in rows})
    out.append("\n**Null families: families with any motif at E <= 0.05** (95 % Clopper-Pearson interval)\n")
    groups = sorted({(r["source"], r["motif_kind"]) for r in rows})
    out.append("| method | " + " | ".join("%s %s" % g for g in groups) + " | all |")
    out.append("|---|" + "---|" * (len(groups) + 1))
    for m in methods:
        cells = []
        total_k = total_n = 0
        for g in groups:
            runs = [r for r in rows if r["method"] == m and (r["source"], r["motif_kind"]) == g and r["ok"]]
            k = sum(1 for r in runs if (num(r["called"]) or 0) > 0)
            total_k += k
            total_n += len(runs)
            cells.append("%d/%d" % (k, len(runs)))
        lo, hi = clopper_pearson(total_k, total_n)
        cells.append("**%d/%d = %.1f %%** [%.1f, %.1f]" % (
            total_k, total_n, 100.0 * total_k / max(1, total_n), 100 * lo, 100 * hi))
        out.append("| %s | %s |" % (m, " | ".join(cells)))
    failed = [r for r in rows if not r["ok"]]
    if failed:
        out.append("\n%d null runs failed: %s" % (len(failed), ", ".join(
            "%s/%s" % (r["family"], r["method"]) for r in failed[:10])))


def cost_table(rows, out):
    by = {}
    for r in rows:
        if r["ok"] and r["kind"] == "motif":
            by.setdefault(r["family"], {})[r["method"]] = num(r["wall_s"])
    pairs = [(v["gestrel-discover"], v["glam2-sp0"]) for v in by.values()
             if "gestrel-discover" in v and "glam2-sp0" in v]
    if not pairs:
        return
    ratios = sorted(a / b for a, b in pairs if b)
    out.append("\n**Cost**: gestrel-discover (default preset, %s thread) against glam2 with its "
               "defaults on species 0 (one core), same families (%d): wall time ratio median %.2f, "
               "range %.2f to %.2f; at most glam2's on %d." % (
                   "one", len(pairs), ratios[len(ratios) // 2], ratios[0], ratios[-1],
                   sum(1 for x in ratios if x <= 1)))


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    path, results_dir, label, part = argv
    rows = read_rows(path)
    chosen = chosen_peers(results_dir)
    out = ["### %s part, gestrel at %s" % (part.capitalize(), label)]
    planted_table(rows, "own", chosen, out)
    planted_table(rows, "second", chosen, out)
    real_table(rows, chosen, out)
    null_table(rows, out)
    cost_table(rows, out)
    failed = [r for r in rows if r["status"] != "0"]
    if failed:
        out.append("\nFailed runs: " + ", ".join("%s/%s (exit %s)" % (r["family"], r["method"], r["status"])
                                                  for r in failed))
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
