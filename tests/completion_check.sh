#!/usr/bin/env bash
# Tries completion/lorvi.bash in a real interactive bash on a pseudo-terminal:
# with Debian's bash-completion loaded (sourced, and lazily loaded from a
# completions directory, as when installed) and without it. Keys are typed as
# a user types them (TAB, TAB TAB); "lorvi" is a shell function that prints its
# arguments, so pressing Enter shows what the completion left on the line.
# Takes no arguments; every wait is bounded. Exit 0 passed, 1 failed, 77 skipped.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
comp=$root/completion/lorvi.bash
lib=/usr/share/bash-completion/bash_completion
if [ ! -f "$lib" ]; then
  echo "completion_check: $lib is missing (apt-get install bash-completion); skipped"
  exit 77
fi
if ! command -v python3 >/dev/null; then
  echo "completion_check: python3 is missing; skipped"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work/src" "$scratch/user/completions"
: >"$scratch/work/src/main.c"
: >"$scratch/work/src/README.txt"
: >"$scratch/work/x.c"
ln -s "$comp" "$scratch/user/completions/lorvi"
if command -v git >/dev/null; then
  git -C "$scratch/work" init -q
  git -C "$scratch/work" -c user.name=t -c user.email=t@t commit -q --allow-empty -m t
  git -C "$scratch/work" branch feature-x
  have_git=1
else
  have_git=0
fi
jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)

rc=0
timeout 60 python3 - "$comp" "$lib" "$scratch" "$jobs" "$have_git" <<'PY' || rc=$?
import fcntl, os, pty, re, select, signal, struct, sys, termios, time

comp, lib, scratch, jobs, have_git = sys.argv[1:6]
have_git = have_git == "1"
WAIT = 5.0           # seconds at most for any answer of bash
PROMPT = "<@P@> "    # typed as '<@''P@> ', so that its echo is not the prompt
failures = []


class Timeout(Exception):
    pass


class Bash:
    def __init__(self, env_extra):
        inputrc = os.path.join(scratch, "inputrc")
        with open(inputrc, "w") as f:
            f.write("set enable-bracketed-paste off\n"
                    "set completion-query-items 10000\n"
                    "set page-completions off\n"
                    "set bell-style none\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("BASH_ENV", "ENV", "PROMPT_COMMAND", "BASH_COMPLETION_USER_DIR",
                            "CDPATH", "GLOBIGNORE", "COMP_WORDBREAKS")}
        env.update(HOME=os.path.join(scratch, "home"), TERM="dumb", INPUTRC=inputrc,
                   LC_ALL="C", HISTFILE="/dev/null", PS1="$ ")
        env.update(env_extra)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 250, 0, 0))
                os.chdir(os.path.join(scratch, "work"))
                os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
            finally:
                os._exit(127)
        self.pid, self.fd, self.out = pid, fd, ""
        self.command("PS1='<@''P@> '; PROMPT_COMMAND=")

    def read_until(self, pattern, start):
        rx = re.compile(pattern, re.S)
        deadline = time.monotonic() + WAIT
        while True:
            m = rx.search(self.out, start)
            if m:
                return m
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout(self.out[start:])
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    raise Timeout(self.out[start:] + "\n(bash ended)")
                self.out += data.decode("utf-8", "replace")

    def command(self, line):
        """Runs line; returns what bash printed for it."""
        start = len(self.out)
        os.write(self.fd, (line + "; printf '@%s@\\n' OK\n").encode())
        m = self.read_until(r"@OK@\r?\n.*?" + re.escape(PROMPT), start)
        return self.out[start:m.start()]

    def keys(self, typed):
        """Types typed (with its TABs) and Enter; returns (listing, arguments of lorvi)."""
        start = len(self.out)
        os.write(self.fd, (typed + "\n").encode())
        m = self.read_until(r"((?:\[[^\]\r\n]*\])*)@END@\r?\n.*?" + re.escape(PROMPT), start)
        args = re.findall(r"\[([^\]\r\n]*)\]", m.group(1))
        listing = self.out[start:m.start()]
        listing = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|[\x00-\x08\x0b-\x1f]", " ", listing)
        return listing, args

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        os.close(self.fd)


