"""Compares the record declarations of the system state, the committee and the
checkpoint summary in the C++ headers with an independent transcription of them,
tests/data/record_transcription.json: record names, member order, member names,
member types, and the `fields()` lists that drive the readable and debug forms
(their order and their readable keys). Needs no build: the headers are read as text.
"""
import re

import pytest

from header_text import TYPES, load_transcription, expand, normalise, split_args, strip_comments
from header_text import code_type as mapped_type

TRANSCRIPTION = load_transcription("record_transcription.json")

# Header of each transcribed record.
HEADERS = {
    "SystemStateV1": "system_state.h",
    "SystemParameters": "system_state.h",
    "ValidatorSet": "system_state.h",
    "Validator": "system_state.h",
    "ValidatorMetadata": "system_state.h",
    "StakingPool": "system_state.h",
    "PoolTokenExchangeRate": "system_state.h",
    "EmissionPool": "system_state.h",
    "ModelRegistry": "system_state.h",
    "ModelV1": "system_state.h",
    "PendingModelUpdate": "system_state.h",
    "TargetState": "system_state.h",
    "Committee": "committee.h",
    "Authority": "committee.h",
    "CheckpointSummary": "checkpoint.h",
    "EndOfEpochData": "checkpoint.h",
    "TransactionFee": "checkpoint.h",
    "ECMHLiveObjectSetDigest": "checkpoint.h",
}

# Enumerations: header, table macro, namespace of the generated alternatives.
TABLES = {
    "SystemState": ("system_state.h", "VORN_SYSTEM_STATE_TABLE"),
    "CheckpointCommitment": ("checkpoint.h", "VORN_CHECKPOINT_COMMITMENT_TABLE"),
}

# Every type text of the transcription -> the C++ type it must be, with the record's
# own aliases expanded and without `::vorn::types::`.
TYPE_MAP = {
    "u64": "uint64_t",
    "unsigned 64-bit": "uint64_t",
    "boolean": "bool",
    "text": "std::string",
    "byte vector": "std::vector<uint8_t>",
    "VornTensor (scalar)": "VornTensor",
    "BLS public key": "BlsPublicKey",
    "BLS signature": "BlsSignature",
    "optional u64": "std::optional<uint64_t>",
    "optional BLS public key": "std::optional<BlsPublicKey>",
    "optional BLS signature": "std::optional<BlsSignature>",
    "optional NetworkPublicKey": "std::optional<NetworkPublicKey>",
    "optional Multiaddr": "std::optional<Multiaddr>",
    "optional ModelWeightsManifest": "std::optional<ModelWeightsManifest>",
    "optional VornTensor": "std::optional<VornTensor>",
    "optional PendingModelUpdate": "std::optional<PendingModelUpdate>",
    "optional CheckpointDigest": "std::optional<CheckpointDigest>",
    "optional EndOfEpochData": "std::optional<EndOfEpochData>",
    "list of Validator": "std::vector<Validator>",
    "list of u64": "std::vector<uint64_t>",
    "list of CheckpointCommitment": "std::vector<CheckpointCommitment>",
    "list of pairs (AuthorityPublicKeyBytes, u64)": "std::vector<std::pair<AuthorityPublicKeyBytes, uint64_t>>",
    "ordered map VornAddress → ordered set of VornAddress": "std::map<VornAddress, std::set<VornAddress>>",
    "ordered map ObjectID → VornAddress": "std::map<ObjectID, VornAddress>",
    "ordered map ObjectID → Validator": "std::map<ObjectID, Validator>",
    "ordered map VornAddress → u64": "std::map<VornAddress, uint64_t>",
    "ordered map u64 → PoolTokenExchangeRate": "std::map<uint64_t, PoolTokenExchangeRate>",
    "ordered map ObjectID → ModelV1": "std::map<ObjectID, ModelV1>",
    "ordered map ObjectID → ObjectID": "std::map<ObjectID, ObjectID>",
    "ordered map ObjectID → ordered set of VornAddress": "std::map<ObjectID, std::set<VornAddress>>",
    "ordered map AuthorityPublicKeyBytes → BLS public key": "std::map<AuthorityPublicKeyBytes, BlsPublicKey>",
    "ordered map AuthorityPublicKeyBytes → u64": "std::map<AuthorityPublicKeyBytes, uint64_t>",
    "ordered map AuthorityPublicKeyBytes → Authority": "std::map<AuthorityPublicKeyBytes, Authority>",
}
# Record, key, identifier and digest names that are the same in both.
SAME_NAME = {
    "VornAddress", "ObjectID", "Multiaddr", "NetworkPublicKey", "ProtocolPublicKey", "Digest",
    "ModelWeightsUrlCommitment", "ModelWeightsCommitment", "CheckpointContentsDigest", "CheckpointDigest",
    "CheckpointArtifactsDigest", "VornTensor", "ValidatorSet", "SystemParameters", "ModelRegistry",
    "EmissionPool", "TargetState", "ValidatorMetadata", "StakingPool", "TransactionFee", "Committee",
    "SystemStateV1", "ECMHLiveObjectSetDigest",
}


