"""The module and its two classes: what importing creates and what the
classes allow."""

import ctypes
import subprocess
import sys

import pytest

import vorn_sdk
from vorn_testkit.paths import MODULE_DIR

Py_TPFLAGS_IMMUTABLETYPE = 1 << 8
Py_TPFLAGS_BASETYPE = 1 << 10

CLASSES = [vorn_sdk.VornClient, vorn_sdk.Keypair]


def test_module_comes_from_the_build_folder():
    assert vorn_sdk.__file__.startswith(str(MODULE_DIR))


def test_module_doc_and_public_names():
    assert vorn_sdk.__doc__ == "Python SDK for the VORN network."
    assert vorn_sdk.__all__ == ["VornClient", "Keypair"]
    assert [n for n in dir(vorn_sdk) if not n.startswith("_")] == ["Keypair", "VornClient"]


def test_import_starts_no_thread():
    # A fresh interpreter: OS threads of the process before and after import.
    code = (
        "import os, sys\n"
        f"sys.path.insert(0, {str(MODULE_DIR)!r})\n"
        "before = len(os.listdir('/proc/self/task'))\n"
        "import vorn_sdk\n"
        "print(before, len(os.listdir('/proc/self/task')))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    before, after = out.stdout.split()
    assert before == after


# Run in a fresh process: the import in the main interpreter, then in a
# sub-interpreter, which reports its outcome through a pipe.
SUB_INTERPRETER_IMPORT = """
import os, sys
sys.path.insert(0, {module_dir!r})
try:
    import _interpreters as interpreters
except ImportError:
    import _xxsubinterpreters as interpreters
import vorn_sdk
read, write = os.pipe()
inner = (
    "import os, sys\\n"
    "sys.path.insert(0, {module_dir!r})\\n"
    "try:\\n"
    "    import vorn_sdk\\n"
    "    outcome = 'imported'\\n"
    "except ImportError as error:\\n"
    "    outcome = 'ImportError: ' + str(error)\\n"
    f"os.write({{write}}, outcome.encode())\\n"
)
interpreter = interpreters.create()
interpreters.run_string(interpreter, inner)
interpreters.destroy(interpreter)
os.close(write)
print(os.read(read, 4096).decode())
print(len(vorn_sdk.Keypair.generate().address()) > 0)
"""


@pytest.mark.skipif(sys.version_info < (3, 12), reason="modules declare sub-interpreter support from Python 3.12 on")
def test_import_in_a_sub_interpreter_raises_import_error():
    # The classes are process-wide, so a second interpreter must not get them;
    # the main interpreter's module goes on working.
    code = SUB_INTERPRETER_IMPORT.format(module_dir=str(MODULE_DIR))
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True, timeout=60)
    outcome, main_still_works = out.stdout.splitlines()
    assert outcome.startswith("ImportError: "), outcome
    assert main_still_works == "True"


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_class_is_final_and_immutable(cls):
    assert cls.__module__ == "vorn_sdk"
    assert cls.__bases__ == (object,)
    assert cls.__flags__ & Py_TPFLAGS_IMMUTABLETYPE
    assert not cls.__flags__ & Py_TPFLAGS_BASETYPE
    # No attribute dictionary and no weak-reference slot on instances.
    assert cls.__dictoffset__ == 0 and cls.__weakrefoffset__ == 0
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError, match="immutable type"):
        cls.extra = 1


def test_keypair_cannot_be_instantiated():
    with pytest.raises(TypeError, match="cannot create 'vorn_sdk.Keypair' instances"):
        vorn_sdk.Keypair()


def test_class_docs():
    assert vorn_sdk.Keypair.__doc__ == "Ed25519 keypair for signing VORN transactions."
    assert vorn_sdk.Keypair.__text_signature__ is None
    assert vorn_sdk.VornClient.__doc__ == "A client for interacting with the VORN network via gRPC."


def test_libsecp256k1_entry_points_reachable_through_the_module():
    lib = ctypes.CDLL(vorn_sdk.__file__)
    create = lib.secp256k1_context_create
    create.restype = ctypes.c_void_p
    create.argtypes = [ctypes.c_uint]
    SECP256K1_CONTEXT_NONE = 1
    ctx = create(SECP256K1_CONTEXT_NONE)
    assert ctx
    for name in ("secp256k1_context_set_illegal_callback", "secp256k1_context_set_error_callback"):
        assert getattr(lib, name)
    lib.secp256k1_context_destroy.argtypes = [ctypes.c_void_p]
    lib.secp256k1_context_destroy(ctx)
