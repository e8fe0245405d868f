"""A canonical-bytes (BCS) writer driven only by tests/data/transaction_transcription.json,
and the sample values of tests/cpp/types/sample_kinds.h written out again as plain
Python values. Together they give the expected bytes of tests/data/transaction_bytes.json,
which the C++ tests compare with the code's writer. Nothing here reads the C++ code.

Values: a record is a dict of its fields; an enumeration is (variant name, payload), the
payload being None (unit), one value ("one") or a dict (named fields); an ObjectRef is a
tuple (id, version, digest); 32-byte values are `bytes`; optional absent is None.
"""
import base64
import json
import re
import struct

from vorn_testkit.encodings import f32_bytes, leb128
from vorn_testkit.paths import DATA

TRANSCRIPTION = json.loads((DATA / "transaction_transcription.json").read_text())
RECORDS = TRANSCRIPTION["records"]
ENUMS = TRANSCRIPTION["enumerations"]
DIGESTS = {"ObjectDigest", "TransactionDigest", "ConsensusCommitDigest", "AdditionalConsensusStateDigest",
           "ModelWeightsUrlCommitment", "ModelWeightsCommitment", "DataCommitment"}


def uleb(n):
    """A length or a variant index: LEB128 of a number below 2**32."""
    assert 0 <= n < 2 ** 32
    return leb128(n)


def fixed32(v):
    assert isinstance(v, bytes) and len(v) == 32, v
    return v


def enc(written, value):
    """The bytes of `value` whose type is written as `written` in the transcription."""
    t = written
    if t.startswith("optional "):
        return b"\x00" if value is None else b"\x01" + enc(t[len("optional "):], value)
    if t.startswith("list of "):
        return uleb(len(value)) + b"".join(enc(t[len("list of "):], x) for x in value)
    m = re.fullmatch(r"\((\w+), (\w+)\)", t)
    if m:
        return enc(m.group(1), value[0]) + enc(m.group(2), value[1])
    if t in ("u8", "IntentScope (u8)"):
        return struct.pack("<B", value)
    if t == "u16":
        return struct.pack("<H", value)
    if t in ("u64", "Version (u64)", "Version", "ProtocolVersion"):
        return struct.pack("<Q", value)
    if t in ("bytes", "byte string", "byte vector"):
        return uleb(len(value)) + bytes(value)
    if t in ("VornAddress", "ObjectID"):
        return fixed32(value)
    if t in DIGESTS or t in ("DecryptionKey", "32 bytes"):
        return b"\x20" + fixed32(value)
    if t == "32 bytes raw":
        return fixed32(value)
    if t == "64 bytes raw":
        assert len(value) == 64
        return value
    if t == "Checksum":
        text = base64.urlsafe_b64encode(fixed32(value)).rstrip(b"=")
        return uleb(len(text)) + text
    if t == "URL":
        text = value.encode()  # already in its serialised form
        return uleb(len(text)) + text
    if t == "VornTensor":
        values, shape = value
        return enc_record("VornTensorBcs", {"dtype": 0, "bytes": f32_bytes(values),
                                            "shape": shape})
    if t == "Object":
        return enc_record("ObjectInner", value)
    if t == "ObjectRef":
        return b"".join(enc(f["type"], v) for f, v in zip(RECORDS["ObjectRef"]["fields"], value))
    if t.startswith("SizeOneVec of "):
        return uleb(1) + enc(t[len("SizeOneVec of "):], value)
    if t == "IntentMessage of TransactionData":
        return enc_record("IntentMessage", value)
    if t == "the message, here TransactionData":
        return enc("TransactionData", value)
    if t == "GenericSignature":  # a byte vector of the flagged bytes
        return uleb(len(value)) + bytes(value)
    if t in ENUMS:
        return enc_enum(t, value)
    if t in RECORDS:
        return enc_record(t, value)
    raise AssertionError(f"no writer for {t!r}")


