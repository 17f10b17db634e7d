#!/usr/bin/env python3
"""Times lorvi, the two-copy floor and the installed peers on the benchmark corpora and prints
one Markdown table. Every figure is a median of whole-process runs; the ratios are taken between
runs of the same table, on the same machine, with the file in the page cache.

usage: measure.py LORVI CORPUSDIR WORKDIR RUNS [PEER_MAX_MB]
"""

import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

MB = 1024 * 1024


def timed(argv, cwd, stdin=None, stdout=None):
    """Wall seconds and peak resident memory (MB) of one process, and its exit code.

    The memory comes from GNU time, whose child is forked from a small process: a child forked
    from this script would be charged the script's own memory before it executes the tool."""
    rss_file = os.path.join(cwd, ".rss")
    start = time.perf_counter()
    code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, cwd=cwd,
                           stdin=stdin, stdout=stdout or subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(rss_file) as f:
        rss_mb = int(f.read().split()[-1]) / 1024
    return seconds, rss_mb, code


def median_run(runs, once):
    """Median seconds and the largest peak memory over a warm-up and `runs` timed runs. A tool
    that takes more than five seconds a run is timed once, after its warm-up."""
    first = once()
    results = [once() for _ in range(runs if first[0] < 5 else 1)]
    codes = {r[2] for r in results}
    if codes != {0}:
        raise SystemExit(f"a run ended with exit {codes}")
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def floor(corpus, work):
    def once():
        return timed(["sh", "-c", f"cp '{corpus}' a && cp a b"], work)
    return once


def lorvi_run(lorvi, corpus, work):
    name = "x" + os.path.splitext(corpus)[1]

    def once():
        shutil.copyfile(corpus, os.path.join(work, name))
        return timed([lorvi, name], work)
    return once


def peer_run(argv, corpus, work):
    def once():
        with open(corpus, "rb") as src, open(os.path.join(work, "peer.out"), "wb") as dst:
            return timed(argv, work, stdin=src, stdout=dst)
    return once


PEERS = {
    "astyle": (["astyle"], {"c", "cpp", "java"}),
    "GNU indent": (["indent", "-st"], {"c"}),
    "clang-format": (["clang-format"], {"c", "cpp", "java"}),
}


def main():
    lorvi, corpus_dir, work = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    runs = int(sys.argv[4])
    peer_max = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    os.makedirs(work, exist_ok=True)
    rows = []
    for corpus in sorted(glob.glob(os.path.join(os.path.abspath(corpus_dir), "*mb.*")),
                         key=lambda p: (os.path.basename(p).split("-")[0], os.path.getsize(p))):
        lang = os.path.basename(corpus).split("-")[0]
        size = os.path.getsize(corpus) / MB
        n = runs if size < 100 else max(3, runs // 2)
        base, base_rss = median_run(n, floor(corpus, work))
        ours, ours_rss = median_run(n, lorvi_run(lorvi, corpus, work))
        out_size = os.path.getsize(os.path.join(work, "x" + os.path.splitext(corpus)[1])) / MB
        found = [("two-copy floor (cp, cp)", base, base_rss, None),
                 (f"lorvi (output {out_size:.1f} MB)", ours, ours_rss, None)]
        for peer, (argv, langs) in PEERS.items():
            if lang in langs and shutil.which(argv[0]) and size <= peer_max:
                t, rss = median_run(3, peer_run(argv, corpus, work))
                found.append((peer, t, rss, t / ours))
        for tool, t, rss, faster in found:
            rows.append((lang, f"{size:.0f}", tool, f"{t:.3f}", f"{size / t:.0f}",
                         f"{t / base:.1f}", f"{faster:.0f}" if faster else "",
                         f"{rss:.1f}"))
    print("| corpus | MB | tool | median s | MB/s | × floor | lorvi faster by | peak RSS MB |")
    print("|---|---:|---|---:|---:|---:|---:|---:|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
