"""The example programs that scripts/demo runs keep working (each run as a
program of its own, as the demo runs it)."""

import os
import subprocess
import sys

from vorn_testkit import sanitizers
from vorn_testkit.paths import BUILD_DIR, REPO, SUPPORT


def test_offline_tour_runs():
    env = dict(os.environ, VORN_BUILD_DIR=str(BUILD_DIR))
    out = subprocess.run([sys.executable, str(REPO / "examples" / "offline_tour.py")],
                         env=env, check=True, capture_output=True, text=True, timeout=60)
    for line in ("same address = True", "243 bytes, ready for execute_transaction",
                 "ValueError('remaining input')", "to_shannons(1.001) = 1001000000",
                 "restores the weights: True"):
        assert line in out.stdout


# Under a sanitizer the example's interpreter needs the runtime preloaded, and
# the fake node it starts (grpcio) must not have it: the example then runs as
# __main__ from a launcher that drops the runtime and its options from the
# environment its children inherit.
WITHOUT_SANITIZERS_FOR_CHILDREN = r"""
import os, runpy, sys
from vorn_testkit.sanitizers import environment_without_sanitizers
kept = environment_without_sanitizers()
for name in [name for name in os.environ if name not in kept]:
    del os.environ[name]
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


def test_online_example_runs_against_a_local_fake_node():
    env = dict(os.environ, VORN_BUILD_DIR=str(BUILD_DIR))
    command = [sys.executable, str(REPO / "examples" / "online_balance.py")]
    if sanitizers.preloaded():
        env["PYTHONPATH"] = str(SUPPORT)
        command[1:1] = ["-c", WITHOUT_SANITIZERS_FOR_CHILDREN]
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True, timeout=60)
    assert "fake node listening at http://127.0.0.1:" in out.stdout
    assert "= 1.2345 VORN" in out.stdout
