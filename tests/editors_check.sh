#!/usr/bin/env bash
# The editor plugins of editors/, tried for real in headless vim, Neovim and Emacs: each lays out
# a buffer (all of it, some lines, on save) as lorvi --stdout does, keeps the cursor, the marks
# and the undo history, and, when lorvi fails, leaves the buffer byte for byte as it was and
# shows lorvi's message. Emacs's file byte-compiles without a warning.
#
#   tests/editors_check.sh LORVI
set -euo pipefail
lorvi=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"   # so that the scripts find the plugins as editors/vim and editors/emacs

mkdir "$work/home" "$work/bin" "$work/fake dir" "$work/ec"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.data" \
  XDG_STATE_HOME="$work/home/.state" XDG_CACHE_HOME="$work/home/.cache"
ln -s "$lorvi" "$work/bin/lorvi"
export PATH="$work/bin:$PATH"   # the plugins' default program: lorvi, from $PATH

# A lorvi that fails as one that cannot read: a message on standard error, junk on standard output.
fake="$work/fake dir/lorvi"
cat > "$fake" <<'END'
#!/bin/sh
cat >/dev/null
echo "junk that must not reach the buffer"
echo "lorvi: x.c: cannot read: Input/output error" >&2
exit 21
END
chmod +x "$fake"
# The real one, named through a path with a space.
wrapper="$work/fake dir/real lorvi"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$lorvi" > "$wrapper"
chmod +x "$wrapper"

# Another filter, of lines taken out, added and changed: each kind of hunk in a diff.
edit="$work/fake dir/edit"
cat > "$edit" <<'END'
#!/bin/sh
sed -e 2,3d -e '8a\
  added' -e 's/return 0/return 9/'
END
chmod +x "$edit"

cp examples/hello.c "$work/orig.c"
sed 's/$/\r/' examples/hello.c > "$work/crlf.c"
printf 'int f() { return 1; }' > "$work/noeol.c"
cat > "$work/orig.java" <<'END'
class B {
    String s = """
        { not a block }
        """;
    Runnable r = () -> { run(); };
}
END
printf 'root = true\n[*]\nindent_size = 2\n' > "$work/ec/.editorconfig"
cp "$work/orig.c" "$work/ec/orig.c"

lay() { timeout 20 "$lorvi" --stdout "$@"; }
lay --assume-filename=x.c < "$work/orig.c" > "$work/whole.c"
lay --assume-filename=x.c --lines=2:3 < "$work/orig.c" > "$work/lines23.c"
lay --assume-filename=x.c --lines=4:6 < "$work/orig.c" > "$work/lines46.c"
lay --assume-filename=x.c < "$work/crlf.c" > "$work/whole-crlf.c"
lay --assume-filename=x.c < "$work/noeol.c" > "$work/whole-noeol.c"
lay --assume-filename=x.java < "$work/orig.java" > "$work/whole.java"
lay --assume-filename="$work/ec/x.c" < "$work/orig.c" > "$work/whole-ec.c"
timeout 20 "$edit" < "$work/orig.c" > "$work/edited.c"
# The cases below would tell nothing if these were the same.
if cmp -s "$work/whole.c" "$work/orig.c" || cmp -s "$work/lines23.c" "$work/whole.c" ||
  cmp -s "$work/whole-ec.c" "$work/whole.c" || cmp -s "$work/whole-crlf.c" "$work/crlf.c" ||
  cmp -s "$work/whole.java" <(lay --assume-filename=x.c < "$work/orig.java"); then
  echo "editors: the samples do not tell the cases apart"; exit 1
fi

passed=0 failed=0 copies=0
pass() { echo "pass: $1"; passed=$((passed + 1)); }
fail() {
  echo "FAIL: $1"; failed=$((failed + 1))
  if [ -s "$work/log" ]; then sed 's/^/  | /' "$work/log"; fi
}
# same NAME EXPECTED ACTUAL
same() {
  if cmp -s "$2" "$3"; then pass "$1"; else
    fail "$1"; diff "$2" "$3" | head -20 | sed 's/^/  /' || true
  fi
}

