"""Compares the declarations of the signed records in the C++ headers (objects,
transaction data and its 31 kinds, argument records, tensors, manifests, intents,
signatures and the signed envelope) with an independent transcription of them,
tests/data/transaction_transcription.json: record names, member order, member names,
member types, the `fields()` lists that the canonical writer and reader follow, the
order of hand-written writers, and the enumerations' variants in tag order with their
payloads. Needs no build: the headers are read as text.
"""
import re

import pytest

from header_text import TYPES, load_transcription, normalise, strip_comments
from header_text import code_type as mapped_type, expand as expand_aliases

TRANSCRIPTION = load_transcription("transaction_transcription.json")
RECORDS = TRANSCRIPTION["records"]
ENUMS = TRANSCRIPTION["enumerations"]

# Header of each transcribed record, and the name of its declaration there when the
# record is an alias of a template (its `kName` is then checked separately).
HEADERS = {
    "ObjectRef": "object.h", "ObjectData": "object.h", "ObjectInner": "object.h",
    "Intent": "intent.h", "IntentMessage": "intent.h", "MultiSig": "signatures.h", "MultiSigPublicKey": "signatures.h",
    "TransactionDataV1": "transaction.h",
    "VornTensorBcs": "tensor.h",
    "Envelope": "envelope.h", "EmptySignInfo": "envelope.h", "SenderSignedData": "envelope.h",
    "SenderSignedTransaction": "envelope.h",
    "ManifestV1": "manifest.h", "MetadataV1": "manifest.h", "ModelWeightsManifest": "manifest.h",
    "SubmissionManifest": "manifest.h", "DecryptionKey": "manifest.h",
    "GenesisTransaction": "transaction_args.h", "ConsensusCommitPrologueV1": "transaction_args.h",
    "ChangeEpoch": "transaction_args.h", "ProtocolVersion": "transaction_args.h",
    "AddValidatorArgs": "transaction_args.h", "RemoveValidatorArgs": "transaction_args.h",
    "UpdateValidatorMetadataArgs": "transaction_args.h", "CommitModelArgs": "transaction_args.h",
    "RevealModelArgs": "transaction_args.h", "CommitModelUpdateArgs": "transaction_args.h",
    "RevealModelUpdateArgs": "transaction_args.h", "SubmitDataArgs": "transaction_args.h",
    "ClaimRewardsArgs": "transaction_args.h", "InitiateChallengeArgs": "transaction_args.h",
}
TEMPLATE_OF = {"RevealModelArgs": "RevealArgs", "RevealModelUpdateArgs": "RevealArgs"}

# Records whose canonical bytes come from a hand-written `Codec<...>::write` rather than
# from `fields()`: the members that writer touches must follow the transcribed order.
HAND_WRITTEN = {
    "ObjectRef": "ObjectRef", "Intent": "Intent", "IntentMessage": "IntentMessage<T>",
    "DecryptionKey": "DecryptionKey", "ProtocolVersion": "ProtocolVersion",
}

# Every type text of the transcription -> the C++ type it must be, with aliases expanded
# and without `::vorn::types::`. Widths are explicit: u8/u16/u64 are distinct entries.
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


def header(name):
    return strip_comments((TYPES / name).read_text())


def all_aliases():
    """File-scope `using X = Y;` of every header under review, plus identifiers.h's Bytes32."""
    found = {}
    for h in set(HEADERS.values()) | {"identifiers.h"}:
        found.update(re.findall(r"^using (\w+) = ([^;]+);", header(h), re.M))
    return found


ALIASES = all_aliases()


def expand(cpp):
    return expand_aliases(cpp, ALIASES)


def block(text, opener):
    """The text between the braces of the first declaration `opener` (which ends at its '{')."""
    m = re.search(opener, text, re.M)
    assert m, f"{opener!r} not found"
    start = text.index("{", m.end() - 1)
    depth = 0
    for i in range(start, len(text)):
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        if depth == 0:
            return text[start + 1:i], m.group(0)
    raise AssertionError(f"unbalanced braces after {opener!r}")


