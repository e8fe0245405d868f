"""Compares the variant tables of the execution results and the ledger error
catalogue in the C++ headers with an independent transcription of them,
tests/data/variant_transcription.json: order, names, payload shapes, field
names and field types. Needs no build: the headers are read as text.
"""
import re

import pytest

from header_text import TYPES, load_transcription, expand, normalise, split_args
from header_text import code_type as mapped_type

TRANSCRIPTION = load_transcription("variant_transcription.json")

# Where each transcribed enumeration lives in the code: header, table macro, and
# the namespace whose `using` aliases the table's payload types go through.
TABLES = {
    "ExecutionFailureStatus": ("execution_status.h", "VORN_EXECUTION_FAILURE_TABLE", "execution_failure"),
    "ExecutionStatus": ("execution_status.h", "VORN_EXECUTION_STATUS_TABLE", "execution_status"),
    "VornError": ("vorn_error.h", "VORN_LEDGER_ERROR_TABLE", "ledger_error"),
    "TransactionEffects": ("effects.h", "VORN_TRANSACTION_EFFECTS_TABLE", "transaction_effects"),
    "ChangeInputState": ("effects.h", "VORN_CHANGE_INPUT_STATE_TABLE", "change_input_state"),
    "ChangeOutputState": ("effects.h", "VORN_CHANGE_OUTPUT_STATE_TABLE", "change_output_state"),
    "UnchangedSharedKind": ("effects.h", "VORN_UNCHANGED_SHARED_KIND_TABLE", "unchanged_shared_kind"),
}

# The transcription's type names -> the C++ type they must be, written with every
# alias expanded and without the `::vorn::types::` qualification.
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

SHAPES = {"UNIT": "unit", "ONE": "one", "TWO": "two", "NAMED1": "named", "NAMED2": "named", "NAMED3": "named"}


def aliases(header_text, namespace=None):
    """The `using X = Y;` aliases of the header: file scope first, then the namespace's own."""
    found = {}
    for name, target in re.findall(r"^using (\w+) = ([^;]+);", header_text, re.M):
        found[name] = target
    # A struct of exactly the members `first` and `second` stands for the pair it renders as.
    for name, first, second in re.findall(
            r"^struct (\w+) \{\s*([^;{}]+?) first;\s*([^;{}]+?) second;\s*\};", header_text, re.M):
        found[name] = f"std::pair<{first}, {second}>"
    if namespace is None:
        return found
    block = re.search(r"namespace %s \{(.*?)\}  // namespace %s" % (namespace, namespace), header_text, re.S)
    assert block, f"namespace {namespace} not found"
    for name, target in re.findall(r"^using (\w+) = ([^;]+);", block.group(1), re.M):
        found[name] = target
    return found


def parse_table(header, macro, namespace):
    text = (TYPES / header).read_text()
    assert f"#define {macro}(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)" in text, f"{macro} not found in {header}"
    # The table's lines are those that continue the #define with a backslash, plus the last one.
    lines = []
    start = text.index("#define " + macro)
    for line in text[start:].split("\n")[1:]:
        lines.append(line.rstrip().rstrip("\\"))
        if not line.rstrip().endswith("\\"):
            break
    alias_map = aliases(text, namespace)
    rows = []
    for line in lines:
        line = line.strip()
        if not line:
            continue
        m = re.fullmatch(r"(UNIT|ONE|TWO|NAMED1|NAMED2|NAMED3)\((.*)\)", line)
        assert m, f"unparsed table row in {macro}: {line!r}"
        kind, args = m.group(1), split_args(m.group(2))
        name, rest = args[0], args[1:]
        if kind.startswith("NAMED"):
            count = int(kind[-1])
            assert len(rest) == 2 * count, line
            fields = [{"name": rest[2 * i + 1], "type": expand(rest[2 * i], alias_map)} for i in range(count)]
        else:
            assert len(rest) == {"UNIT": 0, "ONE": 1, "TWO": 2}[kind], line
            fields = [{"name": None, "type": expand(t, alias_map)} for t in rest]
        rows.append({"name": name, "shape": SHAPES[kind], "fields": fields})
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
        fields = [{"name": f["name"], "type": normalise(code_type(f["type"]))} for f in fields]
        rows.append({"name": variant["name"], "shape": shape, "fields": fields})
    return rows


@pytest.mark.parametrize("enumeration", sorted(TABLES))
def test_table_matches_transcription(enumeration):
    header, macro, namespace = TABLES[enumeration]
    code = parse_table(header, macro, namespace)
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
    text = (TYPES / "effects.h").read_text()
    body = re.search(r"enum class ChangeIdOperation : \w+ \{([^}]*)\}", text).group(1)
    code = [(name, int(tag)) for name, tag in re.findall(r"(\w+) = (\d+)", body)]
    want = [(v["name"], v["index"]) for v in TRANSCRIPTION["enumerations"]["ChangeIdOperation"]]
    assert code == want
    assert all(v["shape"] == "unit" for v in TRANSCRIPTION["enumerations"]["ChangeIdOperation"])


@pytest.mark.parametrize("record", sorted(TRANSCRIPTION["records"]))
def test_record_fields_match_transcription(record):
    text = (TYPES / "effects.h").read_text()
    body = re.search(r"struct %s \{(.*?)\n\};" % record, text, re.S).group(1)
    members = []
    for line in body.split("\n"):
        m = re.fullmatch(r"\s+([\w:<>, ]+?) (\w+)(?: = [^;]+)?;(?:\s*//.*)?", line)
        if m and not line.strip().startswith(("static", "using", "return")):
            members.append({"name": m.group(2), "type": expand(m.group(1), aliases(text))})
    listed = re.findall(r'field\("(\w+)", &\w+::(\w+)\)', body)
    assert [a for a, b in listed] == [b for a, b in listed], "field names differ from members"
    assert [m["name"] for m in members] == [a for a, _ in listed], "fields() order differs from members"
    want = [{"name": f["name"], "type": normalise(code_type(f["type"]))} for f in TRANSCRIPTION["records"][record]]
    assert members == want
