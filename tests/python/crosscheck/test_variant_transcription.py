"""Compares the variant tables of the execution results and the ledger error
catalogue with an independent transcription of them,
tests/data/variant_transcription.json: order, names, payload shapes, field
names and field types. The declarations are read from the compiled types
(tests/cpp/types/declaration_dump).
"""
import re

import pytest

from vorn_testkit.declarations import code_type as mapped_type, record
from vorn_testkit.declarations import declarations, enumeration, expand, fields, load_transcription, members

TRANSCRIPTION = load_transcription("variant_transcription.json")

# The transcribed enumerations, each generated from a table of alternatives.
TABLES = ["ExecutionFailureStatus", "ExecutionStatus", "VornError", "TransactionEffects", "ChangeInputState",
          "ChangeOutputState", "UnchangedSharedKind"]

# The transcription's type names -> the C++ type they must be (aliases are expanded
# before comparing, `::vorn::types::` left out). A record of exactly the members
# `first` and `second` stands for the pair it renders as.
TYPE_MAP = {
    "text": "std::string",
    "u64": "uint64_t",
    "u64 (epoch)": "uint64_t",
    "u64 (checkpoint sequence number)": "uint64_t",
    "unsigned 64-bit": "uint64_t",
    "u32": "uint32_t",
    "boolean": "bool",
    "optional text": "std::optional<std::string>",
    "optional u32": "std::optional<uint32_t>",
    "optional unsigned 32-bit": "std::optional<uint32_t>",
    "optional VornAddress": "std::optional<VornAddress>",
    "optional Version": "std::optional<Version>",
    "list of text": "std::vector<std::string>",
    "list of ObjectRef": "std::vector<ObjectRef>",
    "list of TransactionDigest": "std::vector<TransactionDigest>",
    "list of pairs (AuthorityPublicKeyBytes, VornError)":
        "std::vector<std::pair<AuthorityPublicKeyBytes, VornError>>",
    "ordered map TransactionEffectsDigest → pair (list of AuthorityPublicKeyBytes, u64 stake)":
        "std::map<TransactionEffectsDigest, std::pair<std::vector<AuthorityPublicKeyBytes>, uint64_t>>",
    "list of pairs (ObjectID, EffectsObjectChange)": "std::vector<std::pair<ObjectID, EffectsObjectChange>>",
    "list of pairs (ObjectID, UnchangedSharedKind)": "std::vector<std::pair<ObjectID, UnchangedSharedKind>>",
    "(Version, ObjectDigest)": "std::pair<Version, ObjectDigest>",
}
# Record and identifier names that are the same in both.
SAME_NAME = {
    "ObjectID", "VornAddress", "Version", "ObjectType", "VornTensor", "VornError", "ObjectRef",
    "TransactionDigest", "ObjectDigest", "TransactionEffectsDigest", "CheckpointContentsDigest",
    "PeerId", "AuthorityPublicKeyBytes", "Committee", "Owner", "ExecutionStatus",
    "ExecutionFailureStatus", "TransactionFee", "TransactionEffectsV1", "ChangeInputState",
    "ChangeOutputState", "ChangeIdOperation",
}


def code_type(written_type):
    return mapped_type(written_type, SAME_NAME, TYPE_MAP)

def parse_table(name):
    """The enumeration's alternatives in tag order: name, shape, field names and types."""
    described = enumeration(name)
    assert described["name"] == name
    rows = []
    for alternative in described["alternatives"]:
        shape, payload = alternative["shape"], members(alternative)
        assert [m for _, m in fields(alternative)] == [n for n, _ in payload], f"{name}::{alternative['name']}"
        if shape == "Struct":
            assert [k for k, _ in fields(alternative)] == [n for n, _ in payload], f"{name}::{alternative['name']}"
            rows.append({"name": alternative["name"], "shape": "named",
                         "fields": [{"name": n, "type": t} for n, t in payload]})
        else:
            kind = {"Unit": {0: "unit"}, "Tuple": {1: "one", 2: "two"}}[shape][len(payload)]
            rows.append({"name": alternative["name"], "shape": kind,
                         "fields": [{"name": None, "type": t} for _, t in payload]})
    return rows


def expected_rows(transcribed):
    rows = []
    for index, variant in enumerate(transcribed):
        assert variant["index"] == index, f"transcription index {variant['index']} at position {index}"
        shape, fields = variant["shape"], variant["fields"]
        # A variant holding one parenthesised pair "(X, Y)" is written in the code as two
        # unnamed values X and Y: both render as the same 2-tuple.
        pair = re.fullmatch(r"\((\(.*\)|[^(),]+), ([^(),]+)\)", fields[0]["type"]) if shape == "one" else None
        if pair:
            shape, fields = "two", [{"name": None, "type": p} for p in pair.groups()]
        fields = [{"name": f["name"], "type": expand(code_type(f["type"]))} for f in fields]
        rows.append({"name": variant["name"], "shape": shape, "fields": fields})
    return rows


@pytest.mark.parametrize("enumeration", sorted(TABLES))
def test_table_matches_transcription(enumeration):
    code = parse_table(enumeration)
    expected = expected_rows(TRANSCRIPTION["enumerations"][enumeration])
    assert [r["name"] for r in code] == [r["name"] for r in expected]
    for position, (got, want) in enumerate(zip(code, expected)):
        assert got == want, f"{enumeration} tag {position}"


def test_transcription_counts():
    enums = TRANSCRIPTION["enumerations"]
    assert len(enums["ExecutionFailureStatus"]) == 55
    assert len(enums["VornError"]) == 91
    assert set(enums) == set(TABLES) | {"ChangeIdOperation"}


def test_id_operation_enum_matches_transcription():
    described = declarations()["plain_enumerations"]["ChangeIdOperation"]
    code = [(name, value) for name, value in described["cases"]]
    want = [(v["name"], v["index"]) for v in TRANSCRIPTION["enumerations"]["ChangeIdOperation"]]
    assert code == want
    assert all(v["shape"] == "unit" for v in TRANSCRIPTION["enumerations"]["ChangeIdOperation"])


@pytest.mark.parametrize("name", sorted(TRANSCRIPTION["records"]))
def test_record_fields_match_transcription(name):
    described = record(name)
    found = [{"name": n, "type": t} for n, t in members(described)]
    listed = fields(described)
    assert [a for a, b in listed] == [b for a, b in listed], "field names differ from members"
    assert [m["name"] for m in found] == [a for a, _ in listed], "fields() order differs from members"
    want = [{"name": f["name"], "type": expand(code_type(f["type"]))} for f in TRANSCRIPTION["records"][name]]
    assert found == want
