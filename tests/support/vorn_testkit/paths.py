"""Where things are: the repository, the build folder ($VORN_BUILD_DIR, by
default <repo>/build) and what the build made there."""
import os
import pathlib
import sys

REPO = pathlib.Path(__file__).resolve().parents[3]
DATA = REPO / "tests" / "data"
DOUBLES = REPO / "tests" / "doubles"
SUPPORT = REPO / "tests" / "support"
BUILD_DIR = pathlib.Path(os.environ.get("VORN_BUILD_DIR", REPO / "build"))
# The built module vorn_sdk.
MODULE_DIR = BUILD_DIR / "src" / "python"
# The test-only module vorn_sdk_probe (tests/cpp/python). It cannot be loaded
# into a process that has loaded vorn_sdk (both register the same protobuf
# descriptors).
PROBE_DIR = BUILD_DIR / "tests" / "cpp" / "python"
# The generated Python protobuf modules (vorn.rpc.*_pb2, google.rpc.*_pb2).
PYTHON_PROTO_DIR = BUILD_DIR / "proto" / "python"


def put_first(folder):
    """Puts `folder` at the front of sys.path (once)."""
    folder = str(folder)
    if folder not in sys.path:
        sys.path.insert(0, folder)


def use_built_module():
    """Makes the built vorn_sdk importable."""
    put_first(MODULE_DIR)
