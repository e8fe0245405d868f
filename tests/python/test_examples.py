"""The example programs that scripts/demo runs keep working (each run as a
program of its own, as the demo runs it)."""

import os
import subprocess
import sys

from vorn_testkit.paths import BUILD_DIR, REPO


def test_offline_tour_runs():
    env = dict(os.environ, VORN_BUILD_DIR=str(BUILD_DIR))
    out = subprocess.run([sys.executable, str(REPO / "examples" / "offline_tour.py")],
                         env=env, check=True, capture_output=True, text=True, timeout=60)
    for line in ("same address = True", "243 bytes, ready for execute_transaction",
                 "ValueError('remaining input')", "to_shannons(1.001) = 1001000000",
                 "restores the weights: True"):
        assert line in out.stdout


def test_online_example_runs_against_a_local_fake_node():
    env = dict(os.environ, VORN_BUILD_DIR=str(BUILD_DIR))
    out = subprocess.run([sys.executable, str(REPO / "examples" / "online_balance.py")],
                         env=env, check=True, capture_output=True, text=True, timeout=60)
    assert "fake node listening at http://127.0.0.1:" in out.stdout
    assert "= 1.2345 VORN" in out.stdout
