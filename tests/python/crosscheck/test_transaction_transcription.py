"""Compares the declarations of the signed records (objects, transaction data and
its 31 kinds, argument records, tensors, manifests, intents, signatures and the signed
envelope) with an independent transcription of them, tests/data/transaction_transcription.json:
record names, member order, member names, member types, the `fields()` lists that the
canonical writer and reader follow, the order of hand-written writers, and the
enumerations' variants in tag order with their payloads. The declarations are read from
the compiled types (tests/cpp/types/declaration_dump); the hand-written writers are
observed through the bytes they write for sample values.
"""
import re

import pytest

from vorn_testkit.bcs_writer import uleb
from vorn_testkit.declarations import code_type as mapped_type, record
from vorn_testkit.declarations import declarations, enumeration, expand, fields, load_transcription, members
from vorn_testkit.paths import REPO

TRANSCRIPTION = load_transcription("transaction_transcription.json")
RECORDS = TRANSCRIPTION["records"]
ENUMS = TRANSCRIPTION["enumerations"]

# The transcribed records, by the name the dump gives them (the templates IntentMessage
# and Envelope with their parameters standing in for themselves).
RECORD_NAMES = [
    "ObjectRef", "ObjectData", "ObjectInner", "Intent", "IntentMessage", "MultiSig", "MultiSigPublicKey",
    "TransactionDataV1", "VornTensorBcs", "Envelope", "EmptySignInfo", "SenderSignedData",
    "SenderSignedTransaction", "ManifestV1", "MetadataV1", "ModelWeightsManifest", "SubmissionManifest",
    "DecryptionKey", "GenesisTransaction", "ConsensusCommitPrologueV1", "ChangeEpoch", "ProtocolVersion",
    "AddValidatorArgs", "RemoveValidatorArgs", "UpdateValidatorMetadataArgs", "CommitModelArgs",
    "RevealModelArgs", "CommitModelUpdateArgs", "RevealModelUpdateArgs", "SubmitDataArgs", "ClaimRewardsArgs",
    "InitiateChallengeArgs",
]
# Records that are aliases of a template instance (their `kName` comes from the tag).
TEMPLATE_OF = {"RevealModelArgs": "RevealArgs", "RevealModelUpdateArgs": "RevealArgs"}

# Records whose canonical bytes come from a hand-written writer rather than from
# `fields()`: the members that writer writes must follow the transcribed order.
HAND_WRITTEN = {"ObjectRef", "Intent", "IntentMessage", "DecryptionKey", "ProtocolVersion"}

