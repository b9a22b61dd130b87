#!/usr/bin/env python3
"""Makes the families of the three-source benchmark (see bench/README.md, "Three sources").

    families.py test-list                      write sets-test.tsv and data/macisaac/ (once)
    families.py make SOURCE PART OUT BUILD     write every family of SOURCE (own, second,
                                               real) and PART (tuning, test) into OUT/

A family is a folder: sp0.fa, sp1.fa, ... (one FASTA file per species, the reference
first, orthologs sharing a name), set.tsv (name, source, part, kind = motif or null,
species, genes, branch_lengths: the true ones for simulated families, a guess of 0.1 per
branch for real ones, and what was planted or which factor) and, for simulated families,
truth.tsv in the format discbench-score reads (1-based, inclusive, forward strand). The
split into tuning and test follows bench/README.md and is fixed; nothing here depends on
any finder's results.
"""

import gzip
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
REPO = os.path.dirname(BENCH)
DISC = os.path.join(BENCH, "discovery")
YEAST = os.path.join(BENCH, "data", "yeast-real")
SECOND = os.path.join(BENCH, "second")
CHR1 = os.path.join(DISC, "data", "yeast-chrI", "chrI_1kb.fa")
VERT = os.path.join(DISC, "data", "jaspar-pwmenrich", "pfm_vertebrates.txt")
INSECT = os.path.join(DISC, "data", "jaspar-pwmenrich", "jaspar-insecta.jaspar")
YEAST_MEME = os.path.join(REPO, "data", "known", "yeast.meme")

# The real sets (fixed split: factors in alphabetical order, alternating).
REAL_FACTORS = {
    "tuning": ["ABF1", "BAS1", "GCR2", "MCM1", "PHO2", "SKN7", "SWI4", "YAP1"],
    "test": ["ADR1", "GCN4", "HAP4", "MSN2", "RPN4", "STE12", "TEC1"],
}
REAL_CONTROLS = {"tuning": ["CONTROL01", "CONTROL03", "CONTROL05"],
                 "test": ["CONTROL02", "CONTROL04"]}
REAL_RANDOM_SEEDS = {"tuning": range(1, 21), "test": range(500, 520)}
REAL_SPECIES = "Scer=S288C,Spar=CBS432,Sarb=Sarb"
REAL_GUESS = "0.1,0.1,0.1,0.1"

# The second generator's matrix pool, by kind; within a kind sorted by name, even
# positions tuning, odd test. (name, source file, key; yeast ones from data/known.)
POOL = {
    "short": [("ROX1", "yeast", "ROX1"), ("SFP1", "yeast", "SFP1"),
              ("STE12", "yeast", "STE12"), ("XBP1", "yeast", "XBP1")],
    "wide": [("ESR1", "vert", "MA0112.2"), ("Pou5f1::Sox2", "vert", "MA0142.1"),
             ("TP53", "vert", "MA0106.2"), ("YOX1", "yeast", "YOX1")],
    "gc": [("EGR1", "vert", "MA0162.2"), ("Klf4", "vert", "MA0039.2"),
           ("NRF1", "vert", "MA0506.1"), ("SP1", "vert", "MA0079.3")],
    "onesided": [("AZF1", "yeast", "AZF1"), ("MSN2", "yeast", "MSN2"),
                 ("Trl", "insect", "MA0205.1"), ("ZNF263", "vert", "MA0528.1")],
    "palindrome": [("CBF1", "yeast", "CBF1"), ("LEU3", "yeast", "LEU3"),
                   ("MYC::MAX", "vert", "MA0059.1"), ("PDR3", "yeast", "PDR3")],
    "dyad": [("GAL4", "yeast", "GAL4"), ("GAL80", "yeast", "GAL80"),
             ("RXR::RAR_DR5", "vert", "MA0159.1"), ("RXRA::VDR", "vert", "MA0074.1")],
    "gapped": [("HSF1", "vert", "MA0486.1"), ("HSF1", "yeast", "HSF1"),
               ("STAT2::STAT1", "vert", "MA0517.1"), ("Stat6", "vert", "MA0520.1")],
}
SECOND_NULL_KINDS = ["iid", "gc65", "chrI", "promoters"]
SECOND_NULLS_PER_KIND = {"tuning": 8, "test": 10}
OWN_NULLS_PER_ROOT = {"tuning": 10, "test": 14}
OWN_ROOTS = ["yeast", "iid", "markov3"]


