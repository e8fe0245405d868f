"""Compares the record declarations of the system state, the committee and the
checkpoint summary with an independent transcription of them,
tests/data/record_transcription.json: record names, member order, member names,
member types, and the `fields()` lists that drive the readable and debug forms
(their order and their readable keys). The declarations are read from the compiled
types (tests/cpp/types/declaration_dump).
"""
import re

import pytest

from vorn_testkit.declarations import code_type as mapped_type
from vorn_testkit.declarations import enumeration, expand, fields, load_transcription, members, normalise, record

TRANSCRIPTION = load_transcription("record_transcription.json")

# The transcribed records.
RECORDS = [
    "SystemStateV1", "SystemParameters", "ValidatorSet", "Validator", "ValidatorMetadata", "StakingPool",
    "PoolTokenExchangeRate", "EmissionPool", "ModelRegistry", "ModelV1", "PendingModelUpdate", "TargetState",
    "Committee", "Authority", "CheckpointSummary", "EndOfEpochData", "TransactionFee", "ECMHLiveObjectSetDigest",
]

# The transcribed enumerations.
ENUMERATIONS = ["SystemState", "CheckpointCommitment"]

# Every type text of the transcription -> the C++ type it must be (aliases are expanded
# before comparing, `::vorn::types::` left out).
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


def parse_record(name):
    """The record's data members (in declaration order) and its `fields()` list."""
    described = record(name)
    assert described["name"] == name, f"kName of {name}"
    listed = fields(described)
    assert listed is not None, f"{name} has no fields()"
    return [{"name": n, "type": t} for n, t in members(described)], listed


def parse_table(name):
    """The enumeration's alternatives in tag order: name, shape and payload types."""
    described = enumeration(name)
    assert described["name"] == name
    rows = []
    for alternative in described["alternatives"]:
        payload = [normalise(f["type"]) for f in alternative["fields"]]
        shape = {"Unit": "unit", "Tuple": {1: "one", 2: "two"}.get(len(payload)), "Struct": "named"}[alternative["shape"]]
        rows.append({"name": alternative["name"], "shape": shape,
                     "fields": [{"name": None, "type": t} for t in payload]})
    return rows


def test_every_record_is_checked():
    assert set(TRANSCRIPTION["records"]) == set(RECORDS)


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


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_record_matches_transcription(name):
    members, listed = parse_record(name)
    want = TRANSCRIPTION["records"][name]["fields"]
    assert [m["name"] for m in members] == [f["name"] for f in want], "member names or order"
    assert [m["type"] for m in members] == [expand(code_type(f["type"])) for f in want], "member types"
    assert [member for _, member in listed] == [f["name"] for f in want], "fields() order"
    assert [key for key, _ in listed] == [f.get("readable_key", f["name"]) for f in want], "readable keys"


@pytest.mark.parametrize("enumeration", sorted(ENUMERATIONS))
def test_enumeration_matches_transcription(enumeration):
    code = parse_table(enumeration)
    want = TRANSCRIPTION["enumerations"][enumeration]
    assert [v["index"] for v in want] == list(range(len(want)))
    expected = [{"name": v["name"], "shape": v["shape"],
                 "fields": [{"name": f["name"], "type": expand(code_type(f["type"]))} for f in v["fields"]]}
                for v in want]
    assert code == expected


def test_only_end_of_epoch_data_has_camel_case_keys():
    camel = {(name, f["readable_key"]) for name, r in TRANSCRIPTION["records"].items()
             for f in r["fields"] if "readable_key" in f}
    assert {name for name, _ in camel} == {"EndOfEpochData"}
    for name in RECORDS:
        for key, _ in parse_record(name)[1]:
            if name != "EndOfEpochData":
                assert re.fullmatch(r"[a-z0-9_]+", key), f"{name}.{key}"
