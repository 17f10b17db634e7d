" lorvi.vim - lay out C, C++ and Java buffers with lorvi (vim 8.1 or later, Neovim; tried with
" vim 9.0 and Neovim 0.7)
"
"   :LorviFormat            the whole buffer
"   :'<,'>LorviFormat       only those lines (lorvi --lines=A:B)
"   let g:lorvi_format_on_save = 1     lay out c, cpp and java buffers before each write
"                                      (b:lorvi_format_on_save overrides it for one buffer)
"   let g:lorvi_program = '/path/to/lorvi'     the program (default: lorvi, from $PATH)
"
" The buffer's lines go to `lorvi --stdout --assume-filename=<the buffer's full path>` on standard
" input. Only when lorvi exits 0 is its standard output taken, and only the lines that differ are
" set, so the cursor, the marks and the rest of the buffer stay, and one undo takes it all back.
" Otherwise the buffer is left as it was and lorvi's message (its standard error, which never
" reaches the buffer) is shown as an error.

if exists('g:loaded_lorvi') | finish | endif
let g:loaded_lorvi = 1

let s:save_cpo = &cpo
set cpo&vim

if !exists('g:lorvi_program')
  let g:lorvi_program = 'lorvi'
endif
if !exists('g:lorvi_format_on_save')
  let g:lorvi_format_on_save = 0
endif

let s:filetypes = ['c', 'cpp', 'java']

" The name lorvi lays the buffer out as: its language and the .editorconfig that applies.
function! s:AssumedName() abort
  let l:name = expand('%:p')
  if l:name !=# ''
    return l:name
  endif
  if &filetype ==# 'java'
    return 'x.java'
  elseif &filetype ==# 'cpp'
    return 'x.cpp'
  endif
  return 'x.c'
endfunction

function! s:Error(msg) abort
  echohl ErrorMsg
  echomsg a:msg
  echohl None
endfunction

" The shell options, so that commands run with a POSIX shell whatever 'shell' the user has; a
" list to give back to s:RestoreShell.
function! s:PosixShell() abort
  let l:saved = [&shell, &shellcmdflag, &shellquote, &shellxquote, &shellredir]
  if has('unix')
    set shell=/bin/sh shellcmdflag=-c shellquote= shellxquote= shellredir=>%s\ 2>&1
  endif
  return l:saved
endfunction

function! s:RestoreShell(saved) abort
  let [&shell, &shellcmdflag, &shellquote, &shellxquote, &shellredir] = a:saved
endfunction

" The hunks that turn file a into file b, white space aside (lorvi changes nothing else, so the
" lines between two hunks are the same lines, laid out anew): [old start, old count, new start,
" new count] from diff(1), or -1 when a diff cannot be had.
function! s:Hunks(a, b) abort
  if !executable('diff')
    return -1
  endif
  let l:out = systemlist('diff -a -w ' . shellescape(a:a) . ' ' . shellescape(a:b)
        \ . ' 2>/dev/null')
  if v:shell_error > 1
    return -1
  endif
  let l:hunks = []
  for l:line in l:out
    let l:m = matchlist(l:line, '^\(\d\+\)\%(,\(\d\+\)\)\=\([acd]\)\(\d\+\)\%(,\(\d\+\)\)\=$')
    if empty(l:m)
      continue
    endif
    let [l:a1, l:a2, l:op, l:b1, l:b2] = [str2nr(l:m[1]), l:m[2], l:m[3], str2nr(l:m[4]), l:m[5]]
    let l:a2 = l:a2 ==# '' ? l:a1 : str2nr(l:a2)
    let l:b2 = l:b2 ==# '' ? l:b1 : str2nr(l:b2)
    if l:op ==# 'a'
      call add(l:hunks, [l:a1 + 1, 0, l:b1, l:b2 - l:b1 + 1])
    elseif l:op ==# 'd'
      call add(l:hunks, [l:a1, l:a2 - l:a1 + 1, l:b1 + 1, 0])
    else
      call add(l:hunks, [l:a1, l:a2 - l:a1 + 1, l:b1, l:b2 - l:b1 + 1])
    endif
  endfor
  return l:hunks
endfunction

" The hunk of old and new once their common head and tail are left out.
function! s:Middle(old, new) abort
  let l:n = min([len(a:old), len(a:new)])
  let l:head = 0
  while l:head < l:n && a:old[l:head] ==# a:new[l:head]
    let l:head += 1
  endwhile
  let l:tail = 0
  while l:tail < l:n - l:head && a:old[-1 - l:tail] ==# a:new[-1 - l:tail]
    let l:tail += 1
  endwhile
  return [[l:head + 1, len(a:old) - l:head - l:tail, l:head + 1, len(a:new) - l:head - l:tail]]
endfunction

" Replaces count lines from start with the list new, setting in place the lines both have.
function! s:Replace(start, count, new) abort
  let l:both = min([a:count, len(a:new)])
  for l:i in range(l:both)
    if getline(a:start + l:i) !=# a:new[l:i]
      call setline(a:start + l:i, a:new[l:i])
    endif
  endfor
  if len(a:new) > a:count
    call append(a:start + a:count - 1, a:new[a:count :])
  elseif a:count > len(a:new)
    silent call deletebufline(bufnr('%'), a:start + l:both, a:start + a:count - 1)
  endif
endfunction