def read_fasta(path):
    records, name = {}, None
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as handle:
        for line in handle:
            line = line.strip()
            if line.startswith(">"):
                name = line[1:].split()[0]
                records[name] = []
            elif name is not None:
                records[name].append(line)
    return {k: "".join(v).upper() for k, v in records.items()}


def write_fasta(path, records):
    with open(path, "w") as out:
        for name, seq in records:
            out.write(">%s\n" % name)
            for i in range(0, len(seq), 60):
                out.write(seq[i:i + 60] + "\n")


def write_set(folder, fields):
    with open(os.path.join(folder, "set.tsv"), "w") as out:
        for key, value in fields:
            out.write("%s\t%s\n" % (key, value))


def read_meme(path):
    """MOTIF id -> rows of probabilities (letter-probability matrices)."""
    motifs, rows, name = {}, None, None
    for line in open(path):
        if line.startswith("MOTIF"):
            name = line.split()[1]
            rows = motifs.setdefault(name, [])
        elif rows is not None and len(line.split()) == 4:
            try:
                rows.append([float(x) for x in line.split()])
            except ValueError:
                pass
    return motifs


def read_tsv(path):
    header, rows = None, []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        fields = line.rstrip("\n").split("\t")
        if header is None:
            header = fields
        else:
            rows.append(dict(zip(header, fields)))
    return header, rows


# ---------------------------------------------------------------- own generator


def test_list():
    """sets-test.tsv: every planted recipe of sets.tsv with seed + 1000 and its matrix
    replaced by the first matrix after it in its collection's order (wrapping) that no
    tuning family uses (nor an earlier test family, so that no two test families share
    one). MacIsaac's collection order is that of data/known/yeast.meme (made from all
    118 MacIsaac .pwm files); its matrices are written to data/macisaac/ as .pwm."""
    header, rows = read_tsv(os.path.join(DISC, "sets.tsv"))
    yeast = read_meme(YEAST_MEME)
    yeast_order = list(yeast)

    def jaspar_ids(path):
        return [line[1:].split()[0] for line in open(path) if line.startswith(">")]

    collections = {"macisaac": yeast_order,
                   "jaspar-pwmenrich/pfm_vertebrates.txt": jaspar_ids(VERT),
                   "jaspar-pwmenrich/jaspar-insecta.jaspar": jaspar_ids(INSECT)}

    def key_of(matrix):
        if matrix.startswith("macisaac/"):
            return "macisaac", matrix.split("/")[1].split("_")[0].upper()
        path, ident = matrix.split(":")
        return path, ident

    planted = [r for r in rows if r["matrix"] != "-"]
    used = {key_of(r["matrix"]) for r in planted}
    taken = set()
    out_rows = []
    os.makedirs(os.path.join(HERE, "data", "macisaac"), exist_ok=True)
    for r in planted:
        coll, ident = key_of(r["matrix"])
        order = collections[coll]
        i = order.index(ident)
        for step in range(1, len(order)):
            cand = order[(i + step) % len(order)]
            if (coll, cand) not in used and (coll, cand) not in taken:
                break
        taken.add((coll, cand))
        if coll == "macisaac":
            name = "%s_macisaac.pwm" % cand.lower()
            with open(os.path.join(HERE, "data", "macisaac", name), "w") as out:
                out.write("ALPHABET= ACGT\n")
                for row in yeast[cand]:
                    out.write("\t".join("%.6f" % p for p in row) + "\n")
            matrix = "macisaac/" + name
        else:
            matrix = "%s:%s" % (coll, cand)
        new = dict(r)
        new["matrix"] = matrix
        new["seed"] = str(int(r["seed"]) + 1000)
        new["name"] = "%s-test" % r["name"]
        out_rows.append(new)
    with open(os.path.join(HERE, "sets-test.tsv"), "w") as out:
        out.write("# The test part's planted families of the own generator (bench/README.md,\n"
                  "# \"Three sources\"): sets.tsv's planted recipes, seed + 1000, each matrix\n"
                  "# replaced by the next unused one of its collection (families.py test-list).\n"
                  "# Columns as in bench/discovery/sets.tsv; matrices under bench/three/data\n"
                  "# (macisaac/) or bench/discovery/data.\n")
        out.write("\t".join(header) + "\n")
        for r in out_rows:
            out.write("\t".join(r[h] for h in header) + "\n")
            print("%s: %s" % (r["name"], r["matrix"]), file=sys.stderr)