# Every type text of the transcription -> the C++ type it must be (aliases are expanded
# before comparing, `::vorn::types::` left out). Widths are explicit: u8/u16/u64 are
# distinct entries.
TYPE_MAP = {
    "u8": "uint8_t",
    "IntentScope (u8)": "uint8_t",
    "u16": "uint16_t",
    "u64": "uint64_t",
    "Version (u64)": "Version",
    "byte string": "ByteString",  # a vector of bytes written with its ULEB128 length
    "byte vector": "std::vector<uint8_t>",
    "bytes": "std::vector<uint8_t>",
    "32 bytes": "std::array<uint8_t, 32>",  # DecryptionKey; its writer adds the length (checked below)
    "URL": "ManifestUrl",
    "optional u64": "std::optional<uint64_t>",
    "optional bytes": "std::optional<std::vector<uint8_t>>",
    "optional VornAddress": "std::optional<VornAddress>",
    "optional list of u64": "std::optional<std::vector<uint64_t>>",
    "list of u64": "std::vector<uint64_t>",
    "list of ObjectRef": "std::vector<ObjectRef>",
    "list of VornAddress": "std::vector<VornAddress>",
    "list of Object": "std::vector<Object>",
    "list of CompressedSignature": "std::vector<CompressedSignature>",
    "list of (PublicKey, u8)": "std::vector<std::pair<PublicKey, uint8_t>>",
    "list of GenericSignature": "std::vector<GenericSignature>",
    "IntentMessage of TransactionData": "IntentMessage<TransactionData>",
    "SizeOneVec of SenderSignedTransaction": "SizeOneVec<SenderSignedTransaction>",
    "the message, here TransactionData": "T",  # IntentMessage<T>; instantiated as above
    "the enveloped value": "Data",  # Envelope<Data, AuthSignature>
    "the authority signature information": "AuthSignature",
}
# Record, identifier and digest names that are the same in both.
SAME_NAME = {
    "VornAddress", "ObjectID", "Version", "ObjectDigest", "TransactionDigest", "ConsensusCommitDigest",
    "AdditionalConsensusStateDigest", "ModelWeightsUrlCommitment", "ModelWeightsCommitment", "DataCommitment",
    "ObjectRef", "ObjectType", "ObjectData", "Owner", "Intent", "MultiSigPublicKey", "TransactionKind",
    "VornTensor", "Metadata", "Manifest", "Checksum", "DecryptionKey", "ModelWeightsManifest",
    "SubmissionManifest", "ProtocolVersion", "GenesisTransaction", "ConsensusCommitPrologueV1", "ChangeEpoch",
    "AddValidatorArgs", "RemoveValidatorArgs", "UpdateValidatorMetadataArgs", "CommitModelArgs",
    "RevealModelArgs", "CommitModelUpdateArgs", "RevealModelUpdateArgs", "SubmitDataArgs", "ClaimRewardsArgs",
    "InitiateChallengeArgs", "TransactionDataV1", "ManifestV1", "MetadataV1",
}


def code_type(written_type):
    return mapped_type(written_type, SAME_NAME, TYPE_MAP)


def record_members(name):
    # MultiSig keeps a private cache of its bytes after its record members.
    return members(record(name), private_tail=name == "MultiSig")


def writes(name):
    return declarations()["writes"][name]


def hex_bytes(name, key="bytes"):
    return bytes.fromhex(writes(name)[key])


# ---- records -------------------------------------------------------------------------


def test_every_record_is_checked():
    assert set(RECORDS) == set(RECORD_NAMES)


def written_in_member_order(name, found):
    """True when the sample's canonical bytes are those of its members, each written on its
    own, in declaration order, and nothing else."""
    sample = writes(name)
    assert set(sample["members"]) | set(sample["byte_arrays"]) == {n for n, _ in found}, name
    return bytes.fromhex(sample["bytes"]) == b"".join(bytes.fromhex(sample["members"][n]) for n, _ in found)


@pytest.mark.parametrize("name", sorted(RECORD_NAMES))
def test_record_matches_transcription(name):
    described = record(name)
    want = RECORDS[name]["fields"]
    found = record_members(name)
    assert [t for _, t in found] == [expand(code_type(f["type"])) for f in want], "member types"
    named = RECORDS[name].get("shape") not in ("tuple", "wrapper")
    if named:
        assert [n for n, _ in found] == [f["name"] for f in want], "member names or order"
    listed = fields(described)
    if name in HAND_WRITTEN:
        if name == "DecryptionKey":  # its one member is a byte array, written with its length
            assert [n for n, _ in found] == ["bytes"]
            assert hex_bytes(name) == uleb(32) + bytes.fromhex(writes(name)["byte_arrays"]["bytes"])
        else:
            assert written_in_member_order(name, found), "hand-written writer order"
    else:
        assert listed is not None, f"{name} has neither fields() nor a hand-written writer"
        assert [m for _, m in listed] == [n for n, _ in found], "fields() order differs from members"
        if named:
            assert [k for k, _ in listed] == [f["name"] for f in want], "fields() names"


