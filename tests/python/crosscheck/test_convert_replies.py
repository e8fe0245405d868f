"""Replies written by the pure-Python protobuf runtime, converted to core records by C++.

Each reply is built here from the schema alone, encoded by the Python runtime and handed
to tests/cpp/convert/wire_reply_tool, which decodes and converts it and prints the
readable form of the result (a Python literal) or the conversion's error text. Expected
values are worked out here: Base58 and Base64 texts, signed amounts as Python integers,
object digests as Blake2b-256 of the canonical bytes, and the signer bitmap's portable
bytes laid out by hand.
"""
import ast
import base64
import hashlib
import struct
import subprocess

import pytest

from vorn_testkit import bcs_writer as bcs
from vorn_testkit import rpc_build
from vorn_testkit.encodings import base58

rpc_build.require_pure_python_protobuf()
rpc_build.import_generated()

from vorn.rpc import (  # noqa: E402
    checkpoint_pb2, committee_pb2, effects_pb2, manifest_pb2, model_pb2, object_pb2, staking_pb2,
    system_state_pb2, validator_pb2)

TOOL = rpc_build.BUILD / "tests" / "cpp" / "convert" / "wire_reply_tool"

# Standard points: the compressed generators of G2 (a public key) and G1 (a signature),
# and the RFC 8032 test-vector 1 Ed25519 public key.
G2_GENERATOR = bytes.fromhex(
    "93e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e"
    "024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8")
G1_GENERATOR = bytes.fromhex(
    "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb")
ED25519_KEY = bytes.fromhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
INVALID_VALUE = "Invalid value was given to the function"


def run(kind, message):
    assert TOOL.is_file(), f"{TOOL} missing: build first"
    result = subprocess.run([str(TOOL), kind], input=message.SerializeToString(), capture_output=True, timeout=60)
    text = result.stdout.decode().rstrip("\n")
    assert result.returncode in (0, 1), (result.returncode, text, result.stderr.decode())
    return result.returncode == 0, text


def converted(kind, message):
    ok, text = run(kind, message)
    assert ok, text
    return ast.literal_eval(text)


def refused(kind, message):
    ok, text = run(kind, message)
    assert not ok, text
    return text


def hex64(n):
    return f"{n:064x}"


def staking_pool(n):
    pool = staking_pb2.StakingPool(id=f"0x{n:x}", vorn_balance=100 + n, rewards_pool=2, pool_token_balance=90,
                                   pending_stake=3, pending_total_vorn_withdraw=4, pending_pool_token_withdraw=5)
    pool.exchange_rates[10].CopyFrom(staking_pb2.PoolTokenExchangeRate(vorn_amount=10, pool_token_amount=11))
    pool.exchange_rates[9].CopyFrom(staking_pb2.PoolTokenExchangeRate(vorn_amount=9, pool_token_amount=8))
    return pool


def validator(n):
    return validator_pb2.Validator(
        vorn_address=f"0x{n:x}", protocol_pubkey=G2_GENERATOR, network_pubkey=ED25519_KEY,
        worker_pubkey=ED25519_KEY, net_address="/ip4/127.0.0.1/tcp/8080", p2p_address="/ip4/127.0.0.1/udp/8081",
        primary_address="/dns/example.org/udp/8082", proof_of_possession=G1_GENERATOR,
        staking_pool=staking_pool(n), voting_power=10000, commission_rate=200, next_epoch_stake=0,
        next_epoch_commission_rate=0)


def parameters():
    message = system_state_pb2.SystemParameters()
    for field in message.DESCRIPTOR.fields:
        if field.type == field.TYPE_FLOAT:
            setattr(message, field.name, 0.5)
        else:
            setattr(message, field.name, field.number)
    return message


def system_state():
    state = system_state_pb2.SystemState(
        epoch=3, epoch_start_timestamp_ms=1_700_000_000_000, protocol_version=2, parameters=parameters(),
        validators=validator_pb2.ValidatorSet(total_stake=10000, validators=[validator(1)], pending_removals=[3, 1, 3]),
        emission_pool=system_state_pb2.EmissionPool(balance=0, emission_per_epoch=1))
    state.validators.at_risk_validators["0x01"] = 5
    state.validators.at_risk_validators["0x1"] = 7
    state.validator_report_records["0x1"].reporters.extend(["0x2", hex64(2), "0x0c"])
    state.validator_report_records["0x" + hex64(4)].SetInParent()
    state.submission_report_records["zz"].reporters.append("not read")
    return state


