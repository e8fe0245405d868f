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
# The test-only module vorn_sdk_probe (tests/cpp/python).
PROBE_DIR = BUILD_DIR / "tests" / "cpp" / "python"
sys.path.insert(0, str(PROBE_DIR))
