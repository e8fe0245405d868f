"""What Python sees of the registered methods: names, order, text
signatures, documentation, static or instance, against the transcribed method
tables (tests/data/python_method_tables.json, also read by
test_method_table_transcription.py)."""

import inspect
import json
import pathlib
import types

import pytest

import vorn_sdk

# The rows of tests/data/python_method_tables.json as (name, kind, text signature,
# documentation after the signature). kind is "static" (static, synchronous), "sync"
# (instance, synchronous) or "async" (instance, returns an awaitable). A documentation of
# None is free text checked separately (check_row).
REPO = pathlib.Path(__file__).resolve().parents[2]
TRANSCRIPTION = json.loads((REPO / "tests/data/python_method_tables.json").read_text())


def rows_of(cls_name):
    return [(row["name"], "static" if row["static"] else "async" if row["asynchronous"] else "sync",
             row["text_signature"], row["doc"]) for row in TRANSCRIPTION[cls_name]]


KEYPAIR_METHODS = rows_of("Keypair")
VORN_CLIENT_METHODS = rows_of("VornClient")

TABLES = [(vorn_sdk.Keypair, KEYPAIR_METHODS), (vorn_sdk.VornClient, VORN_CLIENT_METHODS)]

# Registered by now; each later piece of work adds its own.
EXPECTED_REGISTERED = {
    "Keypair": {"generate", "from_secret_key", "from_mnemonic", "from_encoded", "address", "sign",
                "to_secret_key", "to_encoded"},
    "VornClient": {"encrypt_weights", "decrypt_weights", "commitment", "to_shannons", "to_vorn"},
}


def registered(cls):
    return [name for name, value in vars(cls).items() if not name.startswith("__")]


@pytest.mark.parametrize("cls,table", TABLES, ids=lambda x: getattr(x, "__name__", ""))
def test_registered_methods_follow_the_table(cls, table):
    names = registered(cls)
    order = [row[0] for row in table]
    assert set(names) <= set(order), set(names) - set(order)
    assert names == [n for n in order if n in names], "table order"
    assert EXPECTED_REGISTERED[cls.__name__] <= set(names)


def check_row(cls, name, kind, signature, doc):
    raw = vars(cls)[name]
    method = getattr(cls, name)
    assert signature.startswith(name + "(")
    assert method.__text_signature__ == signature[len(name):]
    if kind == "static":
        assert isinstance(raw, staticmethod)
        assert isinstance(method, types.BuiltinFunctionType)
        assert str(inspect.signature(method)) == signature[len(name):]
    else:
        assert isinstance(raw, types.MethodDescriptorType)
        # inspect reads $self as a positional-only receiver.
        expected = signature[len(name):].replace("($self", "(self, /")
        assert str(inspect.signature(method)) == expected
    if doc is not None:
        assert method.__doc__ == doc
    elif name == "address":
        assert method.__doc__ and "\n" not in method.__doc__
    elif name == "get_latest_system_state":
        assert method.__doc__.startswith("Get the latest system state as a Python object.\n\n")
        assert "state.epoch" in method.__doc__


@pytest.mark.parametrize("cls,table", TABLES, ids=lambda x: getattr(x, "__name__", ""))
def test_registered_signatures_docs_and_kinds(cls, table):
    checked = 0
    for row in table:
        if row[0] in vars(cls):
            check_row(cls, *row)
            checked += 1
    assert checked == len(registered(cls))


def test_constructor_signature_is_the_class_signature():
    assert str(inspect.signature(vorn_sdk.VornClient)) == (
        "(rpc_url=None, *, chain=None, scoring_url=None, admin_url=None, faucet_url=None)"
    )
