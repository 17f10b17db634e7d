"""One timed process, waited for by the kernel's wait4 rather than polled.

subprocess.run(..., timeout=T) polls for the child's end with sleeps that grow to 50 ms, so a run
of 60 ms is seen at about 65 ms and one of 100 ms at about 115: the sleeps, not the runs, set such
figures. Here the wait blocks in wait4, and a timer kills a child that overruns its limit.

The peak memory comes from GNU time (its %M), which the run then goes through: the rusage of a
child of this process counts the pages it had from Python before it ran its program.
"""

import os
import subprocess
import tempfile
import threading
import time


def run(argv, cwd=None, stdin=None, stdout=subprocess.DEVNULL, limit=600, memory=False):
    """Wall seconds, peak resident memory in kB (0 without `memory`) and exit status of argv."""
    with tempfile.NamedTemporaryFile() as rss:
        if memory:
            argv = ["/usr/bin/time", "-f", "%M", "-o", rss.name] + list(argv)
        start = time.perf_counter()
        p = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)
        killer = threading.Timer(limit, p.kill)
        killer.start()
        try:
            _, status, _ = os.wait4(p.pid, 0)
        finally:
            killer.cancel()
        seconds = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)  # reaped here: Popen must not wait again
        if os.WIFSIGNALED(status) and os.WTERMSIG(status) == 9:
            raise SystemExit(f"{argv}: stopped after {limit} s")
        kb = int(open(rss.name).read().split()[-1]) if memory else 0
    return seconds, kb, p.returncode
