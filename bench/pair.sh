#!/usr/bin/env bash
# The second pass of two revisions, built into one program and timed in turn in one process:
#
#   bench/pair.sh REV_A REV_B FILE... [-- ROUNDS]
#
# A revision is anything `git archive` takes, or "worktree" for the files as they stand. Each
# file is split once, then laid out by A and by B in turn (A first in even rounds, B first in
# odd ones), ROUNDS times (15 unless given). Prints the medians, their ratio and the median of
# the rounds' own ratios, and whether both builds wrote the same bytes. Two copies of the same
# code differ by a few per cent here already (where each lands in memory): run A against A to
# see how much.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: bench/pair.sh REV_A REV_B FILE... [-- ROUNDS]" >&2; exit 2; }
rev_a=$1
rev_b=$2
shift 2
files=()
rounds=15
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then rounds=$2; break; fi
  files+=("$(realpath "$1")")
  shift
done
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources() {  # REV DIR
  mkdir -p "$2"
  if [ "$1" = worktree ]; then cp -r src "$2/"; else git archive "$1" src | tar -x -C "$2"; fi
}
build() {  # DIR NAME
  local pids=()
  for f in "$1"/src/indent/*.cpp "$1"/src/io/*.cpp "$1"/src/split/*.cpp bench/pair/side.cpp; do
    local o
    o="$1/obj/$(basename "$(dirname "$f")")_$(basename "$f" .cpp).o"
    g++ -std=c++20 -O3 -DNDEBUG -Dlorvi="lorvi_$2" -DSPLIT="split_$2" -DPASS="pass_$2" \
      -I"$1/src" -Ibench/pair -c "$f" -o "$o" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
}
sources "$rev_a" "$work/a"
sources "$rev_b" "$work/b"
for side in a b; do
  mkdir -p "$work/$side/obj"
  build "$work/$side" "$side"
done
g++ -std=c++20 -O2 -Ibench/pair bench/pair/harness.cpp "$work"/a/obj/*.o "$work"/b/obj/*.o \
  -o "$work/pair" -lpthread
status=0
for f in "${files[@]}"; do timeout 600 "$work/pair" "$f" "$rounds" || status=1; done
exit $status
