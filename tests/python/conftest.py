"""Shared pytest setup for the Python tests."""
import os
import pathlib
import sys

# Protobuf messages are read with the pure-Python runtime, which shares no code
# with the C++ library under test. Must be set before google.protobuf is imported.
os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")

# The built module comes first on sys.path: $VORN_BUILD_DIR/src/python, by
# default <repo>/build/src/python.
REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("VORN_BUILD_DIR", REPO / "build"))
MODULE_DIR = BUILD_DIR / "src" / "python"
sys.path.insert(0, str(MODULE_DIR))
# The test-only module vorn_sdk_probe (tests/cpp/python). It cannot be loaded
# into a process that has loaded vorn_sdk (both register the same protobuf
# descriptors), so its tests live in probe/ and run in a pytest process of
# their own (scripts/test).
PROBE_DIR = BUILD_DIR / "tests" / "cpp" / "python"
sys.path.insert(0, str(PROBE_DIR))


import pytest  # noqa: E402


@pytest.fixture(scope="module")
def fake_node_process():
    """One fake full node per test module (tests/doubles/fake_node.py)."""
    import doubles

    node = doubles.FakeNode()
    yield node
    node.stop()


@pytest.fixture
def fake_node(fake_node_process):
    """The module's fake full node, with no scripted replies and an empty log."""
    fake_node_process.clear()
    return fake_node_process
