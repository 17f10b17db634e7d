#!/usr/bin/env python3
"""The latency of the language server: a 4 kB document formatted through `LORVI --lsp`, a server
that keeps running, so that no request pays for a process start.

A small client (the standard library only) starts the server, initializes it and opens two
documents of the same 4 kB of real C++ (whole lines of googletest's gtest-port.cc from its first
line of code, else of this repository's own sources with their indentation taken away):
  A  the text as it is, not laid out: the answer is the edits of its layout
  B  the same text laid out (A with the edits of its answer applied): the answer is no edit
Then, in turns A B X A B X ..., it sends textDocument/formatting for A and for B (N in all) and
X, a request that does no layout (textDocument/hover, which the server answers with an error): the
round trip of X is what the transport and the protocol cost, so formatting minus X is the layout's
share. Each round trip is timed with perf_counter_ns from before the request is written to the
last byte of its answer read (the client's JSON parsing of the answer comes after the timer).
For comparison, one process per layout: `LORVI --stdout --assume-filename=...` on the same file,
which is mostly the process's start.

It prints medians and 90th percentiles in microseconds, and ratios of the medians. It exits
non-zero only when the protocol fails: no answer within the time bound, a malformed or wrong
answer (B not what `LORVI --stdout` gives, B's own answer not empty), an error where a result
belongs, or a server that does not exit cleanly.

usage: lsp_latency.py LORVI [--requests N] [--source FILE] [--size BYTES]
"""

import argparse
import gc
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

ANSWER_TIMEOUT = 10.0   # seconds for any one answer
TOTAL_TIMEOUT = 240.0   # seconds for the whole run
GOOGLETEST = "/usr/src/googletest/googletest/src/gtest-port.cc"


class ProtocolFailure(Exception):
    pass


class Server:
    """`LORVI --lsp` on pipes; messages framed by Content-Length, read with a time bound."""

    def __init__(self, lorvi, cwd, stderr):
        self.proc = subprocess.Popen([lorvi, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=stderr, cwd=cwd, bufsize=0)
        self.out = self.proc.stdout.fileno()
        self.inp = self.proc.stdin.fileno()
        self.buffer = bytearray()
        self.next_id = 0
        self.deadline = time.monotonic() + TOTAL_TIMEOUT

    def send(self, message):
        body = json.dumps(message, separators=(",", ":")).encode()
        data = b"Content-Length: %d\r\n\r\n" % len(body) + body
        while data:
            _, ready, _ = select.select([], [self.inp], [], self._bound())
            if not ready:
                raise ProtocolFailure("the server takes no input within %g s" % ANSWER_TIMEOUT)
            try:
                data = data[os.write(self.inp, data):]
            except BrokenPipeError:
                raise ProtocolFailure("the server closed its input (exited?)")

    def _bound(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise ProtocolFailure("the run took more than %g s" % TOTAL_TIMEOUT)
        return min(ANSWER_TIMEOUT, left)

    def _fill(self):
        ready, _, _ = select.select([self.out], [], [], self._bound())
        if not ready:
            raise ProtocolFailure("no answer within %g s" % ANSWER_TIMEOUT)
        chunk = os.read(self.out, 1 << 16)
        if not chunk:
            raise ProtocolFailure("the server closed its output (exit code %s)" % self.proc.poll())
        self.buffer += chunk

    def receive_body(self):
        """The next message's body, as bytes."""
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                break
            self._fill()
        length = None
        for line in bytes(self.buffer[:end]).split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        if length is None:
            raise ProtocolFailure("a message without Content-Length: %r" % bytes(self.buffer[:end]))
        start = end + 4
        while len(self.buffer) < start + length:
            self._fill()
        body = bytes(self.buffer[start:start + length])
        del self.buffer[:start + length]
        return body

    def request(self, method, params):
        """(answer, round trip in ns): the answer parsed after the timer stops."""
        self.next_id += 1
        ident = self.next_id
        message = {"jsonrpc": "2.0", "id": ident, "method": method, "params": params}
        t0 = time.perf_counter_ns()
        self.send(message)
        body = self.receive_body()
        t1 = time.perf_counter_ns()
        answer = json.loads(body)
        if answer.get("id") != ident:
            raise ProtocolFailure("%s: an answer to id %r, not to %d: %.200s"
                                  % (method, answer.get("id"), ident, body))
        return answer, t1 - t0

    def result(self, method, params):
        answer, ns = self.request(method, params)
        if "error" in answer or "result" not in answer:
            raise ProtocolFailure("%s: %s" % (method, json.dumps(answer)[:300]))
        return answer["result"], ns

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})


