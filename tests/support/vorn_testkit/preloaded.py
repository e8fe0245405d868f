"""Scripts run with python -c in a process of their own, with the library of
thread faults (tests/cpp/preload/thread_faults.c) preloaded after any
sanitizer runtime (which must come first), and the children they fork.

A script's arguments: the built module's folder, the library's path,
tests/support (for this module), then those given to run_script."""
import os
import subprocess
import sys
import time

from vorn_testkit import paths

LIBRARY = paths.BUILD_DIR / "tests" / "cpp" / "preload" / "libvorn_thread_faults.so"


def run_script(script, *args, timeout):
    """The finished process (subprocess.CompletedProcess, text output)."""
    environment = dict(os.environ)
    environment["LD_PRELOAD"] = " ".join(filter(None, [environment.get("LD_PRELOAD", ""), str(LIBRARY)]))
    command = [sys.executable, "-c", script, str(paths.MODULE_DIR), str(LIBRARY), str(paths.SUPPORT)]
    return subprocess.run(command + [str(arg) for arg in args], capture_output=True, text=True, timeout=timeout,
                          env=environment)


def wait_for_child(pid, seconds):
    """The exit code of the forked child `pid`, or None when it had not ended
    within `seconds` (it is killed then)."""
    deadline = time.monotonic() + seconds
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return None
        time.sleep(0.01)
