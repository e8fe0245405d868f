"""Shared pytest setup for the Python tests. The shared helpers are the
package vorn_testkit (tests/support, on sys.path through pytest.ini)."""
import os

# Protobuf messages are read with the pure-Python runtime, which shares no code
# with the C++ library under test. Must be set before google.protobuf is imported.
os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")

import pytest  # noqa: E402

from vorn_testkit import paths  # noqa: E402

# The built module comes first on sys.path: $VORN_BUILD_DIR/src/python, by
# default <repo>/build/src/python.
paths.put_first(paths.MODULE_DIR)
# The test-only module vorn_sdk_probe (tests/cpp/python). It cannot be loaded
# into a process that has loaded vorn_sdk (both register the same protobuf
# descriptors), so its tests live in probe/ and run in a pytest process of
# their own (scripts/test).
paths.put_first(paths.PROBE_DIR)


@pytest.fixture(scope="module")
def fake_node_process():
    """One fake full node per test module (tests/doubles/fake_node.py)."""
    from vorn_testkit import doubles

    node = doubles.FakeNode()
    yield node
    node.stop()


@pytest.fixture(scope="module")
def side_process():
    """One process of the scoring, administration and faucet services per test
    module (tests/doubles/side_services.py)."""
    from vorn_testkit import doubles

    server = doubles.SideServices()
    yield server
    server.stop()


@pytest.fixture
def fake_node(fake_node_process):
    """The module's fake full node, with no scripted replies and an empty log."""
    fake_node_process.clear()
    return fake_node_process


def pytest_terminal_summary(terminalreporter):
    """The heartbeats' corrections and the freezes the sentinels saw, where a
    test measured the loop (vorn_testkit/heartbeat.py)."""
    import sys

    heartbeat = sys.modules.get("vorn_testkit.heartbeat")
    if heartbeat is not None and heartbeat.MEASURED:
        for line in heartbeat.session_summary().splitlines():
            terminalreporter.write_line(line)
