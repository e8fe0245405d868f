"""A test double (grpcio, not instrumented) never runs with a sanitizer
runtime preloaded: started so, it refuses before grpcio loads, in place of
its port line (tests/doubles/harness.py), so that a test starting one without
vorn_testkit.sanitizers.environment_without_sanitizers() fails at once."""
import os
import shutil
import subprocess

import pytest

from vorn_testkit import sanitizers
from vorn_testkit.paths import DOUBLES

START_LIMIT = 30


def runtime_path():
    """clang's shared ThreadSanitizer runtime, or None without clang 16."""
    clang = shutil.which("clang-16")
    if clang is None:
        return None
    path = subprocess.run([clang, "-print-file-name=libclang_rt.tsan-x86_64.so"], capture_output=True, text=True,
                          timeout=30).stdout.strip()
    return path if os.path.isabs(path) and os.path.exists(path) else None


@pytest.mark.parametrize("double", ["fake_node.py", "side_services.py"])
def test_a_double_started_with_a_sanitizer_runtime_preloaded_refuses_to_run(double):
    runtime = runtime_path()
    if runtime is None:
        pytest.skip("no clang 16 ThreadSanitizer runtime here")
    environment = dict(sanitizers.environment_without_sanitizers(), LD_PRELOAD=runtime)
    done = subprocess.run(["/usr/bin/python3", str(DOUBLES / double)], env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=START_LIMIT)
    assert done.returncode == 2, (done.returncode, done.stdout, done.stderr)
    assert done.stdout.startswith("REFUSED: the thread sanitizer's runtime is preloaded"), done.stdout