" The number of characters other than white space before byte col (from 1) of line.
function! s:Solid(line, col) abort
  return strchars(substitute(strpart(a:line, 0, a:col - 1), '\s', '', 'g'))
endfunction

" The byte column (from 1) of line after n characters other than white space.
function! s:SolidCol(line, n) abort
  let l:col = matchend(a:line, '^\s*')
  let l:seen = 0
  while l:seen < a:n && l:col < len(a:line)
    let l:col += len(strcharpart(strpart(a:line, l:col), 0, 1))
    let l:col = max([l:col, matchend(a:line, '^\s*', l:col)])
    let l:seen += 1
  endwhile
  return l:col + 1
endfunction

" Turns the buffer, whose lines are old, into new: the lines of each hunk are replaced, those
" between hunks set where they differ. The cursor stays on its character where its line is one
" of those.
function! s:Apply(old, new, hunks) abort
  let [l:line, l:col] = [line('.'), col('.')]
  let l:solid = s:Solid(getline(l:line), l:col)
  let l:cursor = []
  let [l:o, l:j] = [1, 1]
  for [l:start, l:count, l:nstart, l:ncount] in a:hunks + [[len(a:old) + 1, 0, len(a:new) + 1, 0]]
    " Old lines o.. are new lines j..; above j the buffer is new already.
    while l:j < l:nstart && l:j <= len(a:new)
      if getline(l:j) !=# a:new[l:j - 1]
        call setline(l:j, a:new[l:j - 1])
      endif
      if l:o == l:line
        let l:cursor = [l:j, s:SolidCol(a:new[l:j - 1], l:solid)]
      endif
      let [l:o, l:j] = [l:o + 1, l:j + 1]
    endwhile
    if l:ncount > 0 || l:count > 0
      call s:Replace(l:j, l:count, l:ncount == 0 ? [] : a:new[l:nstart - 1 : l:nstart + l:ncount - 2])
    endif
    let [l:o, l:j] = [l:start + l:count, l:nstart + l:ncount]
  endfor
  if !empty(l:cursor)
    call cursor(l:cursor)
  endif
endfunction

" Lays out lines first to last (all of them when whole is true) of the current buffer.
function! s:Format(first, last, whole) abort
  if !&modifiable
    call s:Error('lorvi: the buffer is not modifiable')
    return 0
  endif
  let l:old = getline(1, '$')
  let l:input = tempname()
  let l:output = tempname()
  let l:errors = tempname()
  let l:shell = s:PosixShell()
  try
    " The text as it would be written: without its last line feed only where it would be
    " written so.
    let l:noeol = !&endofline && (&binary || !&fixendofline)
    if writefile(l:old, l:input, l:noeol ? 'b' : '') != 0
      call s:Error('lorvi: cannot write ' . l:input)
      return 0
    endif
    let l:cmd = shellescape(g:lorvi_program) . ' --stdout --assume-filename='
          \ . shellescape(s:AssumedName())
    if !a:whole
      let l:cmd .= ' --lines=' . a:first . ':' . a:last
    endif
    let l:cmd .= ' <' . shellescape(l:input) . ' >' . shellescape(l:output)
          \ . ' 2>' . shellescape(l:errors)
    call system(l:cmd)
    let l:status = v:shell_error
    if l:status != 0
      let l:message = filereadable(l:errors) ? readfile(l:errors, '', 20) : []
      call filter(l:message, 'v:val !~# "^\\s*$"')
      if empty(l:message)
        let l:message = [printf('lorvi: %s exited with %d', g:lorvi_program, l:status)]
      endif
      echohl ErrorMsg
      for l:line in l:message
        echomsg l:line
      endfor
      echohl None
      return 0
    endif
    " Binary: carriage returns stay as they are; a last line feed gives a last empty item.
    let l:new = filereadable(l:output) ? readfile(l:output, 'b') : []
    let l:eol = &endofline
    if empty(l:new)
      let l:new = ['']
    elseif l:new[-1] ==# '' && len(l:new) > 1
      call remove(l:new, -1)
      let l:eol = 1
    else
      let l:eol = 0
    endif
    if l:new !=# l:old
      let l:hunks = s:Hunks(l:input, l:output)
      call s:Apply(l:old, l:new, type(l:hunks) == type([]) ? l:hunks : s:Middle(l:old, l:new))
      if getline(1, '$') !=# l:new
        " Cannot happen with a sound diff; make sure of the result all the same.
        call s:Replace(1, line('$'), l:new)
      endif
    endif
    if l:eol != &endofline
      let &l:endofline = l:eol
    endif
    return 1
  finally
    call s:RestoreShell(l:shell)
    for l:f in [l:input, l:output, l:errors]
      call delete(l:f)
    endfor
  endtry
endfunction

function! s:Command(first, last, range) abort
  call s:Format(a:first, a:last, a:range == 0)
endfunction

function! s:OnSave() abort
  if get(b:, 'lorvi_format_on_save', get(g:, 'lorvi_format_on_save', 0))
        \ && index(s:filetypes, &filetype) >= 0
    call s:Format(1, line('$'), 1)
  endif
endfunction

command! -range=% -bar LorviFormat call s:Command(<line1>, <line2>, <range>)

augroup lorvi
  autocmd!
  autocmd BufWritePre * call s:OnSave()
augroup END

let &cpo = s:save_cpo
unlet s:save_cpo
