#!/usr/bin/env bash
# Benchmarks lorvi against the cost of copying the file twice and against the peers that are
# installed, on corpora of real code at 2, 20 and 200 MB, and prints one Markdown table.
#
#   bench/run.sh [--peers] [--runs N] [--sizes "2 20 200"] [--peer-max-mb 20]
#
# --peers installs astyle and GNU indent with apt-get (clang-format is used when present).
# The corpora are built once into bench/corpus/ and reused; delete it to rebuild them.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time

runs=5
sizes="2 20 200"
peer_max=20
while [ $# -gt 0 ]; do
  case "$1" in
    --peers) DEBIAN_FRONTEND=noninteractive apt-get install -y -qq astyle indent clang-format ;;
    --runs) runs="$2"; shift ;;
    --sizes) sizes="$2"; shift ;;
    --peer-max-mb) peer_max="$2"; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLORVI_TESTS=OFF -DLORVI_BENCH=ON >/dev/null
cmake --build build-bench -j --target lorvi lorvi_null >/dev/null
lorvi="$PWD/build-bench/lorvi"

if [ ! -d bench/corpus ]; then
  # shellcheck disable=SC2086
  python3 bench/corpus.py "$lorvi" bench/corpus $sizes
fi

# The whole corpus, not only its members, ends normally.
work=bench/out
mkdir -p "$work"
for corpus in bench/corpus/*mb.*; do
  cp "$corpus" "$work/check.${corpus##*.}"
  (cd "$work" && "$lorvi" "check.${corpus##*.}" >/dev/null) || {
    echo "lorvi did not end normally on $corpus" >&2
    exit 1
  }
  rm -f "$work"/check.*
done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "$(free -g | awk '/Mem:/ {print $2}') GiB, $(uname -sr)"
echo
python3 bench/measure.py "$lorvi" bench/corpus "$work" "$runs" "$peer_max" "$PWD/build-bench/lorvi_null" \
  | tee bench/results.md
# The chart in the README, from the table just measured; matplotlib is Debian's python3-matplotlib.
py=python3
"$py" -c 'import matplotlib' 2>/dev/null || py=/usr/bin/python3
"$py" bench/chart.py bench/results.md bench/speed.svg 20
rm -f "$work"/*
