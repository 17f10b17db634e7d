#!/usr/bin/env python3
"""Builds the benchmark corpora from real code on this machine.

For each language (C headers, C++ headers, Java sources from a JDK's src.zip) it keeps only the
member files that lorvi formats alone to the end: exit 0, output near the input's size, braces and
parentheses balanced. Members are then joined, in a fixed order and repeated where needed, into one
file per size. A plain concatenation of headers would not do: one stray apostrophe starts a literal
that ends in the overflow stop, and braces left open in #if branches make the nesting drift.

usage: corpus.py LORVI OUTDIR SIZE_MB...
"""

import glob
import os
import subprocess
import sys
import tempfile
import zipfile

MB = 1024 * 1024
POOL = 24 * MB  # distinct material per language; larger corpora repeat it


def c_headers():
    for path in sorted(glob.glob("/usr/include/**/*.h", recursive=True)):
        if "/c++/" not in path:
            yield path, lambda p=path: open(p, "rb").read()


def cpp_headers():
    roots = sorted(glob.glob("/usr/include/c++/*"))
    for root in roots[-1:]:
        for dirpath, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                yield path, lambda p=path: open(p, "rb").read()


def java_sources():
    zips = sorted(p for p in glob.glob("/usr/lib/jvm/*/lib/src.zip") if os.path.isfile(p))
    if not zips:
        return
    with zipfile.ZipFile(zips[0]) as z:
        for name in sorted(z.namelist()):
            if name.endswith(".java"):
                yield name, lambda n=name: z.read(n)


LANGUAGES = {"c": (c_headers, "c"), "cpp": (cpp_headers, "cpp"), "java": (java_sources, "java")}


def formats_alone(lorvi, text, ext, work):
    """lorvi ends with exit 0 and an output near the input's size."""
    if not (1024 <= len(text) <= 512 * 1024):
        return False
    if text.count(b"{") != text.count(b"}") or text.count(b"(") != text.count(b")"):
        return False
    path = os.path.join(work, "m." + ext)
    with open(path, "wb") as f:
        f.write(text)
    r = subprocess.run([lorvi, "m." + ext], cwd=work, stdout=subprocess.DEVNULL, timeout=30)
    if r.returncode != 0:
        return False
    out = os.path.getsize(path)
    return 0.7 * len(text) <= out <= 1.5 * len(text)


def build(lorvi, outdir, lang, sizes):
    members, ext = LANGUAGES[lang]
    pool, total, seen, kept = [], 0, 0, 0
    with tempfile.TemporaryDirectory(dir=outdir) as work:
        for _, read in members():
            seen += 1
            text = read()
            if formats_alone(lorvi, text, ext, work):
                if not text.endswith(b"\n"):
                    text += b"\n"
                pool.append(text)
                total += len(text)
                kept += 1
                if total >= POOL:
                    break
    if not pool:
        print(f"{lang}: no member files on this machine", file=sys.stderr)
        return
    print(f"{lang}: {kept} of {seen} files kept, {total / MB:.1f} MB of distinct code",
          file=sys.stderr)
    for size in sizes:
        path = os.path.join(outdir, f"{lang}-{size}mb.{ext}")
        written, i = 0, 0
        with open(path, "wb") as f:
            while written < size * MB:
                f.write(pool[i % len(pool)])
                written += len(pool[i % len(pool)])
                i += 1


def main():
    lorvi, outdir, sizes = os.path.abspath(sys.argv[1]), sys.argv[2], [int(s) for s in sys.argv[3:]]
    os.makedirs(outdir, exist_ok=True)
    for lang in LANGUAGES:
        build(lorvi, outdir, lang, sizes)


if __name__ == "__main__":
    main()