def test_record_names_in_code():
    for name in RECORD_NAMES:
        code_name = record(name)["name"]
        if code_name is not None:
            # ObjectInner is the one record whose code name differs from its digest type tag.
            assert code_name == name, name
    aliases = declarations()["aliases"]
    constants = declarations()["constants"]
    for alias, template in TEMPLATE_OF.items():
        assert aliases[alias] == f"{template}<{alias}Tag>"
        assert constants[f"{alias}Tag::kName"] == alias
    assert record("ObjectInner")["digest_type_name"] == "Object"
    assert record("TransactionData")["digest_type_name"] == "TransactionData"
    assert aliases["SignedTransaction"] == "Envelope<SenderSignedData, EmptySignInfo>"


def test_writer_details():
    # The decryption key is 0x20 and its bytes (a length-prefixed byte string), not 32 raw bytes.
    key = writes("DecryptionKey")
    assert bytes.fromhex(key["bytes"]) == uleb(32) + bytes.fromhex(key["byte_arrays"]["bytes"])
    # The protocol version is one u64.
    assert len(hex_bytes("ProtocolVersion")) == 8
    assert writes("ProtocolVersion")["bytes"] == writes("ProtocolVersion")["members"]["value"]
    # The intent is three single bytes.
    intent = writes("Intent")
    assert [(len(bytes.fromhex(intent["members"][m])), m) for m in ("scope", "version", "app_id")] == \
        [(1, "scope"), (1, "version"), (1, "app_id")]
    assert intent["bytes"] == intent["members"]["scope"] + intent["members"]["version"] + intent["members"]["app_id"]
    # Identifiers raw, digests with their length, the checksum as text, version as u64.
    for name in ("VornAddress", "ObjectID"):
        assert hex_bytes(name) == bytes.fromhex(writes(name)["byte_arrays"]["bytes"]), name
        assert len(hex_bytes(name)) == 32, name
    assert len(hex_bytes("Version")) == 8 and writes("Version")["bytes"] == writes("Version")["members"]["value"]
    digest = writes("ObjectDigest")
    assert bytes.fromhex(digest["bytes"]) == uleb(32) + bytes.fromhex(digest["byte_arrays"]["bytes"])
    text = writes("Checksum")["text"].encode()
    assert hex_bytes("Checksum") == uleb(len(text)) + text
    assert hex_bytes("ByteString") == uleb(5) + hex_bytes("ByteString", "value")


# ---- enumerations ----------------------------------------------------------------------


def nested_enumeration(name):
    """Alternatives of the enumeration in tag order: name, shape, fields."""
    described = enumeration(name)
    assert described["name"] == name
    rows = []
    for alternative in described["alternatives"]:
        alt = alternative["type"]
        shape = alternative["shape"]
        found = members(alternative)
        listed = fields(alternative)
        assert [m for _, m in listed] == [n for n, _ in found], f"{name}::{alt} fields() order"
        if shape == "Struct":
            assert [k for k, _ in listed] == [n for n, _ in found], f"{name}::{alt} fields() names"
        assert alternative["name"] == alt
        rows.append({"name": alt, "shape": {"Unit": "unit", "Tuple": "one", "Struct": "named"}[shape],
                     "fields": [{"name": None if shape == "Tuple" else n, "type": t} for n, t in found]})
    return rows


def expected(enumeration):
    variants = ENUMS[enumeration]["variants"]
    return [{"name": v["name"], "shape": v["shape"],
             "fields": [{"name": f["name"], "type": expand(code_type(f["type"]))} for f in v["fields"]]}
            for v in variants]


@pytest.mark.parametrize("enumeration", ["Owner", "TransactionData", "Manifest", "Metadata", "TransactionKind"])
def test_enumeration_matches_transcription(enumeration):
    want = ENUMS[enumeration]["variants"]
    assert [v["index"] for v in want] == list(range(len(want)))
    code = nested_enumeration(enumeration)
    assert [r["name"] for r in code] == [v["name"] for v in want], "variant order"
    for tag, (got, exp) in enumerate(zip(code, expected(enumeration))):
        assert got == exp, f"{enumeration} tag {tag}"