def sample(source, size):
    """Whole lines of real code, about `size` bytes: from the first line that is neither blank, a
    comment nor a preprocessor line. Without googletest: this repository's own code, its
    indentation taken away (so that it is not laid out)."""
    if source is None and os.path.isfile(GOOGLETEST):
        source = GOOGLETEST
    strip = False
    if source is None:
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "cli", "modes.cpp")
        strip = True
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    first = 0
    in_comment = continued = False
    for first, line in enumerate(lines):
        s = line.strip()
        if in_comment:
            in_comment = "*/" not in s
            continue
        if continued or s.startswith("#"):
            continued = s.endswith("\\")
            continue
        if s.startswith("/*"):
            in_comment = "*/" not in s
            continue
        if s and not s.startswith("//"):
            break
    text = ""
    for line in lines[first:]:
        line = line.lstrip(" \t") if strip else line
        if len(text) + len(line) > size:
            break
        text += line
    return source, first + 1, text


def utf16_index(line, units):
    """The index in `line` (a str) of `units` UTF-16 code units."""
    count = 0
    for i, c in enumerate(line):
        if count >= units:
            return i
        count += 2 if ord(c) > 0xFFFF else 1
    return len(line)


def apply_edits(text, edits):
    lines = text.splitlines(keepends=True)
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line))

    def offset(p):
        if p["line"] >= len(lines):
            return len(text)
        return starts[p["line"]] + utf16_index(lines[p["line"]], p["character"])

    spans = sorted(((offset(e["range"]["start"]), offset(e["range"]["end"]), e["newText"]) for e in edits),
                   reverse=True)
    for begin, end, new in spans:
        text = text[:begin] + new + text[end:]
    return text


