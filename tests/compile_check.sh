#!/usr/bin/env bash
# Code that compiles still compiles after the extended form: C headers from /usr/include and a
# sample of the C++ standard headers, each compiled alone before and after `lorvi --`. With
# --classic, the same for the classic form, one run a file (to show what the extended layout mends).
#
#   tests/compile_check.sh LORVI [--classic] [C_HEADERS] [CXX_HEADERS]
set -uo pipefail
lorvi=$(realpath "$1"); shift
classic=0
if [ "${1:-}" = --classic ]; then classic=1; shift; fi
max_c=${1:-300}
max_cxx=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

# Usage: check LANGUAGE COMPILER LIST: copies the headers that compile alone, formats them, and
# compiles them again.
check() {
  local lang=$1 compiler=$2 list=$3 dir="$work/$1"
  mkdir -p "$dir"
  # A copy keeps its place under "$dir", so that it is compiled as if it stood where it came from.
  # shellcheck disable=SC2016
  xargs -a "$list" -P "$jobs" -I{} sh -c \
    'timeout 60 '"$compiler"' -fsyntax-only -x '"$lang"' "$1" 2>/dev/null && mkdir -p "'"$dir"'$(dirname "$1")" && cp "$1" "'"$dir"'$1"' _ {}
  local before
  before=$(find "$dir" -type f | wc -l)
  local tree="$dir/usr"
  if [ "$classic" = 1 ]; then
    find "$tree" -type f | while read -r f; do
      (cd "$(dirname "$f")" && timeout 60 "$lorvi" "$(basename "$f")" >/dev/null 2>&1)
      rm -f "${f%%.*}.bak"
    done
  else
    timeout 600 "$lorvi" --quiet -- "$tree" 2>/dev/null
  fi
  local broken=0
  while read -r f; do
    local original=${f#"$dir"}
    # Quoted includes are looked for beside the original, where the header's neighbours are.
    if ! timeout 60 $compiler -fsyntax-only -x "$lang" -iquote "$(dirname "$original")" "$f" \
        2>/dev/null; then
      broken=$((broken + 1))
      echo "  no longer compiles: $original"
    fi
  done < <(find "$tree" -type f | sort)
  echo "$lang: $before headers compile alone; after $( [ "$classic" = 1 ] && echo "the classic form" || echo "lorvi --"), $broken do not"
  [ "$broken" = 0 ]
}

find /usr/include -name '*.h' -not -path '*/c++/*' | sort | awk 'NR % 5 == 1' | head -n "$max_c" > "$work/c.list"
find /usr/include/c++ -mindepth 2 -maxdepth 2 -type f ! -name '*.*' | sort | head -n "$max_cxx" > "$work/cxx.list"
status=0
check c gcc "$work/c.list" || status=1
check c++ g++ "$work/cxx.list" || status=1
exit $status
