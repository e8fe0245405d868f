"""Core records to wire messages, checked outside the project's code.

The C++ conversions write the sample value of every transaction kind (the
values of tests/cpp/types/sample_kinds.h, which bcs_writer.py restates
in Python), presence cases, both signature forms and timestamps. The pure
Python protobuf runtime decodes them, and each is compared with a message
built here from the rules for each field: ids standing alone with "0x",
addresses and ids inside references as bare hex, digests in Base58, raw bytes
for commitments, keys and checksums, absent optional values absent.
"""
import hashlib
import struct

import pytest

from vorn_testkit import bcs_writer as bcs
from vorn_testkit import convert_build
from vorn_testkit import rpc_build
from vorn_testkit.encodings import base58

rpc_build.require_pure_python_protobuf()
rpc_build.import_generated()

from google.protobuf import timestamp_pb2  # noqa: E402
from vorn.rpc import manifest_pb2, object_pb2, signature_pb2, transaction_pb2 as tx  # noqa: E402

SENDER = bcs.filled(0xEE)
GAS = [bcs.sample_ref(0xF0, 77)]


@pytest.fixture(scope="module")
def converted():
    result = convert_build.run_convert_tool("core-to-wire")
    assert result.returncode == 0, result.stderr.decode()
    lines = {}
    for line in result.stdout.decode().splitlines():
        name, hex_bytes = line.split(" ")
        lines[name] = bytes.fromhex(hex_bytes)
    return lines


def id_text(b):
    return "0x" + b.hex()


def digest_text(b):
    return base58(b)


def reference(ref):
    object_id, version, digest = ref
    return object_pb2.ObjectReference(object_id=object_id.hex(), version=version, digest=digest_text(digest))