def test_system_state_with_defaults():
    state = converted("system-state", system_state())
    assert state["epoch"] == 3 and state["protocol_version"] == 2
    assert state["epoch_start_timestamp_ms"] == 1_700_000_000_000
    assert state["safe_mode"] is False
    assert state["safe_mode_accumulated_fees"] == 0 and state["safe_mode_accumulated_emissions"] == 0
    assert state["model_registry"]["total_model_stake"] == 0
    assert state["model_registry"]["active_models"] == {}
    assert state["parameters"]["epoch_duration_ms"] == 1
    assert state["parameters"]["max_submission_data_size"] == 30
    validators = state["validators"]
    assert validators["pending_removals"] == [3, 1, 3]
    assert validators["at_risk_validators"] == {hex64(1): 7}
    (only,) = validators["validators"]
    text = repr(only)
    assert base64.b64encode(G2_GENERATOR).decode() in text
    assert base64.b64encode(G1_GENERATOR).decode() in text
    assert "/ip4/127.0.0.1/tcp/8080" in text
    assert list(only["staking_pool"]["exchange_rates"]) == [9, 10]
    assert state["validator_report_records"] == {hex64(1): [hex64(2), hex64(12)], hex64(4): []}


def test_system_state_with_registry_and_models():
    wire = system_state()
    wire.safe_mode = True
    wire.target_state.CopyFrom(system_state_pb2.TargetState(
        distance_threshold=0.25, targets_generated_this_epoch=1, hits_this_epoch=2, hits_ema=3, reward_per_target=4))
    registry = wire.model_registry
    registry.total_model_stake = 55
    model = model_pb2.Model(
        owner=hex64(9), architecture_version=1, weights_url_commitment=bytes(32), weights_commitment=b"\x07" * 32,
        commit_epoch=2, staking_pool=staking_pool(5), commission_rate=1, next_epoch_commission_rate=2,
        embedding=[0.5, 1.5, 2.5],
        weights_manifest=manifest_pb2.ModelWeightsManifest(
            decryption_key=b"\x01" * 32,
            manifest=manifest_pb2.Manifest(version=manifest_pb2.ManifestV1(
                url="HTTPS://Example.org/a/../w.bin", metadata=manifest_pb2.Metadata(
                    version=manifest_pb2.MetadataV1(checksum=b"\x02" * 32, size=9))))))
    registry.active_models["0x01"].CopyFrom(model)
    model.owner = hex64(10)
    registry.active_models["0x1"].CopyFrom(model)
    registry.staking_pool_mappings["0x5"] = "0x1"
    state = converted("system-state", wire)
    assert state["safe_mode"] is True
    assert state["model_registry"]["total_model_stake"] == 55
    (model_id, converted_model), = state["model_registry"]["active_models"].items()
    assert model_id == "0x" + hex64(1)
    text = repr(converted_model)
    assert hex64(10) in text and hex64(9) not in text  # "0x1" is later in key order
    assert "https://example.org/w.bin" in text  # held parsed, written as its serialisation
    assert converted_model["embedding"]["shape"] == [3]
    assert converted_model["embedding"]["bytes"] == list(struct.pack("<3f", 0.5, 1.5, 2.5))


@pytest.mark.parametrize("change, error", [
    (lambda s: s.ClearField("parameters"), "Missing parameters"),
    (lambda s: (s.ClearField("epoch"), s.ClearField("parameters")), "Missing epoch"),
    (lambda s: s.parameters.ClearField("target_min_distance_threshold"), "Missing target_min_distance_threshold"),
    (lambda s: setattr(s.validators.validators[0], "network_pubkey", b"\x01" * 31),
     "Invalid network_pubkey: " + INVALID_VALUE),
    (lambda s: setattr(s.validators.validators[0], "protocol_pubkey", G1_GENERATOR),
     "Invalid protocol_pubkey: " + INVALID_VALUE),
    (lambda s: setattr(s.validators.validators[0], "net_address", "/ip4/1.2.3.4/tcp/65536"),
     "Invalid net_address: invalid multiaddr"),
    (lambda s: s.validators.validators[0].staking_pool.exchange_rates[9].ClearField("pool_token_amount"),
     "Missing pool_token_amount"),
    (lambda s: s.validator_report_records["zz"].SetInParent(), "Invalid VornAddress"),
    (lambda s: s.model_registry.active_models["zz"].SetInParent(), "Invalid ModelId/ObjectID"),
    (lambda s: s.model_registry.staking_pool_mappings.__setitem__("0x1", "zz"), "Invalid ModelId"),
    (lambda s: s.target_state.SetInParent(), "Missing distance_threshold"),
])
def test_system_state_errors(change, error):
    wire = system_state()
    wire.model_registry.total_model_stake = 0
    change(wire)
    assert refused("system-state", wire) == error


