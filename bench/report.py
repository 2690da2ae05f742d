#!/usr/bin/env python3
"""Prints the figures the benchmark programs wrote (FIGURE, STEP and NOTE
lines, tab-separated) as one table, then which goals the medians miss.
Exits 1 only when there are no figures at all.

    report.py FIGURES-FILE
"""

import sys


def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))


def main():
    figures, steps, notes = [], [], []
    with open(sys.argv[1], encoding="utf-8") as f:
        for raw in f:
            fields = raw.rstrip("\r\n").split("\t")
            if fields[0] == "FIGURE" and len(fields) == 7:
                figures.append(fields[1:])
            elif fields[0] == "STEP" and len(fields) == 4:
                steps.append(fields[1:])
            elif fields[0] == "NOTE" and len(fields) == 2:
                notes.append(fields[1])
    if not figures:
        print("No figures were written.", file=sys.stderr)
        return 1
    table(["Figure", "Median", "Min", "Max", "Goal", "Met"], figures)
    if steps:
        print()
        table(["Install step (median)", "Installer", "Floor"], steps)
    if notes:
        print()
        for note in notes:
            print("- " + note)
    missed = [f[0] for f in figures if f[5] != "yes"]
    print()
    if missed:
        print(f"Goals met: {len(figures) - len(missed)} of {len(figures)}; missed: " + "; ".join(missed))
    else:
        print(f"All {len(figures)} goals met.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
