"""Cross-decoding between the C++ codec and Python's pure protobuf runtime.

Requests built by the C++ request constructors are decoded here; replies
written here (defaults present and absent, packed and unpacked numbers,
repeated map keys, unknown fields, undeclared enum numbers) are decoded by the
C++ decoder through tests/cpp/rpc/rpc_wire_tool.
"""
import struct

import pytest

from vorn_testkit import rpc_build
from vorn_testkit.encodings import varint

rpc_build.require_pure_python_protobuf()
rpc_build.import_generated()

from google.protobuf import any_pb2  # noqa: E402
from google.rpc import error_details_pb2, status_pb2  # noqa: E402
from vorn.rpc import (  # noqa: E402
    checkpoint_pb2,
    effects_pb2,
    ledger_service_pb2 as ledger,
    object_pb2,
    state_service_pb2 as state,
    subscription_service_pb2 as subscription,
    transaction_execution_service_pb2 as execution,
)


# Hand-made wire pieces, for encodings the Python encoder never writes.
def vf(field, value):
    return varint(field << 3) + varint(value)


def lf(field, body):
    return varint(field << 3 | 2) + varint(len(body)) + body


def f32(field, value):
    return varint(field << 3 | 5) + struct.pack("<f", value)


# --- requests written by C++ -------------------------------------------------

OBJECT_PATHS = ["object_id", "version", "digest", "object_type", "owner", "contents",
                "previous_transaction"]
DIGEST = "4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi"


@pytest.fixture(scope="module")
def cpp_requests():
    out = rpc_build.run_tool("requests")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.decode().splitlines()
    return {name: bytes.fromhex(data) for name, data in (line.split(" ") for line in lines)}


def parse(cls, data):
    message = cls.FromString(data)
    # An independent encoder writes the same bytes: tag order, presence, packing.
    assert message.SerializeToString() == data
    return message


def test_object_and_transaction_requests(cpp_requests):
    r = parse(ledger.GetObjectRequest, cpp_requests["get_object"])
    assert r.object_id == "0x" + bytes(i * 9 % 256 for i in range(32)).hex()
    assert r.HasField("version") and r.version == 0
    assert list(r.read_mask.paths) == OBJECT_PATHS

    r = parse(ledger.GetObjectRequest, cpp_requests["get_object_latest"])
    assert r.object_id == "0x" + "0" * 64
    assert not r.HasField("version") and not r.HasField("read_mask")

    r = parse(ledger.GetTransactionRequest, cpp_requests["get_transaction"])
    assert r.digest == DIGEST
    assert list(r.read_mask.paths) == ["digest", "effects", "checkpoint", "timestamp",
                                       "balance_changes"]


def test_checkpoint_epoch_and_balance_requests(cpp_requests):
    r = parse(ledger.GetCheckpointRequest, cpp_requests["get_checkpoint_latest"])
    assert r.WhichOneof("checkpoint_id") is None
    assert list(r.read_mask.paths) == ["summary", "signature"]
    r = parse(ledger.GetCheckpointRequest, cpp_requests["get_checkpoint_by_number"])
    assert r.WhichOneof("checkpoint_id") == "sequence_number" and r.sequence_number == 0

    data = cpp_requests["get_epoch_current"]
    assert data == b"\x12\x15\x0a\x0csystem_state\x0a\x05epoch"
    r = parse(ledger.GetEpochRequest, data)
    assert not r.HasField("epoch")
    r = parse(ledger.GetEpochRequest, cpp_requests["get_epoch_zero"])
    assert r.HasField("epoch") and r.epoch == 0
    assert list(r.read_mask.paths) == ["epoch", "protocol_config.protocol_version"]

    r = parse(state.GetBalanceRequest, cpp_requests["get_balance"])
    assert r.owner == "f" * 64


def test_listing_requests(cpp_requests):
    first = parse(state.ListOwnedObjectsRequest, cpp_requests["list_owned_first"])
    assert (first.owner, first.page_size, first.object_type) == ("f" * 64, 100, "Coin")
    assert not first.HasField("page_token")
    assert list(first.read_mask.paths) == OBJECT_PATHS
    following = parse(state.ListOwnedObjectsRequest, cpp_requests["list_owned_next"])
    assert following.page_token == b"\x00\xff"
    empty = parse(state.ListOwnedObjectsRequest, cpp_requests["list_owned_empty_token"])
    assert empty.HasField("page_token") and empty.page_token == b""

    targets = parse(state.ListTargetsRequest, cpp_requests["list_targets"])
    assert (targets.status, targets.epoch, targets.page_size) == ("open", 3, 10)
    assert not targets.HasField("page_token")
    assert ",".join(targets.read_mask.paths) == (
        "id,status,generation_epoch,reward_pool,embedding,model_ids,distance_threshold,"
        "submitter,winning_model_id,bond_amount")

    challenge = parse(state.GetChallengeRequest, cpp_requests["get_challenge"])
    assert challenge.challenge_id == "0x" + "c" * 64 and not challenge.HasField("read_mask")
    challenges = parse(state.ListChallengesRequest, cpp_requests["list_challenges"])
    assert challenges.HasField("status") and challenges.status == ""
    assert challenges.HasField("epoch") and challenges.epoch == 0
    assert challenges.page_size == 4294967295
    assert not challenges.HasField("page_token") and not challenges.HasField("read_mask")

    subscribe = parse(subscription.SubscribeCheckpointsRequest,
                      cpp_requests["subscribe_checkpoints"])
    assert list(subscribe.read_mask.paths) == ["transactions.digest", "sequence_number"]