def session(name, env_extra, setup, cases):
    try:
        b = Bash(env_extra)
    except Timeout as e:
        failures.append(f"{name}: bash did not start: {e.args[0]!r}")
        return
    try:
        for line in setup:
            b.command(line)
        b.command("lorvi() { printf '[%s]' \"$@\"; printf '@%s@\\n' END; }")
        for typed, check in cases:
            shown = typed.replace("\t", "<Tab>")
            try:
                listing, args = b.keys(typed)
            except Timeout as e:
                failures.append(f"{name}: {shown!r}: no answer within {WAIT}s; bash printed {e.args[0]!r}")
                return
            problem = check(listing.split(), args)
            if problem:
                failures.append(f"{name}: {shown!r}: {problem}; arguments {args}, "
                                f"bash printed {listing!r}")
    finally:
        b.close()


def offers(*words):
    def check(tokens, args):
        missing = [w for w in words if w not in tokens]
        return f"candidates {missing} not offered" if missing else None
    return check


def line_is(*expected):
    def check(tokens, args):
        return None if args == list(expected) else f"the line became {args}, not {list(expected)}"
    return check


def both(*checks):
    def check(tokens, args):
        for c in checks:
            p = c(tokens, args)
            if p:
                return p
        return None
    return check


widths = [str(i) for i in range(1, 9)]
cases = [
    ("lorvi --width=\t\t", both(offers(*widths), line_is("--width="))),
    ("lorvi --tab-width=\t\t", offers("2", "4", "8", "16")),
    ("lorvi --jobs=\t", line_is("--jobs=" + jobs)),
    ("lorvi --wi\t5", line_is("--width=5")),
    ("lorvi --tab\t\t", offers("--tabs", "--tab-width=")),
    ("lorvi -\t\t", offers("--help", "-h", "-V", "--check", "-z", "--width=", "--since=",
                           "--exclude=", "--no-ignore", "--ext=", "--")),
    ("lorvi --check src/\t", line_is("--check", "src/main.c")),
    ("lorvi --width=3 --tabs sr\t", line_is("--width=3", "--tabs", "src/")),
    ("lorvi --width=3 --tabs src/\t", line_is("--width=3", "--tabs", "src/main.c")),
    ("lorvi --exclude=src/R\t", line_is("--exclude=src/README.txt")),
    ("lorvi --assume-filename=x\t", line_is("--assume-filename=x.c")),
    ("lorvi --ext=\t\t", line_is("--ext=")),
    ("lorvi -- -\t\t", line_is("--", "-")),
    ("lorvi x\t", line_is("x.c")),
    ("lorvi x.c \t\t", offers("t", *widths)),
    ("lorvi x.c 4 \t", line_is("x.c", "4", "t")),
    ("lorvi x.c t \t\t", line_is("x.c", "t")),
]
if have_git:
    cases.append(("lorvi --since=feat\t", line_is("--since=feature-x")))
    cases.append(("lorvi --since=HE\t", line_is("--since=HEAD")))


def some(*typed):
    return [c for c in cases if c[0] in typed]


loaded = ("lorvi \"$(type -t _init_completion)\"", line_is("function"))
absent = ("lorvi \"$(type -t _init_completion)\"", line_is(""))

session("with bash-completion", {},
        [f"source '{lib}'", f"source '{comp}'"], [loaded] + cases)
session("with bash-completion loading it from a completions directory",
        {"BASH_COMPLETION_USER_DIR": os.path.join(scratch, "user")},
        [f"source '{lib}'"],
        [loaded] + some("lorvi --width=\t\t", "lorvi --wi\t5", "lorvi --check src/\t"))
session("without bash-completion", {}, [f"source '{comp}'"], [absent] + cases)
# Someone who took "=" out of COMP_WORDBREAKS: the whole --opt=value is replaced.
unbroken = some("lorvi --jobs=\t", "lorvi --wi\t5", "lorvi --exclude=src/R\t",
                "lorvi --since=feat\t")
nobreak = "COMP_WORDBREAKS=${COMP_WORDBREAKS//=}"
session("with bash-completion, \"=\" not breaking words", {},
        [f"source '{lib}'", f"source '{comp}'", nobreak], unbroken)
session("without bash-completion, \"=\" not breaking words", {},
        [f"source '{comp}'", nobreak], unbroken)

for f in failures:
    print("completion_check: FAILED " + f)
sys.exit(1 if failures else 0)
PY
if [ "$rc" -ne 0 ]; then
  echo "completion_check: FAILED (status $rc)"
  exit 1
fi
echo "completion_check: passed"
