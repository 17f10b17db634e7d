#!/usr/bin/env bash
# Another architecture under qemu: cross-builds lorvi and its tests for ARCH (aarch64, s390x)
# with Debian's cross compiler, runs the whole test suite under qemu-user-static, and compares the
# tool's output with the host build's, byte for byte, on the benchmark's 2 MB corpora of real C,
# C++ and Java, in both forms.
#
#   tests/cross_check.sh ARCH HOST_LORVI
set -euo pipefail
arch=$1
host_lorvi=$(realpath "$2")
cd "$(dirname "$0")/.."
build=build-$arch
start=$(date +%s)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$arch.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j >/dev/null
# Binaries of the target run through qemu wherever they are started (a test starts the tool
# through /bin/sh, env or setpriv): binfmt_misc hands them to qemu-ARCH-static.
mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
[ -e "/proc/sys/fs/binfmt_misc/qemu-$arch" ] || cat "/usr/lib/binfmt.d/qemu-$arch.conf" > /proc/sys/fs/binfmt_misc/register
export QEMU_LD_PREFIX=/usr/$arch-linux-gnu
file "$build/lorvi" | sed 's/,.*//'
ctest --test-dir "$build" -j8 --output-on-failure --timeout 600 > "$build/ctest.log" 2>&1 || {
  cat "$build/ctest.log"; echo "$arch: tests failed"; exit 1
}
grep -E "tests passed" "$build/ctest.log"
echo "$arch: skipped under qemu:"
grep -E "\(Skipped\)" "$build/ctest.log" | sed 's/^[[:space:]]*[0-9]* - /  /; s/ (Skipped)//' || true

# The same bytes as the host's build, on real code, in both forms.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
python3 bench/corpus.py "$host_lorvi" "$corpus" 2 >/dev/null
for f in "$corpus"/*2mb.*; do
  for tool in host cross; do
    bin=$host_lorvi; [ "$tool" = cross ] && bin=$(realpath "$build/lorvi")
    d="$corpus/$tool"; rm -rf "$d"; mkdir -p "$d"; cp "$f" "$d/x.${f##*.}"
    (cd "$d" && "$bin" "x.${f##*.}" > messages; echo "exit $?" >> messages)
    "$bin" --stdout < "$f" > "$d/stdout" || true
  done
  for out in "x.${f##*.}" x.bak messages stdout; do
    cmp -s "$corpus/host/$out" "$corpus/cross/$out" || { echo "$arch: $(basename "$f") $out differs"; exit 1; }
  done
  echo "$arch: $(basename "$f"): the same bytes as the host's, both forms"
done
echo "$arch: cross steps took $(( $(date +%s) - start )) s"
