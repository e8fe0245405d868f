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