# vim_run EDITOR FILE SCRIPT: EDITOR (vim or nvim) runs SCRIPT on FILE, headless; the script ends
# with :wq, and a :cquit after it makes a :wq that did not end the editor a failure. Fails on an
# error message of the editor's own.
vim_run() {
  local editor=$1 file=$2 script="$work/script.vim" status=0
  { printf 'set rtp+=editors/vim\nruntime plugin/lorvi.vim\n'
    printf 'if !exists(":LorviFormat") | cquit | endif\n'
    cat "$3"
    printf 'cquit\n'; } > "$script"
  case $editor in
  vim) timeout 20 vim -Nu NONE -i NONE -n -es -S "$script" "$file" </dev/null >"$work/log" 2>&1 ||
         status=$? ;;
  nvim) timeout 20 nvim --headless -u NONE -i NONE -n -S "$script" "$file" </dev/null \
          >"$work/log" 2>&1 || status=$? ;;
  esac
  [ "$status" -eq 0 ] && ! grep -Eq '(^|[^A-Za-z])E[0-9]+:|Error detected' "$work/log"
}

# vim_case EDITOR NAME SOURCE EXPECTED SCRIPT-TEXT: a copy of SOURCE edited by SCRIPT-TEXT must
# become EXPECTED.
vim_case() {
  local editor=$1 name=$2 file
  copies=$((copies + 1)) && file="$(dirname "$3")/$1-$copies-${3##*/}"
  cp "$3" "$file"
  printf '%s\n' "$5" > "$work/case.vim"
  if vim_run "$editor" "$file" "$work/case.vim"; then same "$editor: $name" "$4" "$file"
  else fail "$editor: $name (the editor failed)"; fi
}

# The failing program's message, in the messages and nowhere near the buffer.
messages_ok() {
  grep -q 'lorvi: x.c: cannot read: Input/output error' "$work/messages" &&
    ! grep -q junk "$work/messages"
}

for editor in vim nvim; do
  command -v "$editor" >/dev/null || { fail "$editor: not installed"; continue; }
  vim_case "$editor" ":LorviFormat lays out the whole buffer" "$work/orig.c" "$work/whole.c" \
    'LorviFormat
wq'
  vim_case "$editor" ":2,3LorviFormat gives --lines=2:3" "$work/orig.c" "$work/lines23.c" \
    '2,3LorviFormat
wq'
  vim_case "$editor" ":4,6LorviFormat gives --lines=4:6 (lines split)" "$work/orig.c" \
    "$work/lines46.c" '4,6LorviFormat
wq'
  vim_case "$editor" "g:lorvi_format_on_save lays out on :wq" "$work/orig.c" "$work/whole.c" \
    'let g:lorvi_format_on_save = 1
filetype on
filetype detect
wq'
  vim_case "$editor" "no layout on save by default" "$work/orig.c" "$work/orig.c" \
    'filetype on
filetype detect
wq'
  cp "$work/orig.c" "$work/notes.txt"
  vim_case "$editor" "no layout on save for a text file" "$work/notes.txt" "$work/orig.c" \
    'let g:lorvi_format_on_save = 1
filetype on
filetype detect
wq'
  vim_case "$editor" "CRLF lines laid out, kept CRLF" "$work/crlf.c" "$work/whole-crlf.c" \
    'if &fileformat !=# "dos" | cquit | endif
LorviFormat
if &fileformat !=# "dos" | cquit | endif
wq'
  vim_case "$editor" "no last line feed, nofixeol: as lorvi gives it" "$work/noeol.c" \
    "$work/whole-noeol.c" 'set nofixendofline
LorviFormat
wq'
  vim_case "$editor" "the buffer's path chooses the .editorconfig" "$work/ec/orig.c" \
    "$work/whole-ec.c" 'LorviFormat
wq'
  vim_case "$editor" "g:lorvi_program, a path with a space" "$work/orig.c" "$work/whole.c" \
    "let g:lorvi_program = '$wrapper'
