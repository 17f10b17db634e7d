#!/usr/bin/env python3
"""The tree benchmark: a few thousand real C, C++ and Java files, formatted in place by the
extended form, checked once formatted, and the floor of copying the tree twice (cp -r, one
process each), also with the copies made durable (sync -f after them), as a run in place makes its
new texts. Each tool runs on a fresh copy in a new directory; the tools are timed in turn,
round after round, and the table gives medians and their ratios to the floor.

usage: tree.py LORVI [--rounds N] [--files N] [--peers] [--other NAME=LORVI]...

--peers also times astyle and clang-format, where installed, with xargs -P over all processors.
--other times another build of lorvi in place in the same rounds (a build without a step, say),
as the row "NAME -- TREE".
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile

import timing

EXTENSIONS = (".c", ".h", ".cc", ".cpp", ".cxx", ".hh", ".hpp", ".hxx", ".java")


def collect(dest, per_language):
    """Copies real files into dest: C headers, C++ headers (named .hpp) and Java sources."""
    c = sorted(p for p in glob.glob("/usr/include/**/*.h", recursive=True)
               if "/c++/" not in p and os.path.isfile(p))
    cpp = []
    for root in sorted(glob.glob("/usr/include/c++/*"))[-1:]:
        for d, _, names in os.walk(root):
            cpp += [os.path.join(d, n) for n in sorted(names)]
    n = 0
    for group, suffix in ((c, None), (cpp, ".hpp")):
        for path in group[:per_language]:
            name = os.path.relpath(path, "/usr/include")
            if suffix and not name.endswith(EXTENSIONS):
                name += suffix
            target = os.path.join(dest, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)
            n += 1
    zips = sorted(p for p in glob.glob("/usr/lib/jvm/*/lib/src.zip") if os.path.isfile(p))
    if zips:
        with zipfile.ZipFile(zips[0]) as z:
            members = sorted(m for m in z.namelist() if m.endswith(".java"))[:per_language]
            for m in members:
                target = os.path.join(dest, "java", m)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(z.read(m))
                n += 1
    return n


def keep_formattable(lorvi, tree):
    """Drops the files the tool does not format to the end (it names them on standard error)."""
    r = subprocess.run([lorvi, "--check", tree], capture_output=True, text=True, timeout=600)
    dropped = 0
    for line in r.stderr.splitlines():
        # lorvi: PATH: what happened, or lorvi: PATH:LINE: what happened
        path = line[len("lorvi: "):].split(":")[0]
        if os.path.isfile(path):
            os.remove(path)
            dropped += 1
    return dropped


def timed(argv, cwd):
    return timing.run(argv, cwd=cwd)[0]


def print_table(heading, times, files, floor):
    """One row a tool: its median, per file, and as a multiple of the floor."""
    print(f"| {heading} | median s | µs a file | × floor |")
    print("|---|---:|---:|---:|")
    for name, ts in times.items():
        m = statistics.median(ts)
        print(f"| {name} | {m:.3f} | {m / files * 1e6:.0f} | {m / floor:.2f} |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("lorvi")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--files", type=int, default=1200, help="files a language at most")
    ap.add_argument("--peers", action="store_true")
    ap.add_argument("--other", action="append", default=[], metavar="NAME=LORVI")
    args = ap.parse_args()
    lorvi = os.path.abspath(args.lorvi)

    work = tempfile.mkdtemp(prefix="lorvi-tree-")
    try:
        source = os.path.join(work, "source")
        os.makedirs(source)
        total = collect(source, args.files)
        dropped = keep_formattable(lorvi, source)
        files = [os.path.join(d, n) for d, _, ns in os.walk(source) for n in ns]
        size = sum(os.path.getsize(p) for p in files)
        sizes = sorted(os.path.getsize(p) for p in files)
        formatted = os.path.join(work, "formatted")
        shutil.copytree(source, formatted)
        subprocess.run([lorvi, "--quiet", "--", formatted], check=False, timeout=600)

        procs = str(os.cpu_count())
        tools = {
            "two-copy floor (cp -r, cp -r)": lambda d: timed(
                ["sh", "-c", f"cp -r {source} a && cp -r a b"], d),
            # The floor with its copies on the disk, as a run in place puts its new texts.
            "the floor made durable (cp -r, cp -r, sync -f)": lambda d: timed(
                ["sh", "-c", f"cp -r {source} a && cp -r a b && sync -f b"], d),
            "lorvi -- TREE": lambda d: timed([lorvi, "--quiet", "--", "t"], d),
            "lorvi --check TREE (formatted)": lambda d: timed([lorvi, "--check", "t"], d),
        }
        for other in args.other:
            name, _, binary = other.partition("=")
            binary = os.path.abspath(binary)
            tools[f"{name} -- TREE"] = lambda d, b=binary: timed([b, "--quiet", "--", "t"], d)
        if args.peers and shutil.which("astyle"):
            tools["astyle, xargs -P" + procs] = lambda d: timed(
                ["sh", "-c", f"find t -type f -print0 | xargs -0 -P{procs} -n50 astyle -q -n"], d)
        if args.peers and shutil.which("clang-format"):
            tools["clang-format -i, xargs -P" + procs] = lambda d: timed(
                ["sh", "-c", f"find t -type f -print0 | xargs -0 -P{procs} -n50 clang-format -i"], d)
        times = {name: [] for name in tools}
        for r in range(args.rounds + 1):  # round 0 warms up
            for name, run in tools.items():
                d = tempfile.mkdtemp(dir=work)
                if name.startswith("lorvi --check"):
                    shutil.copytree(formatted, os.path.join(d, "t"))
                elif not name.startswith(("two-copy", "the floor")):
                    shutil.copytree(source, os.path.join(d, "t"))
                t = run(d)
                if r > 0:
                    times[name].append(t)
                shutil.rmtree(d)
        floor = statistics.median(times["two-copy floor (cp -r, cp -r)"])
        print(f"Tree: {len(files)} files ({total} collected, {dropped} dropped: the tool stops "
              f"on them), {size / 1e6:.1f} MB, median {sizes[len(sizes) // 2] / 1e3:.1f} kB; "
              f"{args.rounds} rounds, {os.cpu_count()} processors")
        print()
        print_table("tool", times, len(files), floor)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
