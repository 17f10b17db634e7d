#!/usr/bin/env python3
"""Draws the benchmark table that measure.py printed as a bar chart: MB/s on a log scale for
lorvi and each peer, on the three languages, at one corpus size (or the largest a peer was given).
Writes an SVG.

usage: chart.py RESULTS.md OUT.svg [MB]
"""

import re
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

results, out = sys.argv[1], sys.argv[2]
want_mb = sys.argv[3] if len(sys.argv) > 3 else "20"
found = {}  # (tool, language) -> {MB: MB/s}
for line in open(results):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) < 5 or not re.fullmatch(r"\d+", cells[1] or "x") or not cells[4]:
        continue
    lang, mb, tool, mbs = cells[0], cells[1], cells[2], cells[4]
    # The floors, and lorvi with its passes in turn (the row beside its own), are not drawn.
    if not re.fullmatch(r"[\d.]+", mbs) or tool.startswith(("two-copy", "null", "lorvi, the")):
        continue
    name = "lorvi" if tool.startswith("lorvi") else tool
    found.setdefault((name, lang), {})[mb] = float(mbs)

# Each tool at the wanted size, or at the largest it was given (clang-format gets 2 MB only).
speeds = {}
for (name, lang), by_mb in found.items():
    mb = want_mb if want_mb in by_mb else max(by_mb, key=int)
    label = name if mb == want_mb else f"{name} ({mb} MB)"
    speeds.setdefault(label, {})[lang] = by_mb[mb]

langs = ["c", "cpp", "java"]
tools = ["lorvi"] + sorted(t for t in speeds if t != "lorvi")
fig, ax = plt.subplots(figsize=(7, 3.6))
width = 0.8 / len(tools)
for i, tool in enumerate(tools):
    xs = [j + i * width for j, lang in enumerate(langs) if lang in speeds[tool]]
    ys = [speeds[tool][lang] for lang in langs if lang in speeds[tool]]
    ax.bar(xs, ys, width, label=tool)
ax.set_yscale("log")
ax.set_xticks([j + width * (len(tools) - 1) / 2 for j in range(len(langs))])
ax.set_xticklabels(["C", "C++", "Java"])
ax.set_ylabel("MB/s (log scale)")
ax.set_title(f"Laying out {want_mb} MB of real code, one process")
ax.legend(frameon=False, fontsize="small")
fig.tight_layout()
fig.savefig(out, metadata={"Date": None})
