"""One timed process, waited for by the kernel's wait4 rather than polled.

subprocess.run(..., timeout=T) polls for the child's end with sleeps that grow to 50 ms, so a run
of 60 ms is seen at about 65 ms and one of 100 ms at about 115: the sleeps, not the runs, set such
figures. Here the wait blocks in wait4, which also gives the child's peak memory (what GNU time
reports), and a timer kills a child that overruns its limit.
"""

import os
import subprocess
import threading
import time


def run(argv, cwd=None, stdin=None, stdout=subprocess.DEVNULL, limit=600):
    """Wall seconds, peak resident memory in kB and exit status of one run of argv."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)
    killer = threading.Timer(limit, p.kill)
    killer.start()
    try:
        _, status, usage = os.wait4(p.pid, 0)
    finally:
        killer.cancel()
    seconds = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)  # reaped here: Popen must not wait again
    if os.WIFSIGNALED(status) and os.WTERMSIG(status) == 9:
        raise SystemExit(f"{argv}: stopped after {limit} s")
    return seconds, usage.ru_maxrss, p.returncode
