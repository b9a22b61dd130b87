#!/usr/bin/env python3
"""Writes the discovery benchmark's table (Markdown) from results.tsv.

    table.py results.tsv [METHOD1,METHOD2,...]

Only the methods given are shown, in that order (default: all, as they come in the file).
Peers are the methods whose name starts with glam2 or elph; "best peer" is, per family,
the best rank-1 nPC of any peer mode in the file, shown or not, chosen with hindsight;
"best modes" is, per family, the better of each peer's one best mode (BEST_MODES, chosen
once by mean rank-1 nPC over the motif families).
"""

import sys

# Each peer's best mode by mean rank-1 nPC over the motif families (bench/README.md, "The
# peers' modes").
BEST_MODES = ["glam2-pooled-q1-nogap", "elph8-sp0-both-mask-v"]


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    rows = []
    with open(argv[1]) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        for line in handle:
            rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))
    order = argv[2].split(",") if len(argv) == 3 else []
    if not order:
        for row in rows:
            if row["method"] not in order:
                order.append(row["method"])
    present = {row["method"] for row in rows}
    methods = [m for m in order if m in present]
    sets = []
    for row in rows:
        if row["set"] not in sets:
            sets.append(row["set"])
    kind = {row["set"]: row["kind"] for row in rows}
    cell = {(row["set"], row["method"]): row for row in rows}
    motif_sets = [s for s in sets if kind[s] == "motif"]
    null_sets = [s for s in sets if kind[s] == "null"]

    def is_peer(m):
        return m.startswith("glam2") or m.startswith("elph")

    every_peer = sorted({m for m in present if is_peer(m)})
    peers = [m for m in methods if is_peer(m)]

    def value(s, m, key):
        row = cell.get((s, m))
        return number(row[key]) if row and row["status"] == "0" else None

    best_peer, best_peer_method = {}, {}
    for s in motif_sets:
        values = [(v, m) for v, m in ((value(s, m, "npc1"), m) for m in every_peer)
                  if v is not None]
        best_peer[s] = max(v for v, _ in values) if values else None
        best_peer_method[s] = [m for v, m in values if v == best_peer[s]]

    best_mode = {}
    for s in motif_sets:
        values = [v for v in (value(s, m, "npc1") for m in BEST_MODES) if v is not None]
        best_mode[s] = max(values) if values else None

    out = []
    out.append("Mean over the %d motif families (rank-1 nPC, best of the top 5, rank-1 site "
               "sensitivity), families where rank 1 is at least the best peer's (any peer "
               "mode, with hindsight) and at least the peers' best modes' (%s), false calls "
               "on the %d null families (families with any motif at E <= 0.05; na: the method "
               "gives no E-values) and wall and processor time over all families." %
               (len(motif_sets), " and ".join(BEST_MODES), len(null_sets)))
    out.append("")
    out.append("| method | nPC rank 1 | nPC best of 5 | sensitivity | >= best peer "
               "| >= best modes | null calls | wall s (total) | wall s (longest) | cpu s (total) |")
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    mean_peer = [v for v in best_peer.values() if v is not None]
    for m in methods:
        def mean(key):
            values = [value(s, m, key) for s in motif_sets]
            values = [v for v in values if v is not None]
            return "%.3f" % (sum(values) / len(values)) if values else "na"
        at_least = sum(1 for s in motif_sets if value(s, m, "npc1") is not None and
                       best_peer[s] is not None and value(s, m, "npc1") >= best_peer[s])
        at_least_modes = sum(1 for s in motif_sets if value(s, m, "npc1") is not None and
                             best_mode[s] is not None and value(s, m, "npc1") >= best_mode[s])
        ran = sum(1 for s in motif_sets if value(s, m, "npc1") is not None)
        calls = [cell[(s, m)]["called"] for s in null_sets if (s, m) in cell]
        if not calls:
            null_text = "-"
        elif all(c == "na" for c in calls):
            null_text = "na"
        else:
            null_text = "%d of %d" % (sum(1 for c in calls if c not in ("na", "0")), len(calls))
        walls = [number(cell[(s, m)]["wall_s"]) for s in sets if (s, m) in cell]
        walls = [w for w in walls if w is not None]
        cpus = [number(cell[(s, m)]["cpu_s"]) for s in sets if (s, m) in cell]
        cpus = [c for c in cpus if c is not None]
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            m, mean("npc1"), mean("npc_best5"), mean("sensitivity1"),
            "%d of %d" % (at_least, ran) if m not in peers else "-",
            "%d of %d" % (at_least_modes, ran) if m not in peers else "-", null_text,
            "%.0f" % sum(walls) if walls else "na", "%.0f" % max(walls) if walls else "na",
            "%.0f" % sum(cpus) if cpus else "na"))
    if mean_peer:
        out.append("| best peer per family (of %d peer modes) | %.3f | | | | | | | | |" %
                   (len(every_peer), sum(mean_peer) / len(mean_peer)))
    mean_modes = [v for v in best_mode.values() if v is not None]
    if mean_modes:
        out.append("| peers' best modes, the better per family | %.3f | | | | | | | | |" %
                   (sum(mean_modes) / len(mean_modes)))
    out.append("")
    out.append("Per motif family: rank-1 nPC / best of the top 5 / rank-1 site sensitivity; "
               "the best peer's rank-1 nPC and which peer modes reach it.")
    out.append("")
    out.append("| family | best peer | " + " | ".join(methods) + " |")
    out.append("|---|---|" + "---|" * len(methods))
    for s in motif_sets:
        if best_peer.get(s) is None:
            cells = [""]
        elif len(best_peer_method[s]) > 3:
            cells = ["%.3f (%d modes)" % (best_peer[s], len(best_peer_method[s]))]
        else:
            cells = ["%.3f (%s)" % (best_peer[s], ", ".join(best_peer_method[s]))]
        for m in methods:
            row = cell.get((s, m))
            if not row:
                cells.append("")
            elif row["status"] != "0":
                cells.append("failed")
            else:
                cells.append("%s / %s / %s" % (row["npc1"], row["npc_best5"],
                                               row["sensitivity1"]))
        out.append("| %s | %s |" % (s, " | ".join(cells)))
    if null_sets:
        out.append("")
        out.append("Per null family: motifs reported at E <= 0.05 (na: no E-values).")
        out.append("")
        out.append("| family | " + " | ".join(methods) + " |")
        out.append("|---|" + "---|" * len(methods))
        for s in null_sets:
            cells = []
            for m in methods:
                row = cell.get((s, m))
                cells.append("" if not row else "failed" if row["status"] != "0"
                             else row["called"])
            out.append("| %s | %s |" % (s, " | ".join(cells)))
    out.append("")
    out.append("Wall time in seconds (runs side by side, one core each unless the method "
               "says otherwise).")
    out.append("")
    out.append("| family | " + " | ".join(methods) + " |")
    out.append("|---|" + "---|" * len(methods))
    for s in sets:
        out.append("| %s | %s |" % (s, " | ".join(
            cell[(s, m)]["wall_s"] if (s, m) in cell else "" for m in methods)))
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv)