def test_execution_requests(cpp_requests):
    r = parse(execution.ExecuteTransactionRequest, cpp_requests["execute_transaction"])
    assert r.transaction.digest == DIGEST
    pay = r.transaction.kind.pay_coins
    assert r.transaction.kind.WhichOneof("kind") == "pay_coins"
    assert list(pay.amounts) == [1, 300]
    assert list(pay.recipients) == ["b" * 64, "c" * 64]
    assert pay.coins[0].HasField("version") and pay.coins[0].version == 0
    assert r.transaction.gas_payment[0] == pay.coins[0]
    assert [s.scheme for s in r.signatures] == [0, 2]
    assert r.signatures[0].WhichOneof("signature") == "simple"
    assert r.signatures[0].simple.public_key == b"\x06" * 32
    multisig = r.signatures[1].multisig
    assert multisig.HasField("bitmap") and multisig.bitmap == 0
    member = multisig.committee.members[0]
    assert member.public_key.HasField("public_key") and member.public_key.public_key == b""
    assert list(r.read_mask.paths) == ["effects", "balance_changes", "objects"]

    r = parse(execution.SimulateTransactionRequest, cpp_requests["simulate_transaction"])
    submit = r.transaction.kind.submit_data
    assert list(submit.embedding) == [1.0, -0.5]
    assert submit.HasField("distance_score") and submit.distance_score == 0.0
    assert submit.HasField("bond_coin") and not submit.bond_coin.HasField("version")
    metadata = submit.data_manifest.manifest.version.metadata.version
    assert metadata.HasField("size") and metadata.size == 0
    assert not r.HasField("mode")
    assert list(r.read_mask.paths) == ["transaction.effects", "transaction.balance_changes",
                                       "transaction.objects"]
    assert parse(execution.SimulateTransactionRequest,
                 cpp_requests["simulate_transaction_mode"]).mode == -1


# --- replies written by Python -------------------------------------------------

def cpp_decode(cls, data):
    """Decodes with the C++ decoder; returns the re-encoded result read back here."""
    out = rpc_build.run_tool("decode", cls.DESCRIPTOR.full_name, data=data)
    assert out.returncode == 0, out.stdout.decode(errors="replace") + out.stderr.decode()
    return cls.FromString(out.stdout)


def assert_same_decoding(cls, data):
    expected = cls.FromString(data)
    got = cpp_decode(cls, data)
    expected.DiscardUnknownFields()
    got.DiscardUnknownFields()
    assert got == expected
    return got


def epoch_reply():
    reply = ledger.GetEpochResponse()
    epoch = reply.epoch
    epoch.epoch = 0
    epoch.start.seconds = 1_700_000_000
    epoch.start.nanos = 123_000_000
    member = epoch.committee.members.add(authority_key=b"\x01" * 96, weight=0)
    member.network_metadata.hostname = ""
    config = epoch.protocol_config
    config.protocol_version = 1
    config.feature_flags["off"] = False
    config.feature_flags["on"] = True
    config.attributes["model_architecture_version"] = "1"
    system = epoch.system_state
    system.safe_mode = False
    system.parameters.target_initial_distance_threshold = 0.25
    system.parameters.max_submission_data_size = 2**64 - 1
    validators = system.validators
    v = validators.validators.add(vorn_address="a" * 64, net_address="/ip4/127.0.0.1/tcp/1")
    v.staking_pool.exchange_rates[7].vorn_amount = 70
    v.staking_pool.exchange_rates[3].pool_token_amount = 0
    validators.pending_removals.extend([0, 4294967295])
    validators.staking_pool_mappings["0x1"] = "a" * 64
    validators.inactive_validators["0x2"].voting_power = 0
    validators.at_risk_validators["b" * 64] = 0
    system.validator_report_records["a" * 64].reporters.extend(["b" * 64, "c" * 64])
    registry = system.model_registry
    model = registry.active_models["0xabc"]
    model.embedding.extend([0.5, -1.0, 3.0])
    model.weights_manifest.manifest.version.url = "https://example.org/w"
    model.weights_manifest.decryption_key = b""
    model.pending_update.commit_epoch = 0
    registry.pending_models["0xdef"].owner = ""
    system.target_state.distance_threshold = 0.0
    return reply


