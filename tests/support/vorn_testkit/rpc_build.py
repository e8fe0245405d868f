"""Locates what the build made for the RPC tests: the generated Python
modules, the descriptor set and the C++ bridge tool."""
import subprocess

from vorn_testkit import paths
from vorn_testkit.paths import PYTHON_PROTO_DIR

ROOT = paths.REPO
BUILD = paths.BUILD_DIR
DESCRIPTOR_SET = BUILD / "proto" / "rpc.desc"
WIRE_TOOL = BUILD / "tests" / "cpp" / "rpc" / "rpc_wire_tool"


def require_pure_python_protobuf():
    from google.protobuf.internal import api_implementation

    assert api_implementation.Type() == "python", (
        "google.protobuf was imported before PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION=python "
        "took effect (tests/python/conftest.py sets it)"
    )


def import_generated():
    """Makes the generated *_pb2 modules importable (vorn.rpc.*, google.rpc.*)."""
    assert PYTHON_PROTO_DIR.is_dir(), f"{PYTHON_PROTO_DIR} missing: build first"
    paths.put_first(PYTHON_PROTO_DIR)


def run_tool(*args, data=b""):
    assert WIRE_TOOL.is_file(), f"{WIRE_TOOL} missing: build first"
    return subprocess.run([str(WIRE_TOOL), *args], input=data, capture_output=True, timeout=60)
