#!/usr/bin/env python3
"""The second pass on each processor in turn.

    bench/processors.py [--build DIR] [--rounds N] [FILE]

For each round, for each processor the tool may run on: the second pass on FILE in memory
(`lorvi_bench`, BM_Reindent, the median of three repetitions), held to that processor. Prints,
by processor, the median and the range over the rounds. On a shared machine the same code can
run at very different speeds on different processors at the same moment: this tells how much,
and whether a difference between two runs came from the code or from where it ran.
"""
import argparse
import os
import statistics
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def second_pass_ms(bench, corpus, cpu):
    out = subprocess.run(
        ["taskset", "-c", str(cpu), bench, "--benchmark_filter=BM_Reindent$",
         "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=csv"],
        env=dict(os.environ, LORVI_BENCH_INPUT=corpus), capture_output=True, text=True,
        timeout=300, check=True).stdout
    for line in out.splitlines():
        if line.startswith('"BM_Reindent_median"'):
            return float(line.split(",")[2])
    raise SystemExit("lorvi_bench printed no median:\n" + out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build-bench"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("file", nargs="?", default=os.path.join(HERE, "corpus", "c-20mb.c"))
    a = ap.parse_args()
    bench = os.path.join(a.build, "lorvi_bench")
    corpus = os.path.abspath(a.file)
    cpus = sorted(os.sched_getaffinity(0))
    times = {c: [] for c in cpus}
    for _ in range(a.rounds):
        for c in cpus:
            times[c].append(second_pass_ms(bench, corpus, c))
    print(f"{os.path.basename(corpus)}, {a.rounds} rounds")
    print("| processor | second pass in memory, median ms | lowest | highest |")
    print("|---:|---:|---:|---:|")
    for c in cpus:
        t = times[c]
        print(f"| {c} | {statistics.median(t):.1f} | {min(t):.1f} | {max(t):.1f} |")


if __name__ == "__main__":
    main()
