#!/usr/bin/env bash
# The language server in a real editor: Neovim (Debian's neovim, its built-in LSP client), headless,
# starts `LORVI --lsp`, formats real C++ files through it and writes them; each result must be, byte
# for byte, what `LORVI --stdout --assume-filename=PATH` (with --lines=A:B for a range) gives.
#   whole      a whole document, the request's tabSize 3 and insertSpaces as the default
#   config     the same with an .editorconfig (indent_size = 4), which wins over the request
#   range      rows A to B, as the editor's range reaches the server, against --lines=A:B
#   cursor     a document where only lines far above the cursor change: the edits touch only
#              those lines, and the cursor stays on its line, its column and its text
#   stderr     the server wrote nothing to standard error (the client's log; a probe server
#              that does write there shows that the log catches it)
#   exit       the session ends with the server stopped: shutdown, exit, code 0, no process left
#
#   tests/nvim_lsp_check.sh LORVI
set -euo pipefail
lorvi=$(realpath "$1")
if ! command -v nvim >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq neovim
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Real code that is not laid out yet: googletest's sources, else this repository's own with
# every indentation doubled.
here=$(cd "$(dirname "$0")/.." && pwd)
gt=/usr/src/googletest/googletest/src
if [ -f "$gt/gtest-death-test.cc" ] && [ -f "$gt/gtest-port.cc" ]; then
  cp "$gt/gtest-death-test.cc" "$work/big.cc"
  cp "$gt/gtest-port.cc" "$work/other.cc"
else
  sed 's/^\( *\)/\1\1/' "$here/src/lsp/server.cpp" > "$work/big.cc"
  sed 's/^\( *\)/\1\1/' "$here/src/cli/args.cpp" > "$work/other.cc"
fi
mkdir -p "$work/whole" "$work/config" "$work/range" "$work/cursor" "$work/xdg"
cp "$work/big.cc" "$work/whole/death.cc"
cp "$work/big.cc" "$work/config/death.cc"
printf 'root = true\n\n[*]\nindent_size = 4\n' > "$work/config/.editorconfig"
cp "$work/other.cc" "$work/range/port.cc"
# The cursor case: the layout of the file, with lines 90 to 140 unindented; the cursor goes 50
# lines before the end.
timeout 20 "$lorvi" --stdout --assume-filename="$work/cursor/death.cc" < "$work/big.cc" > "$work/laid.cc"
sed '90,140s/^[ \t]*//' "$work/laid.cc" > "$work/cursor.cc"
cp "$work/cursor.cc" "$work/cursor/death.cc"
lines=$(wc -l < "$work/laid.cc")
cursor_row=$((lines - 50))
range_first=200 range_last=260

expect() {  # expect NAME [--lines=A:B]: what lorvi --stdout gives for the scratch copy NAME
  timeout 20 "$lorvi" --stdout "${@:2}" --assume-filename="$work/$1" < "$work/$1" > "$work/$1.expected"
}
expect whole/death.cc
expect config/death.cc
expect cursor/death.cc
cmp -s "$work/cursor/death.cc.expected" "$work/laid.cc" || {
  echo "the cursor case's file does not lay out to the layout it was made from"; exit 1
}
cmp -s "$work/whole/death.cc.expected" "$work/config/death.cc.expected" && {
  echo "the .editorconfig changed nothing on the command line: the config case would prove nothing"; exit 1
}

cat > "$work/check.lua" <<'LUA'
-- Driven by check.sh through the environment: LORVI, WORK, CURSOR_ROW, RANGE_FIRST, RANGE_LAST.
local lorvi, work = vim.env.LORVI, vim.env.WORK
local facts = assert(io.open(work .. '/facts', 'w'))
local function fact(key, value) facts:write(key, '=', tostring(value), '\n'); facts:flush() end
local function check(ok, message) if not ok then error(message, 0) end end