def checkpoint(end_of_epoch=True):
    summary = checkpoint_pb2.CheckpointSummary(
        digest="not read", epoch=4, sequence_number=10, total_network_transactions=99,
        content_digest=base58(b"\x01" * 32), previous_digest=base58(bytes(32)),
        epoch_rolling_transaction_fees=effects_pb2.TransactionFee(base_fee=1, operation_fee=2, value_fee=3,
                                                                  total_fee=6),
        commitments=[checkpoint_pb2.CheckpointCommitment(
            kind=checkpoint_pb2.CHECKPOINT_COMMITMENT_KIND_ECMH_LIVE_OBJECT_SET, digest=base58(b"\x05" * 32))])
    summary.timestamp.seconds = 1_700_000_000
    summary.timestamp.nanos = 123_456_789
    if end_of_epoch:
        member = committee_pb2.ValidatorCommitteeMember(
            authority_key=G2_GENERATOR, weight=10000, network_metadata=committee_pb2.ValidatorNetworkMetadata(
                consensus_address="/ip4/10.0.0.1/tcp/1", hostname="v1", protocol_key=ED25519_KEY,
                network_key=ED25519_KEY))
        summary.end_of_epoch_data.CopyFrom(checkpoint_pb2.EndOfEpochData(
            next_epoch_validator_committee=committee_pb2.ValidatorCommittee(epoch=5, members=[member]),
            next_epoch_protocol_version=3))
    signature = checkpoint_pb2.ValidatorAggregatedSignature(epoch=4, signature=G1_GENERATOR,
                                                            bitmap=[70000, 3, 1, 3])
    return checkpoint_pb2.Checkpoint(summary=summary, signature=signature)


def portable_bitmap(containers):
    """The portable serialisation without run containers: containers as {key: sorted lows}."""
    header = struct.pack("<II", 12346, len(containers))
    header += b"".join(struct.pack("<HH", key, len(lows) - 1) for key, lows in containers.items())
    offset = len(header) + 4 * len(containers)
    offsets, bodies = b"", b""
    for lows in containers.values():
        assert len(lows) <= 4096
        body = b"".join(struct.pack("<H", low) for low in lows)
        offsets += struct.pack("<I", offset)
        offset += len(body)
        bodies += body
    return header + offsets + bodies


def test_checkpoint_summary_and_signature():
    result = converted("checkpoint", checkpoint())
    data = result["data"]
    assert data["epoch"] == 4 and data["sequence_number"] == 10 and data["network_total_transactions"] == 99
    assert data["content_digest"] == base58(b"\x01" * 32)
    assert data["previous_digest"] == base58(bytes(32))
    assert data["timestamp_ms"] == 1_700_000_000_123
    assert data["epoch_rolling_transaction_fees"] == {"base_fee": 1, "operation_fee": 2, "value_fee": 3,
                                                      "total_fee": 6}
    assert data["version_specific_data"] == []
    assert base58(b"\x05" * 32) in repr(data["checkpoint_commitments"])
    assert data["end_of_epoch_data"]["nextEpochProtocolVersion"] == 3
    signature = result["auth_signature"]
    assert signature["epoch"] == 4
    assert signature["signature"] == base64.b64encode(G1_GENERATOR).decode()
    assert signature["signers_map"] == portable_bitmap({0: [1, 3], 1: [70000 - 65536]})


@pytest.mark.parametrize("change, error", [
    (lambda c: c.summary.ClearField("timestamp"),
     "error converting from protobuf: field: timestamp_ms reason: FIELD_MISSING"),
    (lambda c: setattr(c.summary.timestamp, "seconds", -1),
     "error converting from protobuf: field: seconds reason: FIELD_INVALID description: "
     "out of range integral type conversion attempted"),
    (lambda c: setattr(c.summary.timestamp, "seconds", 2**63 - 1),
     "error converting from protobuf: field: seconds + nanos reason: FIELD_INVALID description: "
     "out of range integral type conversion attempted"),
    (lambda c: setattr(c.summary.commitments[0], "kind", 7),
     "error converting from protobuf: field: kind reason: FIELD_INVALID description: "
     "unknown CheckpointCommitmentKind"),
    (lambda c: c.summary.end_of_epoch_data.next_epoch_validator_committee.ClearField("epoch"),
     "error converting from protobuf: field: next_epoch_validator_committee reason: FIELD_INVALID "
     "description: error converting from protobuf: field: epoch reason: FIELD_MISSING"),
    (lambda c: setattr(c.summary.end_of_epoch_data.next_epoch_validator_committee.members[0].network_metadata,
                       "network_key", b"\x01" * 31),
     "Invalid network key: " + INVALID_VALUE),
    (lambda c: setattr(c.summary.end_of_epoch_data.next_epoch_validator_committee.members[0], "weight", 9999),
     "committee voting powers do not add up to 10000"),
    (lambda c: setattr(c.signature, "signature", G1_GENERATOR[:47]),
     "error converting from protobuf: field: signature reason: FIELD_INVALID description: "
     "could not convert slice to array"),
    (lambda c: setattr(c.signature, "signature", b"\x80" + bytes(46) + b"\x01"),
     "error converting from protobuf: field: signature reason: FIELD_INVALID description: " + INVALID_VALUE),
])
def test_checkpoint_errors(change, error):
    wire = checkpoint()
    change(wire)
    assert refused("checkpoint", wire) == error