def members_of(body):
    """Data members in declaration order: (name, type). Only the body's own level counts."""
    lines = [line for line in body.split("\n")
             if line.strip() and not re.fullmatch(r"\s*(public|private|protected):", line)]
    indent = min(len(line) - len(line.lstrip()) for line in lines)
    members = []
    joined = []
    for line in lines:  # join declarations that wrap over several lines
        if joined and not joined[-1].rstrip().endswith((";", "{", "}", ":")) and \
                len(line) - len(line.lstrip()) > indent:
            joined[-1] += " " + line.strip()
        else:
            joined.append(line)
    for line in joined:
        if len(line) - len(line.lstrip()) != indent:
            continue
        s = line.strip()
        if s.startswith(("static", "using", "return", "friend", "public", "private", "mutable", "bool ",
                         "auto ", "struct", "class", "template", "VORN_", "explicit", "const ", "Result<", "long ",
                         "size_t ", "Map::")):
            continue
        m = re.fullmatch(r"([\w:<>, ]+?) (\w+)(?:\{\}| = [^;]+)?;", s)
        if m and "(" not in m.group(1):
            members.append((m.group(2).rstrip("_"), expand(m.group(1))))
    return members


def fields_of(body):
    """The (name, member) pairs of `fields()`, in order; None when there is no `fields()`."""
    m = re.search(r"static constexpr auto fields\(\) \{(.*?)\}\n", body, re.S)
    if not m:
        return None
    return re.findall(r'field\("(\w+)", &[\w:]+::(\w+)\)', m.group(1))


def write_order(header_name, codec_of):
    """Members touched by `Codec<codec_of>::write`, in order, and the writer's calls."""
    text = header(header_name)
    body, _ = block(text, r"struct Codec<%s> \{" % re.escape(codec_of))
    write = re.search(r"static void write\([^)]*\) \{(.*?)\n  \}|static void write\([^)]*\) \{(.*?)\}\n", body, re.S)
    assert write, f"no write in Codec<{codec_of}>"
    code = write.group(1) or write.group(2)
    return re.findall(r"\bv\.(\w+)", code), code


def record_decl(name):
    text = header(HEADERS[name])
    decl = TEMPLATE_OF.get(name, name)
    body, _ = block(text, r"^(?:template <[^>]*>\n)?(?:struct|class) %s \{" % decl)
    return body


# ---- records -------------------------------------------------------------------------


def test_every_record_has_a_header():
    assert set(RECORDS) == set(HEADERS)


@pytest.mark.parametrize("record", sorted(HEADERS))
def test_record_matches_transcription(record):
    body = record_decl(record)
    want = RECORDS[record]["fields"]
    members = members_of(body)
    assert [t for _, t in members] == [expand(code_type(f["type"])) for f in want], "member types"
    named = RECORDS[record].get("shape") not in ("tuple", "wrapper")
    if named:
        assert [n for n, _ in members] == [f["name"] for f in want], "member names or order"
    listed = fields_of(body)
    if record in HAND_WRITTEN:
        touched, _ = write_order(HEADERS[record], HAND_WRITTEN[record])
        assert touched == [n for n, _ in members], "hand-written writer order"
    else:
        assert listed is not None, f"{record} has neither fields() nor a hand-written writer"
        assert [m for _, m in listed] == [n for n, _ in members], "fields() order differs from members"
        if named:
            assert [k for k, _ in listed] == [f["name"] for f in want], "fields() names"


