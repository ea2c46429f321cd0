#!/usr/bin/env python3
"""Puts timedemo tables side by side as one Markdown table (p50 / p99 wall ms and CPU ms a frame).

    python3 bench/timedemo/tables.py NAME=FILE [NAME=FILE ...]
"""
import re
import sys

ROW = re.compile(r"^(0x[0-9A-F]{4})-(0x[0-9A-F]{4})\s+(\S+)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*$")


def read(path):
    rows, summary = {}, ""
    for line in open(path):
        m = ROW.match(line)
        if m:
            frames = int(m[4])
            rows[(m[1], m[2], m[3])] = (frames, float(m[5]), float(m[6]), 1000 * float(m[9]) / max(frames, 1))
        elif line.startswith("timedemo:") and "fps average" in line:
            summary = line.strip()
    return rows, summary


runs = [(arg.split("=", 1)[0], read(arg.split("=", 1)[1])) for arg in sys.argv[1:]]
keys = list(runs[0][1][0].keys())
header = "| Positions | Renders | Frames | " + " | ".join(f"{name} p50 | {name} p99 | {name} CPU" for name, _ in runs) + " |"
print(header)
print("|---|---|---|" + "---|---|---|" * len(runs))
for key in keys:
    cells = []
    for _, (rows, _) in runs:
        r = rows.get(key)
        cells += [f"{r[1]:.1f}", f"{r[2]:.1f}", f"{r[3]:.1f}"] if r else ["-", "-", "-"]
    print(f"| {key[0]}-{key[1]} | {key[2].replace('+', ' + ')} | {runs[0][1][0][key][0]} | " + " | ".join(cells) + " |")
print()
for name, (_, summary) in runs:
    print(f"- {name}: `{summary}`")