def transaction_reply():
    reply = ledger.GetTransactionResponse()
    t = reply.transaction
    t.digest = "d"
    t.checkpoint = 0
    t.timestamp.seconds = 0
    t.transaction.kind.transfer_coin.amount = 0
    t.transaction.kind.transfer_coin.coin.object_id = "1" * 64
    t.signatures.add(scheme=1).simple.signature = b""
    t.balance_changes.add(address="a" * 64, amount="-1")
    effects = t.effects
    effects.status.success = False
    effects.status.error.kind = 57          # undeclared: stays 57
    effects.status.error.reason = "why"
    effects.gas_object_index = 0
    effects.dependencies.extend(["x", ""])
    changed = effects.changed_objects.add(object_id="1" * 64, input_state=2, output_state=9)
    changed.input_owner.kind = 7            # undeclared
    changed.output_owner.kind = 1
    changed.output_owner.address = "b" * 64
    changed.id_operation = -5               # negative, ten-byte varint
    effects.unchanged_shared_objects.add(kind=4, version=0)
    t.objects.objects.add(object_id="2" * 64, contents=b"", version=0)
    return reply


def checkpoint_reply():
    reply = ledger.GetCheckpointResponse()
    c = reply.checkpoint
    c.sequence_number = 0
    summary = c.summary
    summary.previous_digest = ""
    summary.epoch_rolling_transaction_fees.total_fee = 0
    summary.commitments.add(kind=1, digest="x")
    summary.end_of_epoch_data.next_epoch_protocol_version = 2
    summary.end_of_epoch_data.next_epoch_validator_committee.epoch = 1
    summary.end_of_epoch_data.epoch_commitments.add(kind=3)
    c.signature.bitmap.extend([0, 2, 5])
    c.signature.signature = b"\x00" * 48
    c.contents.version = 0
    c.contents.transactions.add(transaction="t", effects="e").signatures.add(scheme=0)
    c.transactions.add(digest="t")
    return reply


def status_reply():
    info = error_details_pb2.ErrorInfo(reason="R", domain="vorn", metadata={"b": "2", "a": "1"})
    bad = error_details_pb2.BadRequest()
    violation = bad.field_violations.add(field="digest", description="", reason="FIELD_MISSING")
    violation.localized_message.locale = "en"
    retry = error_details_pb2.RetryInfo()
    retry.retry_delay.seconds = 1
    status = status_pb2.Status(code=5, message="not found")
    for url, detail in [("/google.rpc.ErrorInfo", info), ("/google.rpc.BadRequest", bad),
                        ("type.googleapis.com/google.rpc.RetryInfo", retry)]:
        status.details.add(type_url=url, value=detail.SerializeToString())
    return status


@pytest.mark.parametrize("reply", [
    ledger.GetServiceInfoResponse(),
    ledger.GetServiceInfoResponse(chain_id="", epoch=0, server="node"),
    state.GetBalanceResponse(),
    state.GetBalanceResponse(balance=0),
    state.ListOwnedObjectsResponse(next_page_token=b""),
    ledger.GetObjectResponse(object=object_pb2.Object(
        object_id="3" * 64, version=2**64 - 1, owner=object_pb2.Owner(kind=2, version=0))),
    epoch_reply(),
    transaction_reply(),
    checkpoint_reply(),
    status_reply(),
], ids=lambda m: m.DESCRIPTOR.name)
def test_python_replies_decode_alike_in_cpp(reply):
    got = assert_same_decoding(type(reply), reply.SerializeToString())
    for field in reply.DESCRIPTOR.fields:
        if field.has_presence:
            assert got.HasField(field.name) == reply.HasField(field.name), field.name


def test_presence_and_open_enums_survive():
    balance = cpp_decode(state.GetBalanceResponse, b"\x08\x00")
    assert balance.HasField("balance") and balance.balance == 0
    assert not cpp_decode(state.GetBalanceResponse, b"").HasField("balance")

    t = cpp_decode(ledger.GetTransactionResponse, transaction_reply().SerializeToString())
    effects = t.transaction.effects
    assert effects.status.HasField("success") and not effects.status.success
    assert effects.status.error.kind == 57
    assert effects.changed_objects[0].input_owner.kind == 7
    assert effects.changed_objects[0].id_operation == -5
    assert effects.status.error.WhichOneof("error_details") == "reason"