def percentile(sorted_values, p):
    """Nearest rank."""
    k = max(0, -(-len(sorted_values) * p // 100) - 1)
    return sorted_values[int(k)]


def summary(ns):
    s = sorted(ns)
    return percentile(s, 50) / 1000, percentile(s, 90) / 1000


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("lorvi")
    ap.add_argument("--requests", type=int, default=2000, help="formatting requests, A and B (2000)")
    ap.add_argument("--source", help="the C or C++ file to take the document from")
    ap.add_argument("--size", type=int, default=4096, help="bytes of the document (4096)")
    ap.add_argument("--process-runs", type=int, default=50, help="runs of LORVI --stdout (50)")
    args = ap.parse_args()
    lorvi = os.path.abspath(args.lorvi)
    work = tempfile.mkdtemp(prefix="lsp_latency.")
    server = None
    try:
        source, first_line, text_a = sample(args.source, args.size)
        path_a = os.path.join(work, "a.cc")
        path_b = os.path.join(work, "b.cc")
        with open(path_a, "w", encoding="utf-8") as f:
            f.write(text_a)
        stderr_path = os.path.join(work, "stderr")
        with open(stderr_path, "wb") as stderr:
            server = Server(lorvi, work, stderr)
        uri_a, uri_b = "file://" + path_a, "file://" + path_b
        options = {"tabSize": 3, "insertSpaces": True}

        caps, _ = server.result("initialize", {"processId": os.getpid(), "rootUri": "file://" + work,
                                               "capabilities": {}})
        if not caps.get("capabilities", {}).get("documentFormattingProvider"):
            raise ProtocolFailure("initialize: no documentFormattingProvider: %s" % json.dumps(caps))
        server.notify("initialized", {})
        server.notify("textDocument/didOpen", {"textDocument": {"uri": uri_a, "languageId": "cpp",
                                                                "version": 1, "text": text_a}})

        def format_request(uri):
            return {"textDocument": {"uri": uri}, "options": options}

        # B: A with the edits of its answer; it must be what the command line gives, and settled.
        edits_a, _ = server.result("textDocument/formatting", format_request(uri_a))
        text_b = apply_edits(text_a, edits_a)
        with open(path_a, "rb") as f:
            expected = subprocess.run([lorvi, "--stdout", "--assume-filename=" + path_a], stdin=f,
                                      capture_output=True, timeout=30, check=True).stdout.decode("utf-8")
        if text_b != expected:
            raise ProtocolFailure("A's edits applied are not what `lorvi --stdout` gives")
        if text_b == text_a:
            raise ProtocolFailure("A is laid out already: nothing would be measured")
        # The didChange path once: A's document changed to B's text answers no edit, then back.
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri_a, "version": 2},
                                                 "contentChanges": [{"text": text_b}]})
        changed, _ = server.result("textDocument/formatting", format_request(uri_a))
        if changed != []:
            raise ProtocolFailure("after didChange to its layout, A's answer is %d edits, not none" % len(changed))
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri_a, "version": 3},
                                                 "contentChanges": [{"text": text_a}]})
        server.notify("textDocument/didOpen", {"textDocument": {"uri": uri_b, "languageId": "cpp",
                                                                "version": 1, "text": text_b}})
        hover = {"textDocument": {"uri": uri_a}, "position": {"line": 3, "character": 4}}

        def one(kind):
            if kind == "X":
                answer, ns = server.request("textDocument/hover", hover)
                if "error" not in answer and "result" not in answer:
                    raise ProtocolFailure("hover: neither result nor error: %s" % json.dumps(answer)[:300])
                return ns
            result, ns = server.result("textDocument/formatting", format_request(uri_a if kind == "A" else uri_b))
            if kind == "A" and result != edits_a:
                raise ProtocolFailure("A's answer changed between requests")
            if kind == "B" and result != []:
                raise ProtocolFailure("B's answer is %d edits, not none" % len(result))
            return ns

        for _ in range(50):  # warm-up, not counted
            for kind in "ABX":
                one(kind)
        times = {"A": [], "B": [], "X": []}
        rounds = max(1, args.requests // 2)
        gc.disable()
        try:
            for _ in range(rounds):
                for kind in "ABX":
                    times[kind].append(one(kind))
        finally:
            gc.enable()

        answer, _ = server.request("shutdown", None)
        if answer.get("result", "missing") is not None or "error" in answer:
            raise ProtocolFailure("shutdown: %s" % json.dumps(answer)[:300])
        server.notify("exit", None)
        try:
            code = server.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise ProtocolFailure("the server is still running 10 s after exit")
        if code != 0:
            raise ProtocolFailure("the server exited with %d after shutdown and exit" % code)
        with open(stderr_path, "rb") as f:
            err = f.read()
        if err:
            raise ProtocolFailure("the server wrote to standard error: %.300r" % err)

        # One process per layout, for comparison: mostly its start.
        process = []
        for _ in range(args.process_runs):
            with open(path_a, "rb") as f:
                t0 = time.perf_counter_ns()
                subprocess.run([lorvi, "--stdout", "--assume-filename=" + path_a], stdin=f,
                               stdout=subprocess.DEVNULL, timeout=30, check=True)
                process.append(time.perf_counter_ns() - t0)

        a, b, x, p = summary(times["A"]), summary(times["B"]), summary(times["X"]), summary(process)
        replaced = sum(e["range"]["end"]["line"] - e["range"]["start"]["line"] for e in edits_a)
        print("lorvi --lsp: a %d-byte document, %d lines of %s from line %d (its layout replaces %d "
              "of them, in %d edits, with %d lines); %d formatting requests in turns A B X, and %d no-op"
              % (len(text_a.encode()), text_a.count("\n"), source, first_line, replaced, len(edits_a),
                 text_b.count("\n") - text_a.count("\n") + replaced, 2 * rounds, rounds))
        print()
        print("| request | n | median µs | p90 µs | median − no-op µs | × no-op |")
        print("|---|---:|---:|---:|---:|---:|")
        rows = [("A: formatting, not laid out (%d edits)" % len(edits_a), times["A"], a),
                ("B: formatting, laid out (no edit)", times["B"], b),
                ("X: no-op (textDocument/hover, an error)", times["X"], x)]
        for name, values, (median, p90) in rows:
            print("| %s | %d | %.1f | %.1f | %.1f | %.2f |" % (name, len(values), median, p90, median - x[0],
                                                           median / x[0]))
        print("| lorvi --stdout, a process each (comparison) | %d | %.1f | %.1f | %.1f | %.2f |"
              % (len(process), p[0], p[1], p[0] - x[0], p[0] / x[0]))
        print()
        print("ratios of medians: A / B %.2f, A / X %.2f, B / X %.2f, process / A %.1f"
              % (a[0] / b[0], a[0] / x[0], b[0] / x[0], p[0] / a[0]))
        print("the layout's share (median − no-op): A %.1f µs, B %.1f µs; what the server adds to it "
              "(the no-op's round trip): %.1f µs, %s 1 ms"
              % (a[0] - x[0], b[0] - x[0], x[0], "within" if x[0] < 1000 else "NOT within"))
        return 0
    except ProtocolFailure as e:
        print("lsp_latency: protocol failure: %s" % e, file=sys.stderr)
        return 1
    finally:
        if server is not None and server.proc.poll() is None:
            server.proc.kill()
            server.proc.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
