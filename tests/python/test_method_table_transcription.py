"""The method tables of Keypair and VornClient, checked against
tests/data/python_method_tables.json: a transcription of the published method
tables made by hand, separately from the C++ tables (keypair_table.h,
client_table.h), so that neither side is derived from the other.

Two sides are compared with it:
- every row of the C++ tables (printed from the compiled tables by
  tests/cpp/python/method_table_dump), registered or not: order, name,
  static or not, asynchronous or not, text signature and documentation;
- what Python sees of the registered methods: order, __text_signature__,
  __doc__, static or instance, and the calling convention the flags imply.

Two documentation strings are the writer's own wording in the published
tables; for them the file gives what is fixed (one line, or a first line and
a word the text must contain).
"""

import functools
import inspect
import json
import pathlib
import types

import pytest

import vorn_sdk
from vorn_testkit.declarations import dump_output

REPO = pathlib.Path(__file__).resolve().parents[2]
TABLES = json.loads((REPO / "tests/data/python_method_tables.json").read_text())
CLASSES = {"Keypair": vorn_sdk.Keypair, "VornClient": vorn_sdk.VornClient}


# -- the compiled C++ tables ------------------------------------------------

@functools.cache
def compiled_tables():
    return dump_output("python/method_table_dump")


def header_rows(cls_name):
    rows = []
    for method in compiled_tables()[cls_name]["methods"]:
        sig = method["text_signature"]
        rows.append({
            "name": sig[:sig.index("(")],
            "asynchronous": method["kind"] == "Async",
            "static": "($self" not in sig,
            "text_signature": sig,
            "doc": method["description"],
        })
        # The parsed signature agrees with its text.
        assert method["static"] == rows[-1]["static"], sig
    return rows


def check_doc(row, doc):
    if row["doc"] is not None:
        assert doc == row["doc"], row["name"]
    elif row.get("doc_one_line"):
        assert doc and "\n" not in doc, row["name"]
    else:
        assert doc.startswith(row["doc_starts_with"]), row["name"]
        for word in row["doc_mentions"]:
            assert word in doc, row["name"]


def test_transcription_counts():
    # 4 static constructors and 4 instance methods; 5 static helpers and 88
    # asynchronous methods.
    kp, vc = TABLES["Keypair"], TABLES["VornClient"]
    assert (len(kp), sum(r["static"] for r in kp)) == (8, 4)
    assert (len(vc), sum(r["static"] for r in vc), sum(r["asynchronous"] for r in vc)) == (93, 5, 88)
    for rows in TABLES.values():
        for row in rows:
            assert row["text_signature"].startswith(row["name"] + "(")
            assert row["static"] == ("($self" not in row["text_signature"])


@pytest.mark.parametrize("cls_name", ["Keypair", "VornClient"])
def test_cpp_table_rows_match_the_transcription(cls_name):
    cpp = header_rows(cls_name)
    expected = TABLES[cls_name]
    assert [r["name"] for r in cpp] == [r["name"] for r in expected], "names and order"
    for have, want in zip(cpp, expected):
        assert have["static"] == want["static"], want["name"]
        assert have["asynchronous"] == want["asynchronous"], want["name"]
        assert have["text_signature"] == want["text_signature"]
        check_doc(want, have["doc"])


def test_cpp_class_rows():
    spec = compiled_tables()["VornClient"]
    assert [spec["name"], spec["constructor_signature"], spec["description"]] == [
        "VornClient",
        "VornClient(rpc_url=None, *, chain=None, scoring_url=None, admin_url=None, faucet_url=None)",
        "A client for interacting with the VORN network via gRPC.",
    ]
    spec = compiled_tables()["Keypair"]
    assert [spec["name"], spec["constructor_signature"], spec["description"]] == [
        "Keypair", "", "Ed25519 keypair for signing VORN transactions."]


# -- what Python sees ---------------------------------------------------------

def registered(cls):
    return [name for name in vars(cls) if not name.startswith("__")]


@pytest.mark.parametrize("cls_name", ["Keypair", "VornClient"])
def test_registered_methods_match_the_transcription(cls_name):
    cls = CLASSES[cls_name]
    rows = {r["name"]: r for r in TABLES[cls_name]}
    names = registered(cls)
    assert set(names) <= set(rows), set(names) - set(rows)
    # The type dictionary keeps the registration order: the table's.
    assert names == [r["name"] for r in TABLES[cls_name] if r["name"] in names]
    for name in names:
        row = rows[name]
        raw = vars(cls)[name]
        method = getattr(cls, name)
        params = row["text_signature"][len(name):]
        assert method.__text_signature__ == params, name
        check_doc(row, method.__doc__)
        if row["static"]:
            assert isinstance(raw, staticmethod), name
            assert isinstance(method, types.BuiltinFunctionType), name
            assert str(inspect.signature(method)) == params
        else:
            assert isinstance(raw, types.MethodDescriptorType), name
            assert str(inspect.signature(method)) == params.replace("($self", "(self, /")


def test_every_keypair_method_is_registered():
    assert registered(vorn_sdk.Keypair) == [r["name"] for r in TABLES["Keypair"]]


def test_calling_conventions():
    # An instance method whose only parameter is the receiver takes no
    # arguments at all (METH_NOARGS: the interpreter's own message); every
    # other method goes through the argument matcher.
    key = vorn_sdk.Keypair.generate()
    with pytest.raises(TypeError, match=r"^Keypair\.address\(\) takes no arguments \(1 given\)$"):
        key.address(1)
    with pytest.raises(TypeError, match=r"^Keypair\.to_encoded\(\) takes no keyword arguments$"):
        key.to_encoded(x=1)
    with pytest.raises(TypeError, match=r"^Keypair\.sign\(\) takes 1 positional arguments but 2 were given$"):
        key.sign(b"", b"")
    with pytest.raises(TypeError, match=r"^Keypair\.generate\(\) got an unexpected keyword argument 'x'$"):
        vorn_sdk.Keypair.generate(x=1)


def test_class_signatures_and_docs():
    vc, kp = vorn_sdk.VornClient, vorn_sdk.Keypair
    assert vc.__text_signature__ == (
        "(rpc_url=None, *, chain=None, scoring_url=None, admin_url=None, faucet_url=None)")
    assert vc.__doc__ == "A client for interacting with the VORN network via gRPC."
    assert kp.__text_signature__ is None
    assert kp.__doc__ == "Ed25519 keypair for signing VORN transactions."