LorviFormat
wq"
  vim_case "$editor" "lines taken out, added and changed by the program" "$work/orig.c" \
    "$work/edited.c" "let g:lorvi_program = '$edit'
LorviFormat
wq"
  vim_case "$editor" "cursor and marks stay on their text, one undo takes it back" \
    "$work/orig.c" "$work/orig.c" "10mark a
call cursor(14, 5)
LorviFormat
if getline('.') !=# '   return 0;' || col('.') != 4 | cquit | endif
if getline(\"'a\") !=# '   switch (argc)' | cquit | endif
if line('\$') != 23 | cquit | endif
undo
if line('\$') != 15 | cquit | endif
wq"
  rm -f "$work/$editor-unnamed.java"
  vim_case "$editor" "a buffer without a name: the file edited before stays" "$work/orig.c" \
    "$work/orig.c" "enew!
call setline(1, readfile('$work/orig.java'))
setfiletype java
LorviFormat
call writefile(getline(1, '\$'), '$work/$editor-unnamed.java')
bwipeout!
wq"
  [ -f "$work/$editor-unnamed.java" ] || : > "$work/$editor-unnamed.java"
  same "$editor: a buffer without a name, filetype java: laid out as x.java" "$work/whole.java" \
    "$work/$editor-unnamed.java"

  for source in orig.c crlf.c noeol.c; do
    rm -f "$work/messages"
    vim_case "$editor" "lorvi fails: $source saved byte for byte as it was" "$work/$source" \
      "$work/$source" "set nofixendofline
let g:lorvi_program = '$fake'
let s:ff = &fileformat
let s:eol = &endofline
LorviFormat
call writefile(split(execute('messages'), \"\\n\"), '$work/messages')
if &modified || &fileformat !=# s:ff || &endofline != s:eol | cquit | endif
wq"
    if messages_ok; then pass "$editor: lorvi fails on $source: its message shown, not its output"
    else fail "$editor: lorvi fails on $source: the message"; cat "$work/messages" 2>/dev/null; fi
  done
  vim_case "$editor" "lorvi fails on save: the file saved as it was" "$work/orig.c" \
    "$work/orig.c" "let g:lorvi_format_on_save = 1
let g:lorvi_program = '$fake'
setfiletype c
wq"
  rm -f "$work/messages"
  vim_case "$editor" "no such program: the buffer as it was" "$work/orig.c" "$work/orig.c" \
    "let g:lorvi_program = '$work/none/lorvi'
LorviFormat
call writefile(split(execute('messages'), \"\\n\"), '$work/messages')
wq"
  if grep -q . "$work/messages" 2>/dev/null; then pass "$editor: no such program: a message"
  else fail "$editor: no such program: no message"; fi
done

# Emacs. emacs_case NAME SOURCE EXPECTED FORMS: a copy of SOURCE visited, FORMS evaluated, must
# become EXPECTED; the output is in $work/log.
emacs_case() {
  local name=$1 file status=0
  copies=$((copies + 1)) && file="$(dirname "$2")/emacs-$copies-${2##*/}"
  cp "$2" "$file"
  timeout 30 emacs -Q --batch -l editors/emacs/lorvi.el --eval "(progn (find-file \"$file\") $4)" \
    </dev/null >"$work/log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then same "emacs: $name" "$3" "$file"
  else fail "emacs: $name (emacs exited $status)"; fi
}
if command -v emacs >/dev/null; then
  emacs_case "lorvi-format-buffer" "$work/orig.c" "$work/whole.c" \
    '(lorvi-format-buffer) (save-buffer)'
  emacs_case "lorvi-format-region on lines 2-3" "$work/orig.c" "$work/lines23.c" \
    '(goto-char (point-min)) (forward-line 1)
     (lorvi-format-region (point) (progn (forward-line 1) (line-end-position))) (save-buffer)'
  emacs_case "lorvi-format-region ending at the start of line 4: lines 2-3" "$work/orig.c" \
    "$work/lines23.c" '(goto-char (point-min)) (forward-line 1)
     (lorvi-format-region (point) (progn (forward-line 2) (point))) (save-buffer)'
  emacs_case "lorvi-format-on-save-mode" "$work/orig.c" "$work/whole.c" \
    '(lorvi-format-on-save-mode 1) (set-buffer-modified-p t) (save-buffer)'
  emacs_case "CRLF lines laid out, kept CRLF" "$work/crlf.c" "$work/whole-crlf.c" \
    '(lorvi-format-buffer) (save-buffer)'
  emacs_case "lorvi-program, a path with a space" "$work/orig.c" "$work/whole.c" \
    "(setq lorvi-program \"$wrapper\") (lorvi-format-buffer) (save-buffer)"
  emacs_case "lines taken out, added and changed by the program" "$work/orig.c" \
    "$work/edited.c" "(setq lorvi-program \"$edit\") (lorvi-format-buffer) (save-buffer)"
  emacs_case "point and markers stay on their text, one undo takes it back" "$work/orig.c" \
    "$work/orig.c" '(goto-char (point-min)) (forward-line 9)
     (let ((m (point-marker)))
       (forward-line 4) (forward-char 4)
       (undo-boundary)
       (lorvi-format-buffer)
       (unless (and (= (line-number-at-pos) 22) (looking-at "return 0;")
                    (save-excursion (goto-char m) (looking-at "   switch (argc)$")))
         (kill-emacs 3))
       (undo-boundary)
       (undo)
       (save-buffer))'
  emacs_case "the buffer's file chooses the .editorconfig" "$work/ec/orig.c" \
    "$work/whole-ec.c" '(lorvi-format-buffer) (save-buffer)'
  status=0
  timeout 30 emacs -Q --batch -l editors/emacs/lorvi.el --eval "(with-temp-buffer
      (insert-file-contents \"$work/orig.java\") (java-mode) (lorvi-format-buffer)
      (write-region nil nil \"$work/emacs-unnamed.java\"))" </dev/null >"$work/log" 2>&1 ||
    status=$?
  [ "$status" -eq 0 ] || : > "$work/emacs-unnamed.java"
  same "emacs: a buffer without a file, java-mode: as x.java" "$work/whole.java" \
    "$work/emacs-unnamed.java"

  for source in orig.c crlf.c noeol.c; do
    # The buffer written as it is (write-region adds no last line feed) must be the file.
    emacs_case "lorvi fails: $source as it was" "$work/$source" "$work/$source" \
      "(setq lorvi-program \"$fake\")
       (when (lorvi-format-buffer) (kill-emacs 3))
       (when (buffer-modified-p) (kill-emacs 4))
       (write-region nil nil buffer-file-name)"
    if grep -q 'lorvi: x.c: cannot read: Input/output error' "$work/log" &&
      ! grep -q junk "$work/log"; then
      pass "emacs: lorvi fails on $source: its message shown, not its output"
    else fail "emacs: lorvi fails on $source: the message"; fi
  done
  emacs_case "lorvi fails on save: the file saved as it was" "$work/orig.c" "$work/orig.c" \
    "(setq lorvi-program \"$fake\") (lorvi-format-on-save-mode 1)
     (set-buffer-modified-p t) (save-buffer)"
  emacs_case "no such program: the buffer as it was" "$work/orig.c" "$work/orig.c" \
    "(setq lorvi-program \"$work/none/lorvi\") (lorvi-format-buffer)
     (set-buffer-modified-p t) (save-buffer)"

  mkdir "$work/compile"
  cp editors/emacs/lorvi.el "$work/compile/"
  if (cd "$work/compile" && timeout 60 emacs -Q --batch --eval '(setq byte-compile-error-on-warn t)' \
      -f batch-byte-compile lorvi.el) >"$work/log" 2>&1 && [ -f "$work/compile/lorvi.elc" ] &&
    ! grep -qi warn "$work/log"; then
    pass "emacs: lorvi.el byte-compiles without a warning"
  else fail "emacs: lorvi.el byte-compiles with warnings or errors"; fi
else
  fail "emacs: not installed"
fi

echo "editors: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
