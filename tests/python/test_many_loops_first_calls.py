"""First clients made from several threads' event loops at once, each with a
scoring service, then a call on each (many_loops_first_calls.py), in fresh
processes: both I/O workers set up connections at the same time, and a
connection's body goes on on either worker. Every process must end with every
call answered and, under a sanitizer, with nothing reported. Under
ThreadSanitizer this catches a coroutine body that kept one worker's
thread-local state (Asio's recycling cache of frames) and used it on the other
worker; in a Release build the same fault shows only as a rare crash."""
import pathlib
import subprocess
import sys

import pytest

from vorn_testkit import paths

pytestmark = pytest.mark.timeout(300)

SCRIPT = pathlib.Path(__file__).with_name("many_loops_first_calls.py")
PROCESSES = 3  # each a fresh process: only a process's first connections meet so
THREADS = 8


def test_first_clients_from_many_loops_at_once_with_a_scoring_service(side_process):
    command = [sys.executable, str(SCRIPT), str(paths.MODULE_DIR), side_process.url, str(THREADS)]
    runs = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(PROCESSES)]
    try:
        for run in runs:
            check(run)
    finally:
        for run in runs:
            if run.poll() is None:
                run.kill()
                run.communicate()


def check(run):
    try:
        out, err = run.communicate(timeout=240)
    except subprocess.TimeoutExpired:
        run.kill()
        out, err = run.communicate()
        pytest.fail("a process did not end within 240 s:\n%s\n%s" % (out, err[-4000:]))
    report = err.find("WARNING: ThreadSanitizer")
    if report < 0:
        report = err.find("Sanitizer:")
    assert report < 0, "the sanitizer reported:\n" + err[max(report - 100, 0):report + 6000]
    assert run.returncode == 0 and out.strip() == "ok", (run.returncode, out, err[-4000:])