def test_record_names_in_code():
    for record in HEADERS:
        body = record_decl(record)
        m = re.search(r'static constexpr std::string_view kName = "(\w+)";', body)
        if m:
            # ObjectInner is the one record whose code name differs from its digest type tag.
            assert m.group(1) == record, record
    args = header("transaction_args.h")
    for alias in TEMPLATE_OF:
        assert re.search(r"using %s = RevealArgs<%sTag>;" % (alias, alias), args)
        tag, _ = block(args, r"struct %sTag \{" % alias)
        assert f'kName = "{alias}"' in tag
    assert 'kDigestTypeName = "Object"' in record_decl("ObjectInner")
    assert 'kDigestTypeName = "TransactionData"' in block(header("transaction.h"), r"^struct TransactionData \{")[0]
    assert re.search(r"using SignedTransaction = Envelope<SenderSignedData, EmptySignInfo>;", header("envelope.h"))


def test_writer_details():
    # The decryption key is 0x20 and its bytes (a length-prefixed byte string), not 32 raw bytes.
    _, code = write_order("manifest.h", "DecryptionKey")
    assert re.search(r"w\.bytes\(v\.bytes\)", code)
    # The protocol version is one u64.
    _, code = write_order("transaction_args.h", "ProtocolVersion")
    assert re.search(r"w\.u64\(v\.value\)", code)
    # The intent is three single bytes.
    _, code = write_order("intent.h", "Intent")
    assert re.findall(r"w\.(\w+)\(v\.(\w+)\)", code) == [("u8", "scope"), ("u8", "version"), ("u8", "app_id")]
    # Identifiers raw, digests with their length, the checksum as text, version as u64.
    ids = header("identifiers.h")
    for codec, call in [("VornAddress", "w.raw(v.bytes)"), ("ObjectID", "w.raw(v.bytes)"),
                        ("Version", "w.u64(v.value)"), ("DigestOf<Tag>", "w.bytes(v.bytes)"),
                        ("Checksum", "w.str(v.to_string())")]:
        body, _ = block(ids, r"struct Codec<%s> \{" % re.escape(codec))
        assert call in body, codec
    assert "w.bytes(v)" in block(header("byte_string.h"), r"struct Codec<ByteString> \{")[0]


# ---- enumerations ----------------------------------------------------------------------


def nested_enumeration(header_name, name, alt_scope=None):
    """Alternatives of `struct name { ... std::variant<...> value; }`: name, shape, fields."""
    text = header(header_name)
    body, _ = block(text, r"^struct %s \{" % name)
    m = re.search(r"std::variant<(.*?)>\s+value;", body, re.S)
    assert m, f"{name} has no variant"
    alternatives = [normalise(a).split("::")[-1] for a in m.group(1).split(",")]
    scope_text = block(text, alt_scope)[0] if alt_scope else body
    rows = []
    for alt in alternatives:
        alt_body, _ = block(scope_text, r"^\s*struct %s \{" % alt)
        shape = re.search(r"kShape = Shape::(\w+)|VORN_KIND_COMMON\(\w+, (\w+)\)", alt_body)
        shape = shape.group(1) or shape.group(2)
        members = members_of(alt_body)
        listed = fields_of(alt_body)
        assert [m for _, m in listed] == [n for n, _ in members], f"{name}::{alt} fields() order"
        if shape == "Struct":
            assert [k for k, _ in listed] == [n for n, _ in members], f"{name}::{alt} fields() names"
        kname = re.search(r'kName = "(\w+)"|VORN_KIND_COMMON\((\w+),', alt_body)
        assert (kname.group(1) or kname.group(2)) == alt
        rows.append({"name": alt, "shape": {"Unit": "unit", "Tuple": "one", "Struct": "named"}[shape],
                     "fields": [{"name": None if shape == "Tuple" else n, "type": t} for n, t in members]})
    return rows


def expected(enumeration):
    variants = ENUMS[enumeration]["variants"]
    return [{"name": v["name"], "shape": v["shape"],
             "fields": [{"name": f["name"], "type": expand(code_type(f["type"]))} for f in v["fields"]]}
            for v in variants]