def enc_record(name, value):
    fields = RECORDS[name]["fields"]
    if RECORDS[name].get("shape") == "wrapper":
        return enc(fields[0]["type"], value)
    assert set(value) == {f["name"] for f in fields}, (name, sorted(value))
    return b"".join(enc(f["type"], value[f["name"]]) for f in fields)


def enc_enum(name, value):
    variant, payload = value
    (v,) = [v for v in ENUMS[name]["variants"] if v["name"] == variant]
    out = uleb(v["index"])
    if v["shape"] == "unit":
        assert payload is None
    elif v["shape"] == "one":
        out += enc(v["fields"][0]["type"], payload)
    else:
        assert set(payload) == {f["name"] for f in v["fields"]}, (variant, sorted(payload))
        out += b"".join(enc(f["type"], payload[f["name"]]) for f in v["fields"])
    return out


def transaction_data(kind, sender, gas):
    return enc_enum("TransactionData", ("V1", {"kind": kind, "sender": sender, "gas_payment": gas}))


# ---- the sample values of sample_kinds.h --------------------------------------------------


def filled(b, n=32):
    return bytes([b]) * n


def le64(v):
    return struct.pack("<Q", v)


def sample_ref(b, version=5):
    return (filled(b), version, filled(b + 1))


def weights_manifest():
    return {"manifest": ("V1", {"url": "https://weights.example/m/1.bin",
                                "metadata": ("V1", {"checksum": filled(0x5C), "size": 123456})}),
            "decryption_key": filled(0x6B)}


EMBEDDING = ([0.25, -1.5, 3.0], [3])


def new_with_id(oid, object_type, version, rest):
    return {"object_type": (object_type, None), "version": version, "contents": oid + rest}


def sample_kinds():
    coin = {"data": new_with_id(filled(0x0C), "Coin", 1, le64(1000)), "owner": ("AddressOwner", filled(0xA0)),
            "previous_transaction": filled(0x0D)}
    state = {"data": new_with_id(filled(0x05), "SystemState", 1, filled(0x42, 9)),
             "owner": ("Shared", {"initial_shared_version": 1}), "previous_transaction": filled(0)}
    one = lambda name, **fields: (name, fields)  # noqa: E731
    return [
        ("GenesisTransaction", {"objects": [coin, state]}),
        ("ConsensusCommitPrologueV1", {"epoch": 7, "round": 12, "sub_dag_index": 3,
                                       "commit_timestamp_ms": 1700000000000,
                                       "consensus_commit_digest": filled(0xC1), "additional_state_digest": filled(0xC2)}),
        ("ChangeEpoch", {"epoch": 8, "epoch_start_timestamp_ms": 1700000000001, "protocol_version": 4, "fees": 900,
                         "epoch_randomness": bytes([1, 2, 3])}),
        ("AddValidator", dict(zip([f["name"] for f in RECORDS["AddValidatorArgs"]["fields"]],
                                  [b"\x01", b"\x02\x02", b"\x03\x03\x03", filled(4, 48), b"\x05", b"\x06", b"\x07",
                                   b"\x08"]))),
        ("RemoveValidator", {"pubkey_bytes": filled(9, 96)}),
        one("ReportValidator", reportee=filled(0x51)),
        one("UndoReportValidator", reportee=filled(0x52)),
        ("UpdateValidatorMetadata", dict(zip([f["name"] for f in RECORDS["UpdateValidatorMetadataArgs"]["fields"]],
                                             [b"\x01", None, b"", None, filled(5, 96), None, filled(7), None]))),
        one("SetCommissionRate", new_rate=250),
        one("TransferCoin", coin=sample_ref(0x61), amount=1000000000, recipient=filled(0x62)),
        one("PayCoins", coins=[sample_ref(0x63), sample_ref(0x64, 9)], amounts=[10, 20],
            recipients=[filled(0x65), filled(0x66)]),
        one("TransferObjects", objects=[sample_ref(0x67)], recipient=filled(0x68)),
        one("AddStake", address=filled(0x69), coin_ref=sample_ref(0x6A), amount=None),
        one("WithdrawStake", staked_vorn=sample_ref(0x6B)),
        ("CommitModel", {"model_id": filled(0x71), "weights_url_commitment": filled(0x72),
                         "weights_commitment": filled(0x73), "architecture_version": 2, "stake_amount": 5000000000,
                         "commission_rate": 100, "staking_pool_id": filled(0x74)}),
        ("RevealModel", {"model_id": filled(0x71), "weights_manifest": weights_manifest(), "embedding": EMBEDDING}),
        ("CommitModelUpdate", {"model_id": filled(0x75), "weights_url_commitment": filled(0x76),
                               "weights_commitment": filled(0x77)}),
        ("RevealModelUpdate", {"model_id": filled(0x75), "weights_manifest": weights_manifest(),
                               "embedding": EMBEDDING}),
        one("AddStakeToModel", model_id=filled(0x78), coin_ref=sample_ref(0x79), amount=42),
        one("SetModelCommissionRate", model_id=filled(0x7A), new_rate=300),
        one("DeactivateModel", model_id=filled(0x7B)),
        one("ReportModel", model_id=filled(0x7C)),
        one("UndoReportModel", model_id=filled(0x7D)),
        ("SubmitData", {"target_id": filled(0x81), "data_commitment": filled(0x82),
                        "data_manifest": {"manifest": ("V1", {"url": "https://data.example/s?x=1",
                                                              "metadata": ("V1", {"checksum": filled(0x5C),
                                                                                  "size": 77})})},
                        "model_id": filled(0x83), "embedding": EMBEDDING, "distance_score": ([0.125], [1]),
                        "bond_coin": sample_ref(0x84)}),
        ("ClaimRewards", {"target_id": filled(0x85)}),
        one("ReportSubmission", target_id=filled(0x86), challenger=filled(0x87)),
        one("UndoReportSubmission", target_id=filled(0x88)),
        ("InitiateChallenge", {"target_id": filled(0x89), "bond_coin": sample_ref(0x8A)}),
        one("ReportChallenge", challenge_id=filled(0x8B)),
        one("UndoReportChallenge", challenge_id=filled(0x8C)),
        one("ClaimChallengeBond", challenge_id=filled(0x8D)),
    ]