def own_null_rows(part):
    """Null families of every root kind, seeds 2001... (tuning) or 3001... (test); the
    recipes (species, genes, length, branches, model) cycle through sets.tsv's nulls."""
    header, rows = read_tsv(os.path.join(DISC, "sets.tsv"))
    recipes = [r for r in rows if r["matrix"] == "-"]
    first = 2001 if part == "tuning" else 3001
    out = []
    for j in range(OWN_NULLS_PER_ROOT[part] * len(OWN_ROOTS)):
        seed = first + j
        root = OWN_ROOTS[j % len(OWN_ROOTS)]
        r = dict(recipes[(j // len(OWN_ROOTS)) % len(recipes)])
        r.update(name="null-%s-%dsp-%d" % (root, int(r["species"]), seed), root=root,
                 seed=str(seed))
        out.append(r)
    return header, out


def make_own(part, out, build):
    data = os.path.join(out, "_own-data")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(os.path.join(data, "macisaac"))
    for name in ("jaspar-pwmenrich", "yeast-chrI"):
        os.symlink(os.path.join(DISC, "data", name), os.path.join(data, name))
    for folder in (os.path.join(DISC, "data", "macisaac"), os.path.join(HERE, "data", "macisaac")):
        for f in os.listdir(folder):
            os.symlink(os.path.join(folder, f), os.path.join(data, "macisaac", f))
    lists = os.path.join(out, "_own-lists")
    os.makedirs(lists, exist_ok=True)
    header, nulls = own_null_rows(part)
    planted_list = os.path.join(DISC, "sets.tsv") if part == "tuning" else \
        os.path.join(HERE, "sets-test.tsv")
    _, planted = read_tsv(planted_list)
    if part == "tuning":
        planted = [r for r in planted if r["matrix"] != "-"]
        # sets.tsv's own nulls are tuning families too
        _, extra = read_tsv(os.path.join(DISC, "sets.tsv"))
        nulls = [r for r in extra if r["matrix"] == "-"] + nulls
    listing = os.path.join(lists, "%s.tsv" % part)
    with open(listing, "w") as f:
        f.write("\t".join(header) + "\n")
        for r in planted + nulls:
            f.write("\t".join(r[h] for h in header) + "\n")
    raw = os.path.join(out, "_own-raw")
    shutil.rmtree(raw, ignore_errors=True)
    subprocess.run([os.path.join(build, "bench", "discovery", "discbench-generate"), "--list",
                    listing, "--data", data, "--out", raw], check=True)
    for r in planted + nulls:
        src = os.path.join(raw, r["name"])
        dst = os.path.join(out, "own-" + r["name"])
        shutil.rmtree(dst, ignore_errors=True)
        shutil.copytree(src, dst)
        fields = dict(line.rstrip("\n").split("\t", 1) for line in open(os.path.join(src, "set.tsv")))
        kind = "null" if r["matrix"] == "-" else "motif"
        write_set(dst, [("name", "own-" + r["name"]), ("source", "own"), ("part", part),
                        ("kind", kind), ("species", fields["species"]),
                        ("genes", fields["genes"]), ("length", fields["length"]),
                        ("branch_lengths", fields["branch_lengths"]),
                        ("matrix", r["matrix"]), ("motif_kind", "root " + r["root"]),
                        ("consensus", fields.get("consensus", "-"))])
    shutil.rmtree(raw)


# ---------------------------------------------------------------- second generator


def pool_part(part):
    chosen = []
    for kind, entries in POOL.items():
        ordered = sorted(entries, key=lambda e: (e[0].upper(), e[1]))
        for pos, entry in enumerate(ordered):
            if (pos % 2 == 0) == (part == "tuning"):
                chosen.append((kind,) + entry)
    return chosen


def matrix_spec(source, key, out):
    if source == "vert":
        return "%s#%s" % (VERT, key)
    if source == "insect":
        return "%s#%s" % (INSECT, key)
    path = os.path.join(out, "_second-matrices", key.lower() + ".pwm")
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("ALPHABET= ACGT\n")
            for row in read_meme(YEAST_MEME)[key]:
                f.write("\t".join("%.6f" % p for p in row) + "\n")
    return path


def ancestors(kind, seed, genes, length, out, name, pools):
    """A per-family ancestor FASTA drawn with the family's seed (simulate.py reads its
    records in file order), or None for iid roots."""
    if kind not in ("chrI", "promoters"):
        return None
    records = [(n, s) for n, s in pools[kind] if len(s) >= length]
    rng = random.Random("ancestors-%s-%d" % (kind, seed))
    picked = rng.sample(records, genes)
    path = os.path.join(out, "_second-ancestors", name + ".fa")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_fasta(path, picked)
    return path


def simulate(out, name, part, seed, kind, species, genes, length, fraction, branch, scale,
             loss, background, motif, pools, matrix_label, motif_kind):
    tmp = os.path.join(out, "_second-raw", name)
    shutil.rmtree(tmp, ignore_errors=True)
    cmd = [sys.executable, os.path.join(SECOND, "simulate.py"), "--out", tmp, "--genes",
           str(genes), "--length", str(length), "--species", str(species), "--fraction",
           str(fraction), "--seed", str(seed), "--branch", str(branch), "--motif-scale",
           str(scale), "--loss", str(loss)]
    if motif:
        cmd += ["--motif", motif]
    if background == "gc65":
        cmd += ["--gc", "0.65"]
    anc = ancestors(background, seed, genes, length, out, name, pools)
    if anc:
        cmd += ["--ancestor-fasta", anc]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    import json
    meta = json.load(open(os.path.join(tmp, "meta.json")))
    dst = os.path.join(out, name)
    shutil.rmtree(dst, ignore_errors=True)
    os.makedirs(dst)
    for s in range(species):
        recs = read_fasta(os.path.join(tmp, "species%d.fa" % s))
        write_fasta(os.path.join(dst, "sp%d.fa" % s), [(n.split("|")[0], q) for n, q in recs.items()])
    lengths = ",".join("%g" % meta["branch_lengths"][str(k)] for k in range(1, 2 * species - 1))
    with open(os.path.join(dst, "truth.tsv"), "w") as t:
        t.write("# planted sites of %s (simulate.py), 1-based inclusive, forward strand\n" % name)
        t.write("gene\tspecies\tstart\tend\tstrand\tword\n")
        for line in open(os.path.join(tmp, "truth.tsv")):
            if line.startswith("#"):
                continue
            seq, start, width, strand, word = line.rstrip("\n").split("\t")[:5]
            gene, s = seq.rsplit("|", 1)
            start, width = int(start), int(width)
            t.write("%s\t%s\t%d\t%d\t%s\t%s\n" % (gene, s, start + 1, start + width, strand, word))
    write_set(dst, [("name", name), ("source", "second"), ("part", part),
                    ("kind", "motif" if motif else "null"), ("species", species),
                    ("genes", genes), ("length", length), ("branch_lengths", lengths),
                    ("matrix", matrix_label), ("motif_kind", motif_kind),
                    ("consensus", meta.get("motif_consensus") or "-"),
                    ("background", background), ("seed", seed)])
    shutil.rmtree(tmp)


def make_second(part, out, pools):
    first = 100 if part == "tuning" else 600
    for i, (kind, label, source, key) in enumerate(pool_part(part)):
        species = [3, 4, 2, 3][i % 4]
        background = ["chrI", "promoters", "iid"][i % 3]
        branch = [0.1, 0.15, 0.05][i % 3]
        name = "second-%s-%s" % (kind, label.replace("::", "-").lower())
        if source == "yeast":
            name += "-y"
        simulate(out, name, part, first + i, kind, species, 30, 600, 0.7, branch, 0.25,
                 0.05 if species > 2 else 0, background, matrix_spec(source, key, out), pools,
                 "%s %s" % (label, key), kind)
    first = 301 if part == "tuning" else 800
    j = 0
    for kind in SECOND_NULL_KINDS:
        for n in range(SECOND_NULLS_PER_KIND[part]):
            seed = first + 2 * j
            species = [3, 4, 2][n % 3]
            simulate(out, "second-null-%s-%d" % (kind, seed), part, seed, "null", species, 30,
                     600, 0, 0.1, 0.25, 0, kind, None, pools, "-", "null " + kind)
            j += 1


# ---------------------------------------------------------------- real yeast


def shipped_genes():
    genes = set()
    folder = os.path.join(YEAST, "genesets")
    for f in os.listdir(folder):
        for line in open(os.path.join(folder, f)):
            if line.strip() and not line.startswith("#"):
                genes.add(line.split()[0])
    return genes


def cut(geneset, dst):
    subprocess.run([sys.executable, os.path.join(YEAST, "make_upstream.py"), geneset, dst,
                    "--maxlen", "800", "--species", REAL_SPECIES], check=True,
                   stderr=subprocess.DEVNULL)


def genome_promoters(out):
    """Every gene's upstream region in the three species, for genes in no shipped set
    (the random-gene nulls are drawn from them; also a background of real promoters)."""
    folder = os.path.join(os.path.dirname(out), "_promoters-nonset")
    if os.path.exists(os.path.join(folder, "Sarb.fa")):
        return folder
    names = []
    with gzip.open(os.path.join(YEAST, "genomes", "S288C.gff.gz"), "rt") as gff:
        for line in gff:
            f = line.rstrip("\n").split("\t")
            if len(f) >= 9 and f[2] == "gene":
                attrs = dict(kv.split("=", 1) for kv in f[8].split(";") if "=" in kv)
                if attrs.get("Name", "NA") != "NA":
                    names.append(attrs["Name"])
    shipped = shipped_genes()
    listing = folder + "-genes.txt"
    with open(listing, "w") as f:
        for n in sorted(set(names) - shipped):
            f.write(n + "\n")
    cut(listing, folder + ".tmp")
    shutil.rmtree(folder, ignore_errors=True)
    os.rename(folder + ".tmp", folder)
    return folder


def real_family(out, name, part, kind, factor, folder, genes=None):
    dst = os.path.join(out, name)
    shutil.rmtree(dst, ignore_errors=True)
    os.makedirs(dst)
    count = 0
    for s, label in enumerate(("Scer", "Spar", "Sarb")):
        recs = read_fasta(os.path.join(folder, label + ".fa"))
        keep = [(g, recs[g]) for g in (genes if genes is not None else recs)]
        write_fasta(os.path.join(dst, "sp%d.fa" % s), keep)
        count = len(keep)
    write_set(dst, [("name", name), ("source", "real"), ("part", part), ("kind", kind),
                    ("species", 3), ("genes", count), ("length", 800),
                    ("branch_lengths", REAL_GUESS), ("factor", factor),
                    ("motif_kind", "real " + kind)])


def make_real(part, out):
    promoters = genome_promoters(out)
    for factor in REAL_FACTORS[part] + REAL_CONTROLS[part]:
        tmp = os.path.join(out, "_real-raw", factor)
        cut(os.path.join(YEAST, "genesets", factor + ".txt"), tmp)
        control = factor.startswith("CONTROL")
        real_family(out, "real-" + factor.lower(), part, "null" if control else "motif",
                    "-" if control else factor, tmp)
    shutil.rmtree(os.path.join(out, "_real-raw"), ignore_errors=True)
    scer = read_fasta(os.path.join(promoters, "Scer.fa"))
    pool = sorted(scer)
    for seed in REAL_RANDOM_SEEDS[part]:
        rng = random.Random("random-genes-%d" % seed)
        order = rng.sample(pool, len(pool))
        chosen, seen = [], set()
        for g in order:
            # two genes sharing a divergent promoter give one region twice
            key = min(scer[g], scer[g].translate(str.maketrans("ACGTN", "TGCAN"))[::-1])
            if key in seen:
                continue
            seen.add(key)
            chosen.append(g)
            if len(chosen) == 30:
                break
        real_family(out, "real-random-%d" % seed, part, "null", "-", promoters, sorted(chosen))


def pools_for(out):
    chr1 = list(read_fasta(CHR1).items())
    promoters = genome_promoters(out)
    return {"chrI": chr1, "promoters": sorted(read_fasta(os.path.join(promoters, "Scer.fa")).items())}


def main(argv):
    if len(argv) >= 1 and argv[0] == "test-list":
        test_list()
        return 0
    if len(argv) != 5 or argv[0] != "make" or argv[1] not in ("own", "second", "real") or \
            argv[2] not in ("tuning", "test"):
        sys.exit(__doc__)
    source, part, out, build = argv[1], argv[2], os.path.abspath(argv[3]), argv[4]
    os.makedirs(out, exist_ok=True)
    if source == "own":
        make_own(part, out, build)
    elif source == "second":
        make_second(part, out, pools_for(out))
    else:
        make_real(part, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
