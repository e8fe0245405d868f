"""Runs tests/cpp/convert/convert_wire_tool, the C++ side of the conversion tests."""
import subprocess

from vorn_testkit import rpc_build

CONVERT_TOOL = rpc_build.BUILD / "tests" / "cpp" / "convert" / "convert_wire_tool"


def run_convert_tool(*args, data=b""):
    assert CONVERT_TOOL.is_file(), f"{CONVERT_TOOL} missing: build first"
    return subprocess.run([str(CONVERT_TOOL), *args], input=data, capture_output=True, timeout=60)