@pytest.mark.parametrize("enumeration,header_name,scope", [
    ("Owner", "object.h", None),
    ("TransactionData", "transaction.h", None),
    ("Manifest", "manifest.h", None),
    ("Metadata", "manifest.h", None),
    ("TransactionKind", "transaction.h", r"^namespace kind \{"),
])
def test_enumeration_matches_transcription(enumeration, header_name, scope):
    want = ENUMS[enumeration]["variants"]
    assert [v["index"] for v in want] == list(range(len(want)))
    code = nested_enumeration(header_name, enumeration, scope)
    assert [r["name"] for r in code] == [v["name"] for v in want], "variant order"
    for tag, (got, exp) in enumerate(zip(code, expected(enumeration))):
        assert got == exp, f"{enumeration} tag {tag}"


def test_transaction_kind_tag_comments_follow_the_variant_order():
    text = (TYPES / "transaction.h").read_text()  # with its comments: they carry the tags
    kinds = re.findall(r"^// (\d+)\nstruct (\w+) \{", text, re.M)
    assert [(int(t), n) for t, n in kinds] == [(v["index"], v["name"]) for v in ENUMS["TransactionKind"]["variants"]]
    assert "static_assert(kTransactionKindCount == 31);" in text


# Enumeration cases are spelt in UpperCamelCase in C++ where the names are all capitals.
CASE_NAMES = {"ED25519": "Ed25519", "BLS12381": "Bls12381", "MultiSig": "MultiSig"}


@pytest.mark.parametrize("enumeration,header_name", [("ObjectType", "object.h"), ("SignatureScheme", "signatures.h")])
def test_plain_enumeration_matches_transcription(enumeration, header_name):
    body = re.search(r"enum class %s : (\w+) \{([^}]*)\}" % enumeration, header(header_name))
    assert body.group(1) == "uint8_t"
    code = [(name, int(tag)) for name, tag in re.findall(r"(\w+) = (\d+)", body.group(2))]
    assert code == [(CASE_NAMES.get(v["name"], v["name"]), v["index"]) for v in ENUMS[enumeration]["variants"]]
    assert all(v["shape"] == "unit" for v in ENUMS[enumeration]["variants"])


def test_object_type_count_and_tag_width():
    text = header("object.h")
    assert "inline constexpr uint32_t kObjectTypeCount = 5;" in text
    assert "w.tag(static_cast<uint32_t>(v));" in block(text, r"struct Codec<ObjectType> \{")[0]


@pytest.mark.parametrize("enumeration,width", [("PublicKey", 32), ("CompressedSignature", 64)])
def test_single_kind_key_enumerations(enumeration, width):
    variants = ENUMS[enumeration]["variants"]
    assert [(v["index"], v["name"]) for v in variants] == [(0, "Ed25519")]
    assert variants[0]["fields"][0]["type"] == f"{width} bytes raw"
    text = header("signatures.h")
    members = members_of(block(text, r"^struct %s \{" % enumeration)[0])
    assert members == [("bytes", f"std::array<uint8_t, {width}>")]
    _, code = write_order("signatures.h", enumeration)
    assert re.findall(r"w\.(\w+)\(([\w.]+)\)", code) == [("tag", "0"), ("raw", "v.bytes")]


def test_generic_signature_variants():
    variants = ENUMS["GenericSignature"]["variants"]
    text = header("signatures.h")
    m = re.search(r"struct GenericSignature \{\s*std::variant<(.*?)> value;", text)
    assert [normalise(a) for a in m.group(1).split(",")] == [v["name"] for v in variants]
    # The index of each variant is its flag byte, which is the signature scheme's value.
    schemes = dict(re.findall(r"(\w+) = (\d+)", re.search(r"enum class SignatureScheme[^{]*\{([^}]*)\}", text).group(1)))
    assert [int(schemes[CASE_NAMES[{"Signature": "ED25519"}.get(v["name"], v["name"])]]) for v in variants] == \
        [v["index"] for v in variants]
    assert "static constexpr size_t kLength = 97;" in text
    assert "w.bytes(v.as_ref())" in block(text, r"struct Codec<GenericSignature> \{")[0]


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