def timestamp(ms):
    return timestamp_pb2.Timestamp(seconds=ms // 1000, nanos=(ms % 1000) * 1_000_000)


def floats(tensor):
    values, _shape = tensor
    return [struct.unpack("<f", struct.pack("<f", v))[0] for v in values]


def manifest(value):
    variant, v1 = value
    assert variant == "V1"
    _, metadata = v1["metadata"]
    return manifest_pb2.Manifest(version=manifest_pb2.ManifestV1(
        url=v1["url"], metadata=manifest_pb2.Metadata(version=manifest_pb2.MetadataV1(
            checksum=metadata["checksum"], size=metadata["size"]))))


def wire_object(value):
    encoded = bcs.enc("Object", value)
    data = value["data"]
    owner_variant, owner_payload = value["owner"]
    if owner_variant == "AddressOwner":
        owner = object_pb2.Owner(kind=object_pb2.OWNER_KIND_ADDRESS, address=owner_payload.hex())
    elif owner_variant == "Shared":
        owner = object_pb2.Owner(kind=object_pb2.OWNER_KIND_SHARED, version=owner_payload["initial_shared_version"])
    else:
        owner = object_pb2.Owner(kind=object_pb2.OWNER_KIND_IMMUTABLE)
    return object_pb2.Object(
        digest=digest_text(hashlib.blake2b(b"Object::" + encoded, digest_size=32).digest()),
        object_id=data["contents"][:32].hex(), version=data["version"], owner=owner,
        previous_transaction=digest_text(value["previous_transaction"]),
        object_type=data["object_type"][0], contents=data["contents"][32:])


def reveal(p, message):
    return message(model_id=id_text(p["model_id"]), weights_manifest=manifest_pb2.ModelWeightsManifest(
        manifest=manifest(p["weights_manifest"]["manifest"]),
        decryption_key=p["weights_manifest"]["decryption_key"]), embedding=floats(p["embedding"]))


def optional(**fields):
    return {k: v for k, v in fields.items() if v is not None}


def expected_kind(name, p):
    """The wire TransactionKind of one core kind, field by field."""
    k = tx.TransactionKind
    if name == "GenesisTransaction":
        return k(genesis_transaction=tx.GenesisTransaction(objects=[wire_object(o) for o in p["objects"]]))
    if name == "ConsensusCommitPrologueV1":  # sub_dag_index and the digests are never written
        return k(consensus_commit_prologue=tx.ConsensusCommitPrologue(
            epoch=p["epoch"], round=p["round"], commit_timestamp=timestamp(p["commit_timestamp_ms"])))
    if name == "ChangeEpoch":
        return k(change_epoch=tx.ChangeEpoch(
            epoch=p["epoch"], epoch_start_timestamp=timestamp(p["epoch_start_timestamp_ms"]),
            protocol_version=p["protocol_version"], fees=p["fees"], epoch_randomness=p["epoch_randomness"]))
    if name == "AddValidator":  # paired by name, whatever the core order
        return k(add_validator=tx.AddValidator(**p))
    if name == "RemoveValidator":
        return k(remove_validator=tx.RemoveValidator(pubkey_bytes=p["pubkey_bytes"]))
    if name in ("ReportValidator", "UndoReportValidator"):
        field = "report_validator" if name == "ReportValidator" else "undo_report_validator"
        return k(**{field: getattr(tx, name)(reportee=p["reportee"].hex())})
    if name == "UpdateValidatorMetadata":
        return k(update_validator_metadata=tx.UpdateValidatorMetadata(**optional(**p)))
    if name == "SetCommissionRate":
        return k(set_commission_rate=tx.SetCommissionRate(new_rate=p["new_rate"]))
    if name == "TransferCoin":
        return k(transfer_coin=tx.TransferCoin(coin=reference(p["coin"]), recipient=p["recipient"].hex(),
                                               **optional(amount=p["amount"])))
    if name == "PayCoins":
        return k(pay_coins=tx.PayCoins(coins=[reference(c) for c in p["coins"]], amounts=p["amounts"] or [],
                                       recipients=[r.hex() for r in p["recipients"]]))
    if name == "TransferObjects":
        return k(transfer_objects=tx.TransferObjects(objects=[reference(o) for o in p["objects"]],
                                                     recipient=p["recipient"].hex()))
    if name == "AddStake":
        return k(add_stake=tx.AddStake(address=p["address"].hex(), coin_ref=reference(p["coin_ref"]),
                                       **optional(amount=p["amount"])))
    if name == "WithdrawStake":
        return k(withdraw_stake=tx.WithdrawStake(staked_vorn=reference(p["staked_vorn"])))
    if name == "CommitModel":
        return k(commit_model=tx.CommitModel(
            model_id=id_text(p["model_id"]), weights_url_commitment=p["weights_url_commitment"],
            weights_commitment=p["weights_commitment"], architecture_version=p["architecture_version"],
            stake_amount=p["stake_amount"], commission_rate=p["commission_rate"],
            staking_pool_id=id_text(p["staking_pool_id"])))
    if name == "RevealModel":
        return k(reveal_model=reveal(p, tx.RevealModel))
    if name == "CommitModelUpdate":
        return k(commit_model_update=tx.CommitModelUpdate(
            model_id=id_text(p["model_id"]), weights_url_commitment=p["weights_url_commitment"],
            weights_commitment=p["weights_commitment"]))
    if name == "RevealModelUpdate":
        return k(reveal_model_update=reveal(p, tx.RevealModelUpdate))
    if name == "AddStakeToModel":
        return k(add_stake_to_model=tx.AddStakeToModel(model_id=id_text(p["model_id"]),
                                                       coin_ref=reference(p["coin_ref"]),
                                                       **optional(amount=p["amount"])))
    if name == "SetModelCommissionRate":
        return k(set_model_commission_rate=tx.SetModelCommissionRate(model_id=id_text(p["model_id"]),
                                                                     new_rate=p["new_rate"]))
    if name in ("DeactivateModel", "ReportModel", "UndoReportModel"):
        field = {"DeactivateModel": "deactivate_model", "ReportModel": "report_model",
                 "UndoReportModel": "undo_report_model"}[name]
        return k(**{field: getattr(tx, name)(model_id=id_text(p["model_id"]))})
    if name == "SubmitData":
        (score,) = floats(p["distance_score"])
        return k(submit_data=tx.SubmitData(
            target_id=id_text(p["target_id"]), data_commitment=p["data_commitment"],
            data_manifest=tx.SubmissionManifest(manifest=manifest(p["data_manifest"]["manifest"])),
            model_id=id_text(p["model_id"]), embedding=floats(p["embedding"]), distance_score=score,
            bond_coin=reference(p["bond_coin"])))
    if name == "ClaimRewards":
        return k(claim_rewards=tx.ClaimRewards(target_id=id_text(p["target_id"])))
    if name == "ReportSubmission":
        challenger = p["challenger"].hex() if p["challenger"] is not None else None
        return k(report_submission=tx.ReportSubmission(target_id=id_text(p["target_id"]),
                                                       **optional(challenger=challenger)))
    if name == "UndoReportSubmission":
        return k(undo_report_submission=tx.UndoReportSubmission(target_id=id_text(p["target_id"])))
    if name == "InitiateChallenge":  # always "Fraud", never a model id
        return k(initiate_challenge=tx.InitiateChallenge(target_id=id_text(p["target_id"]), challenge_type="Fraud",
                                                         bond_coin=reference(p["bond_coin"])))
    if name in ("ReportChallenge", "UndoReportChallenge", "ClaimChallengeBond"):
        field = {"ReportChallenge": "report_challenge", "UndoReportChallenge": "undo_report_challenge",
                 "ClaimChallengeBond": "claim_challenge_bond"}[name]
        return k(**{field: getattr(tx, name)(challenge_id=id_text(p["challenge_id"]))})
    raise AssertionError(name)


def expected_transaction(kind):
    data = bcs.transaction_data(kind, SENDER, GAS)
    digest = hashlib.blake2b(b"TransactionData::" + data, digest_size=32).digest()
    return data, tx.Transaction(digest=digest_text(digest), kind=expected_kind(*kind), sender=SENDER.hex(),
                                gas_payment=[reference(r) for r in GAS])


# The oneof tag of each kind in core order: k + 1 up to ClaimRewards, then 28, 29, 26, 30, 31, 32.
ONEOF_TAGS = list(range(1, 26)) + [28, 29, 26, 30, 31, 32]

ADD_VALIDATOR_NAMES = [f["name"] for f in bcs.RECORDS["AddValidatorArgs"]["fields"]]
METADATA_NAMES = [f["name"] for f in bcs.RECORDS["UpdateValidatorMetadataArgs"]["fields"]]

PRESENCE_CASES = {
    "transfer_coin_no_amount": ("TransferCoin", dict(coin=bcs.sample_ref(0x61), amount=None,
                                                     recipient=bcs.filled(0x62))),
    "transfer_coin_zero_amount": ("TransferCoin", dict(coin=bcs.sample_ref(0x61), amount=0,
                                                       recipient=bcs.filled(0x62))),
    "pay_coins_no_amounts": ("PayCoins", dict(coins=[bcs.sample_ref(0x63)], amounts=None,
                                              recipients=[bcs.filled(0x65)])),
    "pay_coins_empty_amounts": ("PayCoins", dict(coins=[bcs.sample_ref(0x63)], amounts=[],
                                                 recipients=[bcs.filled(0x65)])),
    "add_stake_zero": ("AddStake", dict(address=bcs.filled(0x69), coin_ref=bcs.sample_ref(0x6A), amount=0)),
    "add_stake_to_model_no_amount": ("AddStakeToModel", dict(model_id=bcs.filled(0x78),
                                                             coin_ref=bcs.sample_ref(0x79), amount=None)),
    "report_submission_no_challenger": ("ReportSubmission", dict(target_id=bcs.filled(0x86), challenger=None)),
    "prologue_no_sub_dag_index": ("ConsensusCommitPrologueV1", dict(
        epoch=0, round=0, sub_dag_index=None, commit_timestamp_ms=999, consensus_commit_digest=bytes(32),
        additional_state_digest=bytes(32))),
    "update_metadata_p2p_only": ("UpdateValidatorMetadata", {n: (b"\x2f" if n == "next_epoch_p2p_address" else None)
                                                             for n in METADATA_NAMES}),
    "update_metadata_none": ("UpdateValidatorMetadata", {n: None for n in METADATA_NAMES}),
    "add_validator_empty": ("AddValidator", {n: b"" for n in ADD_VALIDATOR_NAMES}),
    "remove_validator_empty": ("RemoveValidator", {"pubkey_bytes": b""}),
    "pay_coins_empty": ("PayCoins", dict(coins=[], amounts=None, recipients=[])),
    "genesis_empty": ("GenesisTransaction", {"objects": []}),
}


def check_transaction(converted, name, kind):
    data, expected = expected_transaction(kind)
    assert converted["bcs/" + name] == data, f"{name}: the C++ sample differs from the Python one"
    got = tx.Transaction.FromString(converted[name])
    assert got == expected, f"{name}:\n{got}\n!=\n{expected}"
    for field in ("digest", "kind", "sender"):
        assert got.HasField(field)
    return got


@pytest.mark.parametrize("index", range(31))
def test_every_kind(converted, index):
    kind = bcs.sample_kinds()[index]
    got = check_transaction(converted, f"kind/{index}", kind)
    (oneof_field,) = [f for f, _ in got.kind.ListFields()]
    assert oneof_field.number == ONEOF_TAGS[index]
    assert got.kind.WhichOneof("kind") == oneof_field.name
    assert 27 not in ONEOF_TAGS


@pytest.mark.parametrize("name", sorted(PRESENCE_CASES))
def test_presence_cases(converted, name):
    got = check_transaction(converted, name, PRESENCE_CASES[name])
    kind = getattr(got.kind, got.kind.WhichOneof("kind"))
    if name in ("transfer_coin_no_amount", "add_stake_to_model_no_amount"):
        assert not kind.HasField("amount")
    if name in ("transfer_coin_zero_amount", "add_stake_zero"):
        assert kind.HasField("amount") and kind.amount == 0
    if name.startswith("pay_coins"):
        assert list(kind.amounts) == []
    if name == "report_submission_no_challenger":
        assert not kind.HasField("challenger")
    if name == "prologue_no_sub_dag_index":
        assert kind.HasField("epoch") and kind.HasField("round")
        assert not kind.HasField("sub_dag_index") and not kind.HasField("consensus_commit_digest")
        assert (kind.commit_timestamp.seconds, kind.commit_timestamp.nanos) == (0, 999_000_000)
    if name == "update_metadata_p2p_only":
        assert [f.number for f, _ in kind.ListFields()] == [2]
    if name == "update_metadata_none":
        assert kind.ListFields() == []
    if name == "add_validator_empty":
        assert [f.number for f, _ in kind.ListFields()] == list(range(1, 9))
    if name == "remove_validator_empty":
        assert kind.HasField("pubkey_bytes") and kind.pubkey_bytes == b""


def test_identifier_text_forms(converted):
    got = tx.Transaction.FromString(converted["kind/23"])  # SubmitData
    submit = got.kind.submit_data
    assert submit.target_id == "0x" + "81" * 32 and submit.model_id == "0x" + "83" * 32
    assert submit.bond_coin.object_id == "84" * 32
    assert got.sender == "ee" * 32
    assert submit.data_manifest.manifest.version.metadata.version.checksum == b"\x5c" * 32
    prologue = tx.Transaction.FromString(converted["kind/1"]).kind.consensus_commit_prologue
    assert not prologue.HasField("sub_dag_index")  # although the core value holds 3


def test_simple_signature(converted):
    got = signature_pb2.UserSignature.FromString(converted["signature/simple"])
    raw = bytes(range(97))
    assert got == signature_pb2.UserSignature(scheme=signature_pb2.SIGNATURE_SCHEME_ED25519,
                                              simple=signature_pb2.SimpleSignature(
                                                  scheme=signature_pb2.SIGNATURE_SCHEME_ED25519,
                                                  signature=raw[1:65], public_key=raw[65:97]))
    assert got.HasField("scheme") and got.scheme == 0
    assert got.simple.HasField("scheme")


def test_multisig_signature(converted):
    got = signature_pb2.UserSignature.FromString(converted["signature/multisig"])
    ed = signature_pb2.SIGNATURE_SCHEME_ED25519
    expected = signature_pb2.UserSignature(
        scheme=signature_pb2.SIGNATURE_SCHEME_MULTISIG,
        multisig=signature_pb2.MultisigAggregatedSignature(
            signatures=[signature_pb2.MultisigMemberSignature(scheme=ed, signature=bytes([0x30 + s]) * 64)
                        for s in range(2)],
            bitmap=0x8005,
            committee=signature_pb2.MultisigCommittee(
                members=[signature_pb2.MultisigMember(
                    public_key=signature_pb2.MultisigMemberPublicKey(scheme=ed, public_key=bytes([0x40 + k]) * 32),
                    weight=w) for k, w in enumerate([1, 2, 255])],
                threshold=0xFFFE)))
    assert got == expected
    assert got.scheme == 2 and got.WhichOneof("signature") == "multisig"


@pytest.mark.parametrize("ms", [0, 999, 1000, 1_700_000_000_123, 2 ** 64 - 1])
def test_timestamps(converted, ms):
    got = timestamp_pb2.Timestamp.FromString(converted[f"timestamp/{ms}"])
    assert (got.seconds, got.nanos) == (ms // 1000, (ms % 1000) * 1_000_000)
    assert got == timestamp(ms)