def object_value(object_id, version, rest, previous):
    return {"data": {"object_type": ("Target", None), "version": version, "contents": object_id + rest},
            "owner": ("Shared", {"initial_shared_version": 4}), "previous_transaction": previous}


def test_executed_transaction_results():
    i128_min, i128_max = -(2**127), 2**127 - 1
    wire = effects_pb2.ExecutedTransaction(balance_changes=[
        effects_pb2.BalanceChange(address="0x2", amount=str(i128_min)),
        effects_pb2.BalanceChange(address=hex64(1), amount="+" + str(i128_max)),
        effects_pb2.BalanceChange(address="0x3", amount="-0"),
        effects_pb2.BalanceChange(address="0x3", amount="0" * 59 + "5"),
    ])
    previous = b"\x09" * 32
    for object_id, version, rest in [(b"\x09" * 32, 1, b"first"), (b"\x02" * 32, 5, b""),
                                     (b"\x09" * 32, 1, b"second"), (b"\x09" * 32, 0, b"older")]:
        wire.objects.objects.append(object_pb2.Object(
            object_id=object_id.hex(), version=version, digest="not read", object_type="Target",
            owner=object_pb2.Owner(kind=object_pb2.OWNER_KIND_SHARED, version=4), contents=rest,
            previous_transaction=base58(previous)))
    result = converted("executed-transaction", wire)
    assert [c["amount"] for c in result["balance_changes"]] == [i128_min, i128_max, 0, 5]
    assert [c["address"] for c in result["balance_changes"]] == [hex64(2), hex64(1), hex64(3), hex64(3)]
    expected = [(b"\x02" * 32, 5, b""), (b"\x09" * 32, 0, b"older"), (b"\x09" * 32, 1, b"second")]
    assert [(o["id"], o["version"]) for o in result["objects"]] == [("0x" + i.hex(), v) for i, v, _ in expected]
    for got, (object_id, version, rest) in zip(result["objects"], expected):
        canonical = bcs.enc("Object", object_value(object_id, version, rest, previous))
        assert got["digest"] == base58(hashlib.blake2b(b"Object::" + canonical, digest_size=32).digest())


@pytest.mark.parametrize("changes, error", [
    ([effects_pb2.BalanceChange(address="0x1", amount="1"), effects_pb2.BalanceChange(address="0x1")],
     "error converting from protobuf: field: amount reason: FIELD_MISSING"),
    ([effects_pb2.BalanceChange(amount="1")], "error converting from protobuf: field: address reason: FIELD_MISSING"),
    ([effects_pb2.BalanceChange(address="0xq", amount="x")],
     "error converting from protobuf: field: address reason: FIELD_INVALID description: "
     "Unable to parse AccountAddress (must be hex string of length 32)"),
    ([effects_pb2.BalanceChange(address="0x1", amount=str(2**127))],
     "error converting from protobuf: field: amount reason: FIELD_INVALID description: "
     "number too large to fit in target type"),
    ([effects_pb2.BalanceChange(address="0x1", amount=str(-(2**127) - 1))],
     "error converting from protobuf: field: amount reason: FIELD_INVALID description: "
     "number too small to fit in target type"),
    ([effects_pb2.BalanceChange(address="0x1", amount="1_000")],
     "error converting from protobuf: field: amount reason: FIELD_INVALID description: "
     "invalid digit found in string"),
    ([effects_pb2.BalanceChange(address="0x1", amount="")],
     "error converting from protobuf: field: amount reason: FIELD_INVALID description: "
     "cannot parse integer from empty string"),
])
def test_balance_change_errors(changes, error):
    assert refused("executed-transaction", effects_pb2.ExecutedTransaction(balance_changes=changes)) == error


def test_object_set_error_wraps_the_object_error():
    wire = effects_pb2.ExecutedTransaction()
    wire.objects.objects.append(object_pb2.Object(object_id="0x1", version=1))
    assert refused("executed-transaction", wire) == (
        "error converting from protobuf: field: object reason: FIELD_INVALID description: "
        "error converting from protobuf: field: object_type reason: FIELD_MISSING")
