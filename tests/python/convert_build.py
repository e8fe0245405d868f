"""Runs tests/cpp/convert/convert_wire_tool, the C++ side of the conversion tests."""
import subprocess

import rpc_build

CONVERT_TOOL = rpc_build.BUILD / "tests" / "cpp" / "convert" / "convert_wire_tool"


def run_convert_tool(*args, data=b""):
    assert CONVERT_TOOL.is_file(), f"{CONVERT_TOOL} missing: build first"
    return subprocess.run([str(CONVERT_TOOL), *args], input=data, capture_output=True, timeout=60)


def base58(data):
    """Base58 (Bitcoin alphabet) of bytes, each leading zero byte as "1"."""
    alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
    number = int.from_bytes(data, "big")
    out = ""
    while number:
        number, digit = divmod(number, 58)
        out = alphabet[digit] + out
    zeros = len(data) - len(data.lstrip(b"\0"))
    return "1" * zeros + out