def multisig(keys, weight, threshold, sigs, bitmap):
    """The flagged bytes of the multi-signature that keys_test.cc's `multisig_bytes` builds."""
    value = {"sigs": [("Ed25519", bytes(64))] * sigs, "bitmap": bitmap,
             "multisig_pk": {"pk_map": [(("Ed25519", filled(i + 1)), weight) for i in range(keys)],
                             "threshold": threshold}}
    return b"\x02" + enc_record("MultiSig", value)


def expected_bytes():
    """Every case of tests/data/transaction_bytes.json, as hex."""
    sender, gas = filled(0xEE), [sample_ref(0xF0, 77)]
    kinds = [transaction_data(k, sender, gas).hex() for k in sample_kinds()]
    coin84 = {"data": new_with_id(filled(0x5A), "Coin", 1, le64(77)), "owner": ("Immutable", None),
              "previous_transaction": filled(0)}
    return {
        "_about": "Canonical bytes computed by tests/support/vorn_testkit/bcs_writer.py from the transcription alone. "
                  "kinds: TransactionData of each sample kind (sample_kinds.h), sender 32 x ee, one gas "
                  "reference sample_ref(0xf0, 77). Compared with the writer by tests/cpp/types/transaction_bytes_test.cc.",
        "kinds": kinds,
        "object_coin": enc("Object", coin84).hex(),
        "multisig_3_keys": multisig(3, 2, 4, 2, 5).hex(),
        "weights_manifest": enc("ModelWeightsManifest", weights_manifest()).hex(),
        "tensor_embedding": enc("VornTensor", EMBEDDING).hex(),
    }


if __name__ == "__main__":
    print(json.dumps(expected_bytes(), indent=1))
