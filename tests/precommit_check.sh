#!/usr/bin/env bash
# The pre-commit hooks of this checkout, used as a project would: a scratch repository with a file
# that is not laid out. The first commit is refused with the file laid out, the second passes, and
# lorvi-check passes on the result. Everything is local: the hooks come from this checkout's HEAD.
#
#   tests/precommit_check.sh LORVI
set -euo pipefail
lorvi=$(realpath "$1")
checkout=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
rev=$(git -C "$checkout" rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$(dirname "$lorvi"):$PATH" PRE_COMMIT_HOME="$work/cache" HOME="$work"
git init -q "$work/project"
cd "$work/project"
git config user.email ci@localhost && git config user.name ci
printf 'int main(void) {\n    if (1) { return 0; }\n}\n' > a.c
cat > .pre-commit-config.yaml <<END
repos:
- repo: $checkout
  rev: $rev
  hooks:
  - id: lorvi
  - id: lorvi-check
END
pre-commit install >/dev/null
git add a.c .pre-commit-config.yaml
if git commit -q -m "not laid out" >"$work/first.log" 2>&1; then
  cat "$work/first.log"; echo "pre-commit: the first commit should have been refused"; exit 1
fi
grep -q "files were modified by this hook" "$work/first.log" || { cat "$work/first.log"; exit 1; }
lorvi --check a.c >/dev/null || { echo "pre-commit: the hook did not lay out a.c"; exit 1; }
git add a.c
git commit -q -m "laid out" >"$work/second.log" 2>&1 || { cat "$work/second.log"; exit 1; }
pre-commit run lorvi-check --all-files >"$work/check.log" 2>&1 || { cat "$work/check.log"; exit 1; }
# A staged file whose name looks like an option is checked as a file, not read as one.
printf 'int b(void) { return 1; }\n' > ./--width=3.c
git add -- --width=3.c
if pre-commit run lorvi-check >"$work/option.log" 2>&1; then
  cat "$work/option.log"; echo "pre-commit: lorvi-check passed a file that is not laid out"; exit 1
fi
grep -q -- '^--width=3.c$' "$work/option.log" || {
  cat "$work/option.log"; echo "pre-commit: lorvi-check did not name --width=3.c"; exit 1
}
echo "pre-commit: the first commit was refused and a.c laid out, the second passed, lorvi-check passes"
echo "pre-commit: lorvi-check names a staged file called --width=3.c"
sed 's/^/  /' "$work/first.log"
