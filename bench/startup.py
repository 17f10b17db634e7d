#!/usr/bin/env python3
"""The cost of starting: one process of the classic form per file, where most of a run is the
process, the loader and the file operations rather than the layout.

Two tables. First, one small file (4 kB of real C by default): `cp` of it, `true` and lorvi, in
turn, each on a fresh copy in a new directory; wall time and the CPU time of the child. Second, a
tree of real files (the tree benchmark's collection), one process per file and one file after
another: two `cp` per file (into new files in a fresh directory) against one lorvi per file, each
file alone in a new directory of its own. Medians over the rounds and their ratios.

usage: startup.py LORVI [--rounds N] [--files N] [--size BYTES] [--tree-rounds N]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from tree import collect, keep_formattable, print_table

LIMIT = 60  # seconds a run may take


def expired(signum, frame):
    raise TimeoutError


def spawn(argv, cwd):
    """Runs argv in cwd with standard output to /dev/null; answers wall and CPU seconds."""
    old = os.getcwd()
    start = time.perf_counter()
    # posix_spawn has no working directory before Python 3.13: ours is changed around it.
    os.chdir(cwd)
    try:
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    finally:
        os.chdir(old)
    signal.alarm(LIMIT)
    try:
        _, status, usage = os.wait4(pid, 0)
    except TimeoutError:
        os.kill(pid, signal.SIGKILL)
        os.wait4(pid, 0)
        raise SystemExit(f"{argv} in {cwd}: stopped after {LIMIT} s")
    finally:
        signal.alarm(0)
    wall = time.perf_counter() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise SystemExit(f"{argv} in {cwd}: status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def small_sample(size):
    """The first `size` bytes of real C, cut at a line's end."""
    for path in sorted(p for p in (os.path.join(d, n) for d, _, ns in os.walk("/usr/include")
                                   for n in ns) if p.endswith(".h")):
        data = open(path, "rb").read()
        if len(data) >= size:
            cut = data.rfind(b"\n", 0, size) + 1
            return path, data[:cut]
    raise SystemExit("no header of that size under /usr/include")


def small_file(lorvi, work, rounds, size):
    path, data = small_sample(size)
    cp = shutil.which("cp")
    true = shutil.which("true")
    tools = {
        "cp FILE COPY": [cp, "x.c", "y.c"],
        "true": [true],
        "lorvi FILE": [lorvi, "x.c"],
    }
    wall = {name: [] for name in tools}
    cpu = {name: [] for name in tools}
    for r in range(rounds + 3):  # three rounds warm up
        for name, argv in tools.items():
            d = tempfile.mkdtemp(dir=work)
            with open(os.path.join(d, "x.c"), "wb") as f:
                f.write(data)
            w, c = spawn(argv, d)
            if r >= 3:
                wall[name].append(w)
                cpu[name].append(c)
            shutil.rmtree(d)
    floor = statistics.median(wall["cp FILE COPY"])
    print(f"One file: {len(data)} bytes of {path}; {rounds} rounds")
    print()
    print("| run | median wall ms | × cp | median CPU ms |")
    print("|---|---:|---:|---:|")
    for name in tools:
        m = statistics.median(wall[name])
        print(f"| {name} | {m * 1e3:.2f} | {m / floor:.2f} | "
              f"{statistics.median(cpu[name]) * 1e3:.2f} |")
    print()


def classic_ends_normally(lorvi, path, work):
    """The classic form formats a copy of the file to the end (some stop on a literal, exit 90,
    where the extended form's layout does not)."""
    d = tempfile.mkdtemp(dir=work)
    try:
        name = "x" + os.path.splitext(path)[1]
        shutil.copyfile(path, os.path.join(d, name))
        r = subprocess.run([lorvi, name], cwd=d, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=LIMIT)
        return r.returncode == 0
    finally:
        shutil.rmtree(d)


def tree_per_file(lorvi, work, rounds, per_language):
    source = os.path.join(work, "source")
    os.makedirs(source)
    collect(source, per_language)
    keep_formattable(lorvi, source)
    files = [f for f in sorted(os.path.join(d, n) for d, _, ns in os.walk(source) for n in ns)
             if classic_ends_normally(lorvi, f, work)]
    cp = shutil.which("cp")

    def floor(d):
        total = 0.0
        for i, f in enumerate(files):
            total += spawn([cp, f, f"a{i}"], d)[0]
            total += spawn([cp, f"a{i}", f"b{i}"], d)[0]
        return total

    def formatted(d):
        dirs = []
        for i, f in enumerate(files):
            sub = os.path.join(d, str(i))
            os.mkdir(sub)
            name = "x" + os.path.splitext(f)[1]
            shutil.copyfile(f, os.path.join(sub, name))
            dirs.append((sub, name))
        return sum(spawn([lorvi, name], sub)[0] for sub, name in dirs)

    tools = {"two cp a file": floor, "one lorvi a file": formatted}
    times = {name: [] for name in tools}
    for r in range(rounds + 1):  # round 0 warms up
        for name, run in tools.items():
            d = tempfile.mkdtemp(dir=work)
            t = run(d)
            if r > 0:
                times[name].append(t)
            shutil.rmtree(d)
    base = statistics.median(times["two cp a file"])
    size = sum(os.path.getsize(p) for p in files)
    print(f"A tree, one process per file: {len(files)} files, {size / 1e6:.1f} MB, one after "
          f"another; {rounds} rounds (the time of the processes alone)")
    print()
    print_table("run", times, len(files), base)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("lorvi")
    ap.add_argument("--rounds", type=int, default=200, help="rounds of the small file")
    ap.add_argument("--size", type=int, default=4096)
    ap.add_argument("--files", type=int, default=400, help="tree files a language at most")
    ap.add_argument("--tree-rounds", type=int, default=3)
    args = ap.parse_args()
    lorvi = os.path.abspath(args.lorvi)
    signal.signal(signal.SIGALRM, expired)
    work = tempfile.mkdtemp(prefix="lorvi-startup-")
    try:
        small_file(lorvi, work, args.rounds, args.size)
        if args.files > 0:
            tree_per_file(lorvi, work, args.tree_rounds, args.files)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