def code_type(written_type):
    return mapped_type(written_type, SAME_NAME, TYPE_MAP)


def record_body(header_text, name):
    m = re.search(r"^(?:struct|class) %s \{(.*?)^\};" % name, header_text, re.S | re.M)
    assert m, f"record {name} not found"
    return m.group(1)


def parse_record(name):
    """The record's data members (in declaration order) and its `fields()` list."""
    text = strip_comments((TYPES / HEADERS[name]).read_text())
    body = record_body(text, name)
    alias_map = dict(re.findall(r"^using (\w+) = ([^;]+);", text, re.M))
    alias_map.update(re.findall(r"^\s+using (\w+) = ([^;]+);", body, re.M))
    members = []
    for line in body.split("\n"):
        stripped = line.strip()
        if not stripped or stripped.startswith(("static", "using", "return", "friend", "public", "private")):
            continue
        m = re.fullmatch(r"([\w:<>, ]+?) (\w+)(?: = [^;]+)?;", stripped)
        if m and "(" not in m.group(1):
            members.append({"name": m.group(2).rstrip("_"), "type": expand(m.group(1), alias_map)})
    fields_fn = re.search(r"static constexpr auto fields\(\) \{(.*?)\}\n", body, re.S)
    assert fields_fn, f"{name} has no fields()"
    listed = []
    for macro, key, member in re.findall(r'VORN_FIELD\((\w+)\)|field\("(\w+)", &\w+::(\w+)\)', fields_fn.group(1)):
        listed.append((macro, macro) if macro else (key, member.rstrip("_")))
    return members, listed


def parse_table(header, macro):
    text = (TYPES / header).read_text()
    assert f"#define {macro}(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)" in text, f"{macro} not found in {header}"
    rows = []
    for line in text[text.index("#define " + macro):].split("\n")[1:]:
        row = line.rstrip().rstrip("\\").strip()
        if row:
            m = re.fullmatch(r"(UNIT|ONE|TWO)\((.*)\)", row)
            assert m, f"unexpected row in {macro}: {row!r}"
            args = split_args(m.group(2))
            rows.append({"name": args[0], "shape": m.group(1).lower(),
                         "fields": [{"name": None, "type": normalise(t)} for t in args[1:]]})
        if not line.rstrip().endswith("\\"):
            break
    return rows


def test_every_record_has_a_header():
    assert set(TRANSCRIPTION["records"]) == set(HEADERS)


def test_transcription_counts():
    counts = {name: len(r["fields"]) for name, r in TRANSCRIPTION["records"].items()}
    assert counts["SystemStateV1"] == 12
    assert counts["SystemParameters"] == 29
    assert counts["ValidatorMetadata"] == 17
    assert counts["Validator"] == 6
    assert counts["StakingPool"] == 10
    assert counts["ModelV1"] == 11
    assert counts["CheckpointSummary"] == 10
    tensors = [f["name"] for f in TRANSCRIPTION["records"]["SystemParameters"]["fields"] if f["type"] != "u64"]
    assert tensors == ["target_initial_distance_threshold", "target_max_distance_threshold",
                       "target_min_distance_threshold"]


@pytest.mark.parametrize("record", sorted(HEADERS))
def test_record_matches_transcription(record):
    members, listed = parse_record(record)
    want = TRANSCRIPTION["records"][record]["fields"]
    assert [m["name"] for m in members] == [f["name"] for f in want], "member names or order"
    assert [m["type"] for m in members] == [normalise(code_type(f["type"])) for f in want], "member types"
    assert [member for _, member in listed] == [f["name"] for f in want], "fields() order"
    assert [key for key, _ in listed] == [f.get("readable_key", f["name"]) for f in want], "readable keys"


@pytest.mark.parametrize("enumeration", sorted(TABLES))
def test_enumeration_matches_transcription(enumeration):
    code = parse_table(*TABLES[enumeration])
    want = TRANSCRIPTION["enumerations"][enumeration]
    assert [v["index"] for v in want] == list(range(len(want)))
    expected = [{"name": v["name"], "shape": v["shape"],
                 "fields": [{"name": f["name"], "type": normalise(code_type(f["type"]))} for f in v["fields"]]}
                for v in want]
    assert code == expected


def test_only_end_of_epoch_data_has_camel_case_keys():
    camel = {(name, f["readable_key"]) for name, r in TRANSCRIPTION["records"].items()
             for f in r["fields"] if "readable_key" in f}
    assert {name for name, _ in camel} == {"EndOfEpochData"}
    for name in HEADERS:
        for key, _ in parse_record(name)[1]:
            if name != "EndOfEpochData":
                assert re.fullmatch(r"[a-z0-9_]+", key), f"{name}.{key}"
