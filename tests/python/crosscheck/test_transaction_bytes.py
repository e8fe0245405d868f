"""The byte examples and sizes stated with the signed records, recomputed from the
transcription's layout alone (tests/support/vorn_testkit/bcs_writer.py): a disagreement is a slip
in the transcription. Also checks that tests/data/transaction_bytes.json, which the C++
tests compare with the code's writer, is what the transcription gives. Needs no build.
"""
import hashlib
import json
import struct

import pytest

from vorn_testkit.bcs_writer import (RECORDS, TRANSCRIPTION, enc, enc_record, expected_bytes, filled, le64,
                                     sample_ref, transaction_data, uleb)
from vorn_testkit.paths import REPO

EXAMPLES = TRANSCRIPTION["examples"]


def test_bytes_file_is_what_the_transcription_gives():
    stored = json.loads((REPO / "tests" / "data" / "transaction_bytes.json").read_text())
    assert stored == expected_bytes()


def test_uleb128():
    assert [uleb(n).hex() for n in (0, 127, 128, 300, 2 ** 32 - 1)] == ["00", "7f", "8001", "ac02", "ffffffff0f"]


def test_report_challenge_example_and_digest():
    ex = EXAMPLES["transaction_data_report_challenge"]
    got = transaction_data(("ReportChallenge", {"challenge_id": filled(0x11)}), filled(0x22),
                           [(filled(0x33), 5, filled(0x44))])
    assert got.hex() == ex["hex"] and len(got) == ex["size"] == 140
    hashed = b"TransactionData::" + got
    assert len(hashed) == ex["digest_input_size"] == 157
    assert hashlib.blake2b(hashed, digest_size=32).hexdigest() == ex["digest_blake2b256_hex"]


DIGEST_TYPES = ("ConsensusCommitDigest", "AdditionalConsensusStateDigest", "ModelWeightsUrlCommitment",
                "ModelWeightsCommitment", "DataCommitment")


def one_field_value(written):
    """A value of a fixed-size field type; absent for an optional."""
    if written in DIGEST_TYPES:
        return filled(1)
    return {"ObjectID": filled(1), "VornAddress": filled(1), "u64": 7, "u8": 0, "Version": 7,
            "ObjectRef": sample_ref(1), "optional u64": None}[written]


def kind_value(name, **overrides):
    (v,) = [v for v in TRANSCRIPTION["enumerations"]["TransactionKind"]["variants"] if v["name"] == name]
    if v["shape"] == "one":
        record = v["fields"][0]["type"]
        return (name, {f["name"]: one_field_value(f["type"]) for f in RECORDS[record]["fields"]})
    fields = {f["name"]: one_field_value(f["type"]) for f in v["fields"]}
    fields.update(overrides)
    return (name, fields)


def test_transaction_sizes_with_one_gas_reference():
    sizes = EXAMPLES["transaction_data_sizes_one_gas"]
    size = lambda kind: len(transaction_data(kind, filled(2), [sample_ref(3)]))  # noqa: E731
    assert len(transaction_data(kind_value("ReportChallenge"), filled(2), [])) + 73 == sizes["sizes"]["ReportChallenge"]
    assert sizes["base"] == 108
    for name in sizes["sizes"]["one_32_byte_field_kinds"]:
        assert size(kind_value(name)) == 140, name
    for name in ("DeactivateModel", "ReportModel", "ClaimRewards", "ReportChallenge", "SetModelCommissionRate",
                 "WithdrawStake", "InitiateChallenge", "CommitModel"):
        assert size(kind_value(name)) == sizes["sizes"][name], name
    assert size(kind_value("TransferCoin", amount=None)) == sizes["sizes"]["TransferCoin_without_amount"]
    assert size(kind_value("TransferCoin", amount=5)) == sizes["sizes"]["TransferCoin_with_amount"]
    # No gas at all: the count byte 00 closes the transaction.
    assert transaction_data(kind_value("DeactivateModel"), filled(2), []).endswith(filled(2) + b"\x00")


@pytest.mark.parametrize("record", sorted(r for r in RECORDS if isinstance(RECORDS[r].get("bcs_size"), int)))
def test_fixed_record_sizes(record):
    if record == "ObjectRef":
        written = enc("ObjectRef", (filled(1), 2, filled(3)))
    elif record == "Intent":
        written = enc_record("Intent", {"scope": 0, "version": 0, "app_id": 1})
    else:
        written = enc_record(record, {f["name"]: one_field_value(f["type"]) for f in RECORDS[record]["fields"]})
    assert len(written) == RECORDS[record]["bcs_size"]


