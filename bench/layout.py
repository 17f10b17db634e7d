#!/usr/bin/env python3
"""The extended layout's speed and memory against the classic form's whole run.

For each corpus file (the benchmark's 20 MB corpora by default), in turn, round after round: the
classic form on a fresh copy in a new directory (its whole run: both passes, the backup, the
renames), and `lorvi --stdout FILE` into /dev/null; then one small file (4 kB) through
`lorvi --stdout` from standard input, against `true`. Medians, their ratios, and the peak memory
of --stdout. --other NAME=LORVI times another build's --stdout in the same rounds.

usage: layout.py LORVI [--rounds N] [--other NAME=LORVI]... [FILE...]
"""

import argparse
import glob
import os
import shutil
import statistics
import sys
import tempfile

import timing


def timed(argv, cwd=None, stdin=None):
    """Wall seconds and peak resident memory (kB) of one process."""
    seconds, kb, _ = timing.run(argv, cwd=cwd, stdin=stdin, memory=True)
    return seconds, kb


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("lorvi")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--other", action="append", default=[], metavar="NAME=LORVI")
    ap.add_argument("files", nargs="*")
    args = ap.parse_intermixed_args()
    lorvi = os.path.abspath(args.lorvi)
    others = [(n, os.path.abspath(b)) for n, _, b in (o.partition("=") for o in args.other)]
    files = args.files or sorted(glob.glob("bench/corpus/*-20mb.*"))
    if not files:
        sys.exit("no corpus: bench/corpus.py LORVI bench/corpus 20")
    small = tempfile.NamedTemporaryFile(suffix=".c", delete=False)
    with open(files[0], "rb") as f:
        small.write(f.read(4096))
    small.close()
    work = tempfile.mkdtemp(prefix="lorvi-layout-")
    try:
        rows = {}
        for path in files:
            name = os.path.basename(path)
            times = {"classic": [], "--stdout": []}
            memory = []
            for n, _ in others:
                times[n + " --stdout"] = []
            for r in range(args.rounds + 1):  # round 0 warms up
                d = tempfile.mkdtemp(dir=work)
                shutil.copyfile(path, os.path.join(d, name))
                t, _ = timed([lorvi, name], cwd=d)
                shutil.rmtree(d)
                if r:
                    times["classic"].append(t)
                t, kb = timed([lorvi, "--stdout", path])
                if r:
                    times["--stdout"].append(t)
                    memory.append(kb)
                for n, b in others:
                    t, _ = timed([b, "--stdout", path])
                    if r:
                        times[n + " --stdout"].append(t)
            rows[name] = (times, max(memory))
        small_runs = {"true": ["true"], "--stdout, 4 kB": [lorvi, "--stdout"]}
        for n, b in others:
            small_runs[n + " --stdout, 4 kB"] = [b, "--stdout"]
        small_times = {k: [] for k in small_runs}
        for r in range(args.rounds * 20 + 1):
            for k, argv in small_runs.items():
                with open(small.name, "rb") as f:
                    t, _, _ = timing.run(argv, stdin=f, limit=60)
                if r:
                    small_times[k].append(t)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        os.unlink(small.name)

    print(f"{args.rounds} rounds, {os.cpu_count()} processors")
    print()
    print("| corpus | run | median ms | × classic | peak memory MB |")
    print("|---|---|---:|---:|---:|")
    for name, (times, kb) in rows.items():
        base = statistics.median(times["classic"])
        for run, ts in times.items():
            m = statistics.median(ts)
            mem = f"{kb / 1024:.1f}" if run == "--stdout" else ""
            print(f"| {name} | {run} | {m * 1000:.0f} | {m / base:.2f} | {mem} |")
    base = statistics.median(small_times["true"])
    for run, ts in small_times.items():
        m = statistics.median(ts)
        print(f"| 4 kB | {run} | {m * 1000:.2f} | {m / base:.2f} × true | |")


if __name__ == "__main__":
    sys.exit(main())