local function main()
  vim.o.shiftwidth = 3  -- the request's tabSize, as the default width of the command line
  vim.o.expandtab = true
  vim.o.hidden = true
  vim.lsp.set_log_level('WARN')  -- a server's standard error is logged as an error
  fact('log', vim.lsp.get_log_path())
  fact('nvim', tostring(vim.version().major) .. '.' .. vim.version().minor .. '.' .. vim.version().patch)

  -- Every request and its answer, seen from the client.
  local answers = {}
  local function watch(client)
    local request = client.request
    client.request = function(...)
      local args = {...}
      local self = type(args[1]) == 'table' and 1 or 0  -- client:request(...) on newer Neovim
      local method, params, handler = args[1 + self], args[2 + self], args[3 + self]
      handler = handler or client.handlers[method] or vim.lsp.handlers[method]
      args[3 + self] = function(err, result, ctx, ...)
        local r = handler(err, result, ctx, ...)
        table.insert(answers, {method = method, params = params, err = err, result = result})
        return r
      end
      return request(unpack(args, 1, 4 + self))
    end
  end
  local function last_answer(method, since)
    for i = #answers, since + 1, -1 do
      if answers[i].method == method then return answers[i] end
    end
  end

  local function start(name, cmd)
    local state = {}
    state.id = vim.lsp.start_client{
      name = name, cmd = cmd, root_dir = work,
      on_init = function() state.initialized = true end,
      on_exit = function(code, signal) state.exit = {code = code, signal = signal} end,
    }
    check(state.id, name .. ': the client did not start')
    check(vim.wait(10000, function() return state.initialized or state.exit ~= nil end, 5) and state.initialized,
      name .. ': not initialized within 10 s')
    state.client = vim.lsp.get_client_by_id(state.id)
    return state
  end
  local function stop(state, name)
    vim.lsp.stop_client(state.id)
    check(vim.wait(10000, function() return state.exit ~= nil end, 5), name .. ': still running 10 s after stop')
    return state.exit
  end

  -- The probe: a server that writes to standard error first; its line must reach the log.
  local probe = start('probe', {'sh', '-c', 'echo lorvi-probe-line >&2; exec "$0" --lsp', lorvi})
  local log_has_probe = vim.wait(10000, function()
    local f = io.open(vim.lsp.get_log_path())
    local text = f and f:read('*a') or ''
    if f then f:close() end
    return text:find('lorvi-probe-line', 1, true) ~= nil
  end, 20)
  stop(probe, 'probe')
  check(log_has_probe, 'the log did not catch a server\'s standard error: the stderr case would prove nothing')

  local server = start('lorvi', {lorvi, '--lsp'})
  local caps = server.client.server_capabilities or server.client.resolved_capabilities
  check(caps.documentFormattingProvider and caps.documentRangeFormattingProvider,
    'the server does not advertise formatting and range formatting')
  fact('pid', server.client.rpc and server.client.rpc.pid or '')
  watch(server.client)

  local function open(path)
    vim.cmd('edit ' .. vim.fn.fnameescape(path))
    local bufnr = vim.api.nvim_get_current_buf()
    check(vim.lsp.buf_attach_client(bufnr, server.id), path .. ': not attached')
    return bufnr
  end
  local function format_whole(bufnr)
    local since = #answers
    if vim.lsp.buf.format then
      vim.lsp.buf.format{bufnr = bufnr, timeout_ms = 10000, async = false}
      fact('whole_call', 'vim.lsp.buf.format')
    else
      vim.lsp.buf.formatting_sync(nil, 10000)
      fact('whole_call', 'vim.lsp.buf.formatting_sync')
    end
    local a = last_answer('textDocument/formatting', since)
    check(a and not a.err, 'no answer to textDocument/formatting' .. (a and ': ' .. vim.inspect(a.err) or ''))
    check(a.params.options.tabSize == 3 and a.params.options.insertSpaces == true,
      'the request\'s options were ' .. vim.inspect(a.params.options))
    return a
  end

  -- whole and config: the whole document, then written.
  for _, name in ipairs{'whole', 'config'} do
    local bufnr = open(work .. '/' .. name .. '/death.cc')
    local a = format_whole(bufnr)
    fact(name .. '_edits', #a.result)
    vim.cmd('silent write')
  end

  -- range: rows RANGE_FIRST to RANGE_LAST (from 1), column 0 each.
  do
    local first, last = tonumber(vim.env.RANGE_FIRST), tonumber(vim.env.RANGE_LAST)
    local bufnr = open(work .. '/range/port.cc')
    local since = #answers
    if vim.lsp.buf.format then
      vim.lsp.buf.format{bufnr = bufnr, timeout_ms = 10000, async = false,
        range = {start = {first, 0}, ['end'] = {last, 0}}}
    else
      vim.lsp.buf.range_formatting({}, {first, 0}, {last, 0})  -- answered later, applied by its handler
    end
    fact('range_call', vim.lsp.buf.format and 'vim.lsp.buf.format{range}' or 'vim.lsp.buf.range_formatting')
    check(vim.wait(10000, function() return last_answer('textDocument/rangeFormatting', since) ~= nil end, 5),
      'no answer to textDocument/rangeFormatting within 10 s')
    local a = last_answer('textDocument/rangeFormatting', since)
    check(not a.err, 'textDocument/rangeFormatting: ' .. vim.inspect(a.err))
    local r = a.params.range
    fact('range_sent', string.format('%d:%d-%d:%d', r.start.line, r.start.character, r['end'].line, r['end'].character))
    fact('range_edits', #a.result)
    vim.cmd('silent write')
  end

  -- cursor: far below the only lines that change.
  do
    local row = tonumber(vim.env.CURSOR_ROW)
    local bufnr = open(work .. '/cursor/death.cc')
    vim.api.nvim_win_set_cursor(0, {row, 12})
    local text = vim.api.nvim_get_current_line()
    local before = vim.api.nvim_buf_line_count(bufnr)
    local a = format_whole(bufnr)
    local lowest = -1
    for _, e in ipairs(a.result) do
      lowest = math.max(lowest, e.range['end'].line)
    end
    fact('cursor_edits', #a.result)
    fact('cursor_lowest_edit_end', lowest)
    local after = vim.api.nvim_win_get_cursor(0)
    check(#a.result > 0, 'cursor: no edit at all')
    check(lowest <= 140, 'cursor: an edit reaches line ' .. lowest .. ' (from 0), below the lines that changed')
    check(vim.api.nvim_buf_line_count(bufnr) == before, 'cursor: the number of lines changed')
    check(after[1] == row and after[2] == 12,
      string.format('cursor: moved from %d:12 to %d:%d', row, after[1], after[2]))
    check(vim.api.nvim_get_current_line() == text, 'cursor: its line is now ' .. vim.api.nvim_get_current_line())
    vim.cmd('silent write')
    fact('cursor_text', vim.trim(text))
  end

  -- exit: shutdown and exit through the client; the process must be gone with code 0.
  local exit = stop(server, 'lorvi')
  fact('exit_code', exit.code)
  fact('exit_signal', exit.signal)
  check(exit.code == 0 and exit.signal == 0,
    string.format('the server ended with code %s, signal %s', exit.code, exit.signal))
  vim.wait(100)  -- the last lines of its standard error, if any, into the log
end

local ok, message = xpcall(main, debug.traceback)
facts:close()
if ok then
  vim.cmd('qall!')
else
  io.stderr:write('nvim_lsp_check: ', message, '\n')
  vim.cmd('cquit 3')
end
LUA

run_nvim() {
  ( cd "$work" && env XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_HOME="$work/xdg/data" \
      XDG_CACHE_HOME="$work/xdg/cache" XDG_STATE_HOME="$work/xdg/state" \
      LORVI="$lorvi" WORK="$work" CURSOR_ROW="$cursor_row" \
      RANGE_FIRST="$range_first" RANGE_LAST="$range_last" \
      timeout 60 nvim --headless -u NONE -i NONE -n -c "luafile $work/check.lua" </dev/null )
}
run_nvim || { echo "nvim_lsp_check: the Neovim session failed"; exit 1; }
fact() { sed -n "s/^$1=//p" "$work/facts" | tail -n 1; }

# The lines of the range as the editor sent it, by the rule of LSP ranges: an end at column 0
# does not take its line.
sent=$(fact range_sent)
IFS=':-' read -r s_line _ e_line e_char <<<"$sent"
lines_first=$((s_line + 1)) lines_last=$((e_line + 1))
if [ "$e_char" -eq 0 ] && [ "$e_line" -gt "$s_line" ]; then lines_last=$e_line; fi
[ "$lines_first:$lines_last" = "$range_first:$range_last" ] || {
  echo "rows $range_first to $range_last reached the server as $sent, lines $lines_first:$lines_last"; exit 1
}
expect range/port.cc --lines="$lines_first:$lines_last"
timeout 20 "$lorvi" --stdout --assume-filename="$work/range/port.cc" < "$work/range/port.cc" > "$work/port.whole"
cmp -s "$work/range/port.cc.expected" "$work/port.whole" && {
  echo "--lines=$lines_first:$lines_last gives the whole layout: the range case would prove nothing"; exit 1
}

# Each written file against the command line, byte for byte.
summary() {  # summary ORIGINAL NAME: what the layout changed, as diff counts it
  local out
  out=$(diff "$1" "$work/$2" || true)
  echo "diff -$(grep -c '^<' <<<"$out" || true) +$(grep -c '^>' <<<"$out" || true) lines" \
    "($(wc -l < "$1") -> $(wc -l < "$work/$2")), and no byte apart from lorvi --stdout"
}
same() {  # same NAME: the editor's file is what the command line gives
  cmp "$work/$1.expected" "$work/$1" || { diff "$work/$1.expected" "$work/$1" | head -40; exit 1; }
}
same whole/death.cc
echo "nvim: whole: $(fact whole_call), $(fact whole_edits) edits: $(summary "$work/big.cc" whole/death.cc)"
same config/death.cc
echo "nvim: config: indent_size = 4 over the request's tabSize 3, $(fact config_edits) edits:" \
  "$(summary "$work/big.cc" config/death.cc)"
same range/port.cc
echo "nvim: range: $(fact range_call), rows $range_first-$range_last sent as $sent = --lines=$lines_first:$lines_last," \
  "$(fact range_edits) edits: $(summary "$work/other.cc" range/port.cc)"
same cursor/death.cc
echo "nvim: cursor: $(fact cursor_edits) edits, all above line $(( $(fact cursor_lowest_edit_end) + 1 ));" \
  "the cursor stays at $cursor_row:12 on \"$(fact cursor_text)\": $(summary "$work/cursor.cc" cursor/death.cc)"

log=$(fact log)
case "$log" in "$work"/*) ;; *) echo "the client's log is not in the scratch directory: $log"; exit 1 ;; esac
if grep -F '"stderr"' "$log" | grep -vq 'lorvi-probe-line'; then
  echo "the server wrote to standard error:"; grep -F '"stderr"' "$log" | grep -v 'lorvi-probe-line'; exit 1
fi
echo "nvim: stderr: the server wrote nothing to standard error (the probe's line was in the log)"
pid=$(fact pid)
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(ps -o comm= -p "$pid")" = lorvi ]; then
  echo "the server (pid $pid) is still running"; exit 1
fi
echo "nvim: exit: shutdown and exit, code $(fact exit_code), signal $(fact exit_signal), no process left"
echo "nvim $(fact nvim) with lorvi --lsp: all cases passed"