def test_transaction_kind_tag_comments_follow_the_variant_order():
    # The tags written as comments before the rows of the kinds' table are source text:
    # read from the header.
    text = (REPO / "src" / "types" / "transaction.h").read_text()
    kinds = re.findall(r"^\s*/\* (\d+) \*/ (?:UNIT|ONE|TWO|NAMED1|NAMED2|NAMED3)\((\w+)[,)]", text, re.M)
    assert [(int(t), n) for t, n in kinds] == [(v["index"], v["name"]) for v in ENUMS["TransactionKind"]["variants"]]
    assert declarations()["constants"]["kTransactionKindCount"] == 31


# Enumeration cases are spelt in UpperCamelCase in C++ where the names are all capitals.
CASE_NAMES = {"ED25519": "Ed25519", "BLS12381": "Bls12381", "MultiSig": "MultiSig"}


@pytest.mark.parametrize("enumeration", ["ObjectType", "SignatureScheme"])
def test_plain_enumeration_matches_transcription(enumeration):
    described = declarations()["plain_enumerations"][enumeration]
    assert described["underlying"] == "uint8_t"
    code = [(name, value) for name, value in described["cases"]]
    assert code == [(CASE_NAMES.get(v["name"], v["name"]), v["index"]) for v in ENUMS[enumeration]["variants"]]
    assert all(v["shape"] == "unit" for v in ENUMS[enumeration]["variants"])


def test_object_type_count_and_tag_width():
    assert declarations()["constants"]["kObjectTypeCount"] == 5
    assert declarations()["constants"]["kObjectTypeCount type"] == "uint32_t"
    # Each case is written as its tag, a ULEB128 of its value.
    assert [bytes.fromhex(b) for b in writes("ObjectType")] == [uleb(i) for i in range(5)]


@pytest.mark.parametrize("enumeration,width", [("PublicKey", 32), ("CompressedSignature", 64)])
def test_single_kind_key_enumerations(enumeration, width):
    variants = ENUMS[enumeration]["variants"]
    assert [(v["index"], v["name"]) for v in variants] == [(0, "Ed25519")]
    assert variants[0]["fields"][0]["type"] == f"{width} bytes raw"
    assert record_members(enumeration) == [("bytes", f"std::array<uint8_t, {width}>")]
    # Kind 0 as a tag, then the raw bytes.
    raw = bytes.fromhex(writes(enumeration)["byte_arrays"]["bytes"])
    assert hex_bytes(enumeration) == uleb(0) + raw and len(raw) == width


def test_generic_signature_variants():
    variants = ENUMS["GenericSignature"]["variants"]
    code = [alternative["type"] for alternative in declarations()["variants"]["GenericSignature"]]
    assert code == [v["name"] for v in variants]
    # The index of each variant is its flag byte, which is the signature scheme's value.
    schemes = dict(declarations()["plain_enumerations"]["SignatureScheme"]["cases"])
    assert [schemes[CASE_NAMES[{"Signature": "ED25519"}.get(v["name"], v["name"])]] for v in variants] == \
        [v["index"] for v in variants]
    assert declarations()["constants"]["Signature::kLength"] == 97
    # Its bytes as one length-prefixed byte string.
    assert hex_bytes("GenericSignature") == uleb(97) + hex_bytes("GenericSignature", "as_ref")


# ---- the transcription itself -------------------------------------------------------------


def test_transcription_counts():
    kinds = ENUMS["TransactionKind"]["variants"]
    assert len(kinds) == 31
    records = [v for v in kinds if v["shape"] == "one"]
    assert len(records) == 13
    assert {v["fields"][0]["type"] for v in records} <= set(RECORDS)
    assert len(RECORDS["AddValidatorArgs"]["fields"]) == 8
    assert len(RECORDS["UpdateValidatorMetadataArgs"]["fields"]) == 8
    assert len(RECORDS["SubmitDataArgs"]["fields"]) == 7
    assert len(RECORDS["CommitModelArgs"]["fields"]) == 7
