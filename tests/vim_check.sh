#!/usr/bin/env bash
# The vim recipe of the README, tried for real: formatprg=lorvi --stdout and gggqG on a file, in
# a headless vim, give what lorvi --stdout gives.
#
#   tests/vim_check.sh LORVI
set -euo pipefail
lorvi=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$0")/../examples/hello.c" "$work/x.c"
"$lorvi" --stdout < "$work/x.c" > "$work/expected.c"
PATH="$(dirname "$lorvi"):$PATH" timeout 60 vim -es -u NONE -i NONE -N \
  -c 'set formatprg=lorvi\ --stdout' -c 'normal! gggqG' -c 'wq' "$work/x.c" </dev/null
cmp "$work/x.c" "$work/expected.c" || { diff "$work/expected.c" "$work/x.c"; exit 1; }
echo "vim: formatprg=lorvi --stdout, gggqG gives what lorvi --stdout gives"