def test_argument_record_examples():
    prologue = {"epoch": 1, "round": 2, "sub_dag_index": None, "commit_timestamp_ms": 3,
                "consensus_commit_digest": filled(4), "additional_state_digest": filled(5)}
    without = enc_record("ConsensusCommitPrologueV1", prologue)
    assert len(without) == EXAMPLES["consensus_commit_prologue"]["size"] and without[16:17].hex() == "00"
    with_index = enc_record("ConsensusCommitPrologueV1", dict(prologue, sub_dag_index=6))
    assert len(with_index) == EXAMPLES["consensus_commit_prologue"]["size_with_index"]
    assert with_index[16:25] == b"\x01" + le64(6)
    change = enc_record("ChangeEpoch", {"epoch": 1, "epoch_start_timestamp_ms": 2, "protocol_version": 3, "fees": 4,
                                        "epoch_randomness": b""})
    assert len(change) == EXAMPLES["change_epoch_empty_randomness"]["size"] and change[-1:].hex() == "00"
    names = [f["name"] for f in RECORDS["UpdateValidatorMetadataArgs"]["fields"]]
    none = dict.fromkeys(names)
    assert enc_record("UpdateValidatorMetadataArgs", none).hex() == EXAMPLES["update_validator_metadata_none"]["hex"]
    only_pop = enc_record("UpdateValidatorMetadataArgs", dict(none, next_epoch_proof_of_possession=b"\xab\xcd"))
    assert only_pop.hex() == "00" * 7 + "01" + "02" + "abcd"
    empty = dict.fromkeys([f["name"] for f in RECORDS["AddValidatorArgs"]["fields"]], b"")
    assert enc_record("AddValidatorArgs", empty).hex() == EXAMPLES["add_validator_all_empty"]["hex"]
    challenge = enc_record("InitiateChallengeArgs", {"target_id": filled(1), "bond_coin": sample_ref(9)})
    assert challenge[-73:] == enc("ObjectRef", sample_ref(9))


def test_object_example():
    ex = EXAMPLES["object_coin_immutable"]
    contents = bytes(range(40))
    obj = {"data": {"object_type": ("Coin", None), "version": 1, "contents": contents},
           "owner": ("Immutable", None), "previous_transaction": filled(0)}
    want = b"\x01" + le64(1) + b"\x28" + contents + b"\x02" + b"\x20" + filled(0)
    assert ex["pieces"][:3] == ["01", "0100000000000000", "28"]
    assert enc("Object", obj) == want and len(want) == ex["size"] == 84
    assert len(enc("ObjectRef", sample_ref(1))) == EXAMPLES["object_ref"]["size"] == 73


def test_tensor_examples():
    assert enc("VornTensor", ([0.5], [1])).hex() == EXAMPLES["tensor_scalar_0_5"]["hex"]
    assert len(bytes.fromhex(EXAMPLES["tensor_scalar_0_5"]["hex"])) == 15
    assert enc("VornTensor", ([], [0])).hex() == EXAMPLES["tensor_empty_shape_0"]["hex"]


@pytest.mark.parametrize("url", ["https://a.example/", "https://weights.example/m/1.bin", "http://x/" + "p" * 100])
def test_manifest_sizes(url):
    metadata = ("V1", {"checksum": filled(7), "size": 2 ** 64 - 1})
    manifest = ("V1", {"url": url, "metadata": metadata})
    weights = enc("ModelWeightsManifest", {"manifest": manifest, "decryption_key": filled(8)})
    assert len(weights) == len(url) + 88
    assert len(enc("SubmissionManifest", {"manifest": manifest})) == len(url) + 55
    checksum = enc("Checksum", filled(7))
    assert len(checksum) == EXAMPLES["checksum"]["size"] == 44 and checksum[0] == 0x2B
    assert weights.endswith(checksum + struct.pack("<Q", 2 ** 64 - 1) + b"\x20" + filled(8))


def test_envelope_and_signature_examples():
    tx = ("V1", {"kind": kind_value("DeactivateModel"), "sender": filled(2), "gas_payment": [sample_ref(3)]})
    signature = b"\x00" + filled(0x5E, 64) + filled(0x9B)
    assert len(signature) == EXAMPLES["signature"]["size"] == 97
    signed = {"intent_message": {"intent": {"scope": 0, "version": 0, "app_id": 1}, "value": tx},
              "tx_signatures": [signature]}
    ex = EXAMPLES["envelope_one_signature"]
    one = enc_record("SenderSignedData", signed)
    assert one.hex().startswith(ex["leading_hex"])
    assert one.endswith(b"\x01\x61" + signature)
    assert enc_record("Intent", {"scope": 0, "version": 0, "app_id": 1}).hex() == EXAMPLES["intent_transaction"]["hex"]
    none = enc_record("SenderSignedData", dict(signed, tx_signatures=[]))
    assert none.endswith(b"\x00") and len(none) == len(one) - 98
    entry = enc("(PublicKey, u8)", (("Ed25519", filled(1)), 3))
    assert len(entry) == EXAMPLES["multisig_pk_entry"]["size"] == 34 and entry[0] == 0 and entry[-1] == 3
