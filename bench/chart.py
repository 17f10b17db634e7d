#!/usr/bin/env python3
"""Draws the benchmark table that measure.py printed as a bar chart: MB/s on a log scale for
lorvi and each peer, on the three languages, at one corpus size. Writes an SVG.

usage: chart.py RESULTS.md OUT.svg [MB]
"""

import re
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

results, out = sys.argv[1], sys.argv[2]
want_mb = sys.argv[3] if len(sys.argv) > 3 else "20"
speeds = {}  # tool -> language -> MB/s
for line in open(results):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) < 5 or not re.fullmatch(r"\d+", cells[1] or "x") or not cells[4]:
        continue
    lang, mb, tool, mbs = cells[0], cells[1], cells[2], cells[4]
    if mb != want_mb or not re.fullmatch(r"[\d.]+", mbs) or "floor" in tool or "null" in tool:
        continue
    name = "lorvi" if tool.startswith("lorvi") else tool
    speeds.setdefault(name, {})[lang] = float(mbs)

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
