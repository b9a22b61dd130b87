#!/usr/bin/env python3
"""One table of the motifs of many gestrel-discover folders, with a q-value across them.

    summarize.py --out summary.tsv results/SET1/discover results/SET2/discover ...

Each row is one motif of one set: the set (the name of the folder above its discover
folder), then the columns of that set's summary.tsv, with `qvalue` after `evalue`.

An E-value is the number of motifs at least this good expected in one set without a
shared motif. Over thousands of sets, E <= 0.05 is then expected by chance in about
5 % of them; the q-value counts that. Calling every row with E <= t expects, if no set
had a shared motif, t false calls per set, so SETS x t in all, against the number of
rows that reach t: the q-value of a row is the smallest such ratio (at most 1) over the
thresholds t from its own E-value up (the Benjamini-Hochberg step-up with the E-values
themselves as the expected counts). Calling every row with q <= 0.05 is expected to
make at most 5 % of the calls false. A set's weaker motifs do not raise the q-values
of the others: their chance is already in each E-value. Folders are read in the order
given; a folder without a summary.tsv is an error. Python 3 standard library only.
"""

import argparse
import csv
import math
import os
import sys
import tempfile


def read_summary(folder):
    path = os.path.join(folder, "summary.tsv")
    try:
        with open(path, newline="") as handle:
            rows = list(csv.reader(handle, delimiter="\t"))
    except OSError as error:
        raise SystemExit(f"summarize.py: cannot read {path}: {error.strerror}")
    if not rows:
        raise SystemExit(f"summarize.py: {path} is empty (no header line)")
    header, body = rows[0], rows[1:]
    if "evalue" not in header:
        raise SystemExit(f"summarize.py: {path} has no evalue column")
    for number, row in enumerate(body, start=2):
        if len(row) != len(header):
            raise SystemExit(f"summarize.py: {path} line {number}: {len(row)} columns, "
                             f"the header has {len(header)}")
    return header, body


def evalue_of(text):
    # None for a motif without an E-value (empty or na).
    try:
        evalue = float(text)
    except ValueError:
        return None
    if math.isnan(evalue) or evalue < 0:
        return None
    return evalue


def q_values(evalues, sets):
    # Expected false calls (sets x E) over the calls made at that E, made monotone from
    # the largest E down; None stays None.
    ranked = sorted((e, i) for i, e in enumerate(evalues) if e is not None)
    q = [None] * len(evalues)
    smallest = 1.0
    for position in range(len(ranked) - 1, -1, -1):
        evalue, index = ranked[position]
        # Rows tied at this E-value are all called with it.
        called = position + 1
        while called < len(ranked) and ranked[called][0] == evalue:
            called += 1
        smallest = min(smallest, sets * evalue / called)
        q[index] = smallest
    return q


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="the table to write")
    parser.add_argument("folders", nargs="+", help="gestrel-discover output folders")
    args = parser.parse_args()

    columns = None
    records = []  # (set, {column: value})
    for folder in args.folders:
        header, body = read_summary(folder)
        if columns is None:
            columns = list(header)
        else:
            columns += [name for name in header if name not in columns]
        name = os.path.basename(os.path.dirname(os.path.abspath(folder)))
        records += [(name, dict(zip(header, row))) for row in body]

    evalues = [evalue_of(row["evalue"]) for _, row in records]
    q = q_values(evalues, len(args.folders))
    at = columns.index("evalue") + 1
    out_columns = ["set"] + columns[:at] + ["qvalue"] + columns[at:]

    directory = os.path.dirname(os.path.abspath(args.out))
    handle = tempfile.NamedTemporaryFile("w", dir=directory, delete=False, newline="",
                                         prefix=".summary.", suffix=".partial")
    try:
        with handle:
            writer = csv.writer(handle, delimiter="\t", lineterminator="\n")
            writer.writerow(out_columns)
            for (name, row), value in zip(records, q):
                row = dict(row, set=name, qvalue="na" if value is None else f"{value:.3g}")
                writer.writerow([row.get(column, "") for column in out_columns])
        os.replace(handle.name, args.out)
    except BaseException:
        os.unlink(handle.name)
        raise

    sets = len(args.folders)
    called = {name for (name, _), evalue in zip(records, evalues)
              if evalue is not None and evalue <= 0.05}
    passed = {name for (name, _), value in zip(records, q) if value is not None and value <= 0.05}
    print(f"summarize.py: {sets} sets, {len(called)} with a motif at E <= 0.05 "
          f"(about {0.05 * sets:.1f} expected by chance if none had a shared motif), {len(passed)} with one at q <= 0.05",
          file=sys.stderr)


if __name__ == "__main__":
    main()
