#!/usr/bin/env python3
"""Times lorvi, the two-copy floor and the installed peers on the benchmark corpora and prints
one Markdown table. Every figure is a median of whole-process runs; the ratios are taken between
runs of the same table, on the same machine, with the file in the page cache.

usage: measure.py LORVI CORPUSDIR WORKDIR RUNS [PEER_MAX_MB] [NULL_FILTER]

Every run of the floor, of the null filter and of lorvi writes into new files in a fresh
directory, as a run of the tool on a user's file does.
"""

import glob
import resource
import re
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1024 * 1024


PEER_SECONDS = 120             # a peer run that takes longer is stopped
PEER_MEMORY = 4 * 1024 * MB    # and one that asks for more address space fails


class PeerLimit(Exception):
    pass


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (PEER_MEMORY, PEER_MEMORY))


def timed(argv, cwd, stdin=None, stdout=None, limited=False):
    """Wall seconds and peak resident memory (MB) of one process, and its exit code.

    The memory comes from GNU time, whose child is forked from a small process: a child forked
    from this script would be charged the script's own memory before it executes the tool."""
    rss_file = os.path.join(cwd, ".rss")
    start = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, cwd=cwd,
                         stdin=stdin, stdout=stdout or subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True,
                         preexec_fn=limit_memory if limited else None)
    try:
        code = p.wait(timeout=PEER_SECONDS if limited else None)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)  # GNU time and the tool it runs
        p.wait()
        raise PeerLimit(f"stopped after {PEER_SECONDS} s")
    seconds = time.perf_counter() - start
    if limited and code >= 128:
        # Killed or aborted, as when the address space ran out; a peer that only reports
        # trouble in its input (GNU indent exits 2) has still done its work.
        raise PeerLimit(f"failed (exit {code}; at most {PEER_MEMORY // (1024 * MB)} GiB)")
    with open(rss_file) as f:
        rss_mb = int(f.read().split()[-1]) / 1024
    return seconds, rss_mb, code


def peer_median(runs, once):
    """Median seconds and the largest peak memory of a peer over a warm-up and `runs` timed runs.
    A peer that takes more than five seconds a run is timed once, after its warm-up; one that only
    reports trouble in its input (GNU indent exits 2) has still done its work."""
    first = once()
    results = [once() for _ in range(runs if first[0] < 5 else 1)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def paired_runs(runs, *tools):
    """Medians and peak memories of tools timed in turn, a warm-up of each and then `runs`
    rounds of one run each: on a shared machine, whose speed drifts from one second to the next,
    the ratios are then taken over the same stretch of time."""
    for tool in tools:
        tool()
    results = [[] for _ in tools]
    for _ in range(runs):
        for rs, tool in zip(results, tools):
            rs.append(tool())
    for rs in results:
        if {r[2] for r in rs} != {0}:
            raise SystemExit(f"a run ended with exit {sorted({r[2] for r in rs})}")
    return [(statistics.median(r[0] for r in rs), max(r[1] for r in rs)) for rs in results]


def in_fresh_directory(work, corpus, argv_for, keep_output=False, planted=None):
    """A run in a new directory holding a copy of the corpus (made before the clock starts), and
    an empty file named `planted` if one is given."""
    name = "x" + os.path.splitext(corpus)[1]

    def once():
        d = tempfile.mkdtemp(dir=work)
        try:
            if argv_for is None:
                return timed(["sh", "-c", f"cp '{corpus}' a && cp a b"], d)
            shutil.copyfile(corpus, os.path.join(d, name))
            if planted:
                open(os.path.join(d, planted), "w").close()
            result = timed(argv_for(name), d)
            if keep_output:
                shutil.copyfile(os.path.join(d, name), os.path.join(work, name))
            return result
        finally:
            shutil.rmtree(d)
    return once


def floor(corpus, work):
    return in_fresh_directory(work, corpus, None)


def lorvi_run(lorvi, corpus, work):
    return in_fresh_directory(work, corpus, lambda name: [lorvi, name], keep_output=True)


def peer_run(argv, corpus, work):
    def once():
        with open(corpus, "rb") as src, open(os.path.join(work, "peer.out"), "wb") as dst:
            return timed(argv, work, stdin=src, stdout=dst, limited=True)
    return once


# Each peer's command (reading standard input, writing standard output), the corpora it is run
# on, and the largest corpus it is given in MB: clang-format on 20 MB takes minutes and more than
# ten gigabytes of memory, so it is kept to the small ones.
PEERS = {
    "astyle": (["astyle"], {"c", "cpp", "java"}, None),
    "GNU indent": (["indent", "-st"], {"c"}, None),
    "clang-format": (["clang-format"], {"c", "cpp", "java"}, 2),
}


def main():
    lorvi, corpus_dir, work = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    runs = int(sys.argv[4])
    peer_max = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    null = os.path.abspath(sys.argv[6]) if len(sys.argv) > 6 else None
    os.makedirs(work, exist_ok=True)
    rows = []
    for corpus in sorted(glob.glob(os.path.join(os.path.abspath(corpus_dir), "*mb.*")),
                         key=lambda p: (os.path.basename(p).split("-")[0], os.path.getsize(p))):
        lang, nominal = re.match(r"(\w+)-(\d+)mb\.", os.path.basename(corpus)).groups()
        nominal = int(nominal)
        size = os.path.getsize(corpus) / MB
        n = runs if nominal < 100 else max(3, runs // 2)
        tools = [floor(corpus, work), lorvi_run(lorvi, corpus, work)]
        if null:
            tools.append(in_fresh_directory(work, corpus, lambda name: [null, name]))
            # An old second temporary file has the passes run in turn, as on a small file.
            tools.append(in_fresh_directory(work, corpus, lambda name: [lorvi, name],
                                            planted="lorvi.$$1"))
        timings = paired_runs(n, *tools)
        (base, base_rss), (ours, ours_rss) = timings[0], timings[1]
        out_size = os.path.getsize(os.path.join(work, "x" + os.path.splitext(corpus)[1])) / MB
        found = [("two-copy floor (cp, cp)", base, base_rss, None)]
        if null:
            found.append(("null filter (the same file operations)", timings[2][0], timings[2][1],
                          None))
        label = f"lorvi (output {out_size:.1f} MB)"
        if null:
            label += f", {ours / timings[2][0]:.2f} × the null filter"
            in_turn, in_turn_rss = timings[3]
            found.append((f"lorvi, the passes in turn, {in_turn / timings[2][0]:.2f} × the null "
                          "filter", in_turn, in_turn_rss, None))
        found.append((label, ours, ours_rss, None))
        for peer, (argv, langs, own_max) in PEERS.items():
            if lang in langs and shutil.which(argv[0]) and nominal <= min(peer_max, own_max or 1e9):
                try:
                    t, rss = peer_median(3, peer_run(argv, corpus, work))
                    found.append((peer, t, rss, t / ours))
                except PeerLimit as stop:
                    found.append((f"{peer}: {stop}", None, None, None))
        for tool, t, rss, faster in found:
            if t is None:
                rows.append((lang, f"{size:.0f}", tool, "", "", "", "", ""))
                continue
            rows.append((lang, f"{size:.0f}", tool, f"{t:.3f}", f"{size / t:.0f}",
                         f"{t / base:.1f}", f"{faster:.0f}" if faster else "",
                         f"{rss:.1f}"))
    print("| corpus | MB | tool | median s | MB/s | × floor | lorvi faster by | peak RSS MB |")
    print("|---|---:|---|---:|---:|---:|---:|---:|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