def test_unpacked_and_mixed_repeated_numbers():
    # Checkpoint.signature.bitmap: one varint per key, then a packed block.
    signature = vf(3, 0) + vf(3, 2) + lf(3, varint(5) + varint(300))
    got = assert_same_decoding(ledger.GetCheckpointResponse, lf(1, lf(4, signature)))
    assert list(got.checkpoint.signature.bitmap) == [0, 2, 5, 300]

    target = f32(2, 1.0) + lf(2, struct.pack("<ff", -2.0, 0.5)) + f32(2, 0.0)
    got = assert_same_decoding(state.ListTargetsResponse, lf(1, target))
    assert list(got.targets[0].embedding) == [1.0, -2.0, 0.5, 0.0]

    pay = vf(2, 1) + vf(2, 300)
    kind = lf(11, pay)
    got = assert_same_decoding(ledger.GetTransactionResponse, lf(1, lf(2, lf(2, kind))))
    assert list(got.transaction.transaction.kind.pay_coins.amounts) == [1, 300]


def test_repeated_map_keys_and_merges():
    first = ledger.GetEpochResponse()
    first.epoch.system_state.model_registry.active_models["m"].architecture_version = 1
    first.epoch.system_state.validators.validators.add(vorn_address="a")
    first.epoch.protocol_config.attributes["k"] = "old"
    second = ledger.GetEpochResponse()
    second.epoch.system_state.model_registry.active_models["m"].commit_epoch = 9
    second.epoch.protocol_config.attributes["k"] = "new"
    second.epoch.system_state.validators.validators.add(vorn_address="b")
    got = assert_same_decoding(ledger.GetEpochResponse,
                               first.SerializeToString() + second.SerializeToString())
    model = got.epoch.system_state.model_registry.active_models["m"]
    assert not model.HasField("architecture_version") and model.commit_epoch == 9
    assert got.epoch.protocol_config.attributes["k"] == "new"
    assert [v.vorn_address for v in got.epoch.system_state.validators.validators] == ["a", "b"]

    # A map entry without key or value: the defaults.
    config = lf(8, lf(2, vf(2, 1)) + lf(3, lf(1, b"k")))
    got = assert_same_decoding(ledger.GetEpochResponse, lf(1, config))
    assert dict(got.epoch.protocol_config.feature_flags) == {"": True}
    assert dict(got.epoch.protocol_config.attributes) == {"k": ""}

    # Another oneof member replaces the first.
    kinds = lf(2, lf(10, vf(2, 5))) + lf(2, lf(28, lf(1, b"t")))
    got = assert_same_decoding(ledger.GetTransactionResponse, lf(1, lf(2, kinds)))
    assert got.transaction.transaction.kind.WhichOneof("kind") == "report_submission"


def test_unknown_fields_are_skipped():
    obj = object_pb2.Object(object_id="1" * 64).SerializeToString()
    unknown = vf(100, 1) + lf(101, b"\xff\xfe") + f32(102, 1.0) + varint(103 << 3 | 1) + b"\0" * 8
    data = lf(1, obj + unknown) + unknown + lf(27, b"")
    got = assert_same_decoding(ledger.GetObjectResponse, data)
    assert got.object.object_id == "1" * 64
    kind_27 = assert_same_decoding(ledger.GetTransactionResponse, lf(1, lf(2, lf(2, lf(27, b"")))))
    assert kind_27.transaction.transaction.kind.WhichOneof("kind") is None


@pytest.mark.parametrize("cls,data,where", [
    (ledger.GetObjectResponse, lf(1, lf(2, b"\x01")),
     "at Object.version in GetObjectResponse.object"),
    (ledger.GetTransactionResponse, lf(1, lf(4, lf(1, lf(2, lf(1, b"\xff"))))),
     "at ExecutionError.description in ExecutionStatus.error in TransactionEffects.status"
     " in ExecutedTransaction.effects in GetTransactionResponse.transaction"),
    (ledger.GetTransactionResponse, lf(1, lf(4, lf(1, lf(2, vf(4, 1))))),
     "at ExecutionError.error_details in ExecutionStatus.error"),
    (ledger.GetEpochResponse, lf(1, lf(3, lf(5, lf(2, vf(5, 1))))),
     "at Validator.net_address in ValidatorSet.validators in SystemState.validators"
     " in Epoch.system_state in GetEpochResponse.epoch"),
    (state.ListTargetsResponse, lf(1, vf(4, 1)), "at Target.distance_threshold"),
    (status_pb2.Status, lf(3, lf(2, b"") + lf(1, b"\xc0\x80")), "at Any.type_url in Status.details"),
])
def test_malformed_replies_fail_in_cpp_with_their_path(cls, data, where):
    out = rpc_build.run_tool("decode", cls.DESCRIPTOR.full_name, data=data)
    assert out.returncode == 1
    text = out.stdout.decode()
    assert text.startswith("protobuf decode error: ") and where in text, text
    assert out.stderr == b""
