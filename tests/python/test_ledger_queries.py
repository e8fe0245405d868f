"""The ledger queries of VornClient against the fake full node: objects,
balances, owned-object listings, transactions, checkpoints and the two
raw-transaction methods; their results, their errors at the call and through
the awaitable, and cancellation of calls in flight.

Replies are built with the pure-Python protobuf runtime; expected digests are
worked out here with hashlib over canonical bytes written by
bcs_writer.py, and signed submissions are checked by the fake node with
python3-nacl."""
import array
import asyncio
import base64
import ctypes
import threading
import time
import types

import pytest
import uvloop

import vorn_sdk
from vorn_testkit import bcs_writer as bcs
from vorn_testkit import doubles
from vorn_testkit import execution as node_execution  # the fake node's effects
from vorn_testkit.client import ADDRESS, client_of, run
from vorn_testkit.encodings import base58, blake2b256, unbase58
from vorn_testkit.shapes import mapped

pytestmark = pytest.mark.timeout(60)

state_pb = doubles.messages("state_service")
ledger_pb = doubles.messages("ledger_service")
object_pb = doubles.messages("object")
effects_pb = doubles.messages("effects")
checkpoint_pb = doubles.messages("checkpoint")
execution_pb = doubles.messages("transaction_execution_service")

EXECUTION = node_execution.Execution(types.SimpleNamespace(effects_pb2=effects_pb))

OWNER = bytes.fromhex("ab" * 32)
PREVIOUS = b"\x07" * 32
UNKNOWN_TYPE = "Unknown object type '{}'. Valid types: coin, staked_vorn, target, challenge, system_state"
# The status text of a node's answer, up to its details.
NOT_FOUND_PREFIX = 'status: NotFound, message: "{}"'


def query(node, coroutine_function, *args, **kwargs):
    """Runs coroutine_function(client, *args) with a new client of the node."""
    async def main():
        client = await client_of(node)
        return await coroutine_function(client, *args)

    return run(main, **kwargs)


def call(method, *args, **kwargs):
    """A coroutine function awaiting client.<method>(*args, **kwargs)."""
    async def invoke(client):
        return await getattr(client, method)(*args, **kwargs)

    return invoke


def failure(node, method, *args, **kwargs):
    """The exception that awaiting client.<method>(...) raises."""
    async def invoke(client):
        awaitable = getattr(client, method)(*args, **kwargs)
        assert isinstance(awaitable, asyncio.Future)
        with pytest.raises(Exception) as caught:
            await awaitable
        return caught.value

    return query(node, invoke)


def decoded(node, method):
    return [entry["decoded"] for entry in node.log(method)]


# ---- objects -------------------------------------------------------------------------------


def coin(number, balance=1000, version=3):
    """A coin owned by OWNER: (wire object, expected id text, expected digest)."""
    object_id = bytes([number]) * 32
    rest = balance.to_bytes(8, "little")
    wire = object_pb.Object(
        object_id=object_id.hex(), version=version, digest="not read", object_type="Coin",
        owner=object_pb.Owner(kind=object_pb.OWNER_KIND_ADDRESS, address=OWNER.hex()), contents=rest,
        previous_transaction=base58(PREVIOUS))
    canonical = bcs.enc("Object", {
        "data": {"object_type": ("Coin", None), "version": version, "contents": object_id + rest},
        "owner": ("AddressOwner", OWNER), "previous_transaction": PREVIOUS})
    return wire, "0x" + object_id.hex(), base58(blake2b256(b"Object::" + canonical))


def check_coin(result, number, balance=1000, version=3):
    _, id_text, digest = coin(number, balance, version)
    assert list(vars(result)) == ["data", "owner", "previous_transaction", "id", "version", "digest"]
    assert (result.id, result.version, result.digest) == (id_text, version, digest)
    assert result.previous_transaction == base58(PREVIOUS)
    assert vars(result.owner) == {"AddressOwner": OWNER.hex()}
    assert result.data.object_type == "Coin" and result.data.version == version


def test_get_object_returns_the_object_with_its_reference(fake_node):
    wire, _, _ = coin(5)
    fake_node.reply("GetObject", ledger_pb.GetObjectResponse(object=wire))
    check_coin(query(fake_node, call("get_object", "0x2")), 5)
    [request] = decoded(fake_node, "GetObject")
    assert 'object_id: "0x%s"' % ("0" * 63 + "2") in request
    assert "version" not in request.split("read_mask")[0]


def test_get_object_with_version_asks_for_that_version(fake_node):
    wire, _, _ = coin(6, version=2**64 - 1)
    fake_node.reply("GetObject", ledger_pb.GetObjectResponse(object=wire))
    result = query(fake_node, call("get_object_with_version", object_id="0x" + "06" * 32, version=2**64 - 1))
    check_coin(result, 6, version=2**64 - 1)
    [request] = decoded(fake_node, "GetObject")
    assert 'object_id: "0x%s"' % ("06" * 32) in request and "version: 18446744073709551615" in request


def test_an_object_result_serves_as_an_object_reference(fake_node):
    wire, _, _ = coin(7)
    fake_node.reply("GetObject", ledger_pb.GetObjectResponse(object=wire))
    result = query(fake_node, call("get_object", "0x" + "07" * 32))
    # The three attributes a reference needs, in the text forms the parsers take.
    assert result.id.startswith("0x") and len(result.id) == 66
    assert len(unbase58(result.digest)) == 32


@pytest.mark.parametrize("method, args, text", [
    ("get_object", ("abc",), "ObjectID hex literal must start with 0x"),
    ("get_object", ("0x" + "1" * 65,), "ObjectID hex literal must start with 0x"),
    ("get_object_with_version", ("xyz", 1), "ObjectID hex literal must start with 0x"),
    ("get_balance", ("0x" + "g" * 64,), "Unable to parse AccountAddress (must be hex string of length 32)"),
    ("get_balance", ("ab" * 31 + "a",), "Unable to parse AccountAddress (must be hex string of length 32)"),
    ("get_transaction", ("",), "Invalid digest length. Expected 32 bytes"),
    ("get_transaction", (base58(b"\x01" * 31),), "Invalid digest length. Expected 32 bytes"),
    ("get_transaction", ("0" + base58(b"\x01" * 32)[1:],), "Invalid value was given to the function"),
    ("get_transaction", ("Il O",), "Invalid value was given to the function"),
    ("list_owned_objects", (ADDRESS, "coins"), UNKNOWN_TYPE.format("coins")),
    ("list_owned_objects", (ADDRESS, " coin"), UNKNOWN_TYPE.format(" coin")),
    ("list_owned_objects", (ADDRESS, ""), UNKNOWN_TYPE.format("")),
    ("list_owned_objects", (ADDRESS, "\u0130COIN"), UNKNOWN_TYPE.format("\u0130COIN")),
    ("list_owned_objects", (ADDRESS, "Staked Vorn", 0), UNKNOWN_TYPE.format("Staked Vorn")),
    ("execute_transaction", (b"",), "unexpected end of input"),
    ("simulate_transaction", (b"",), "unexpected end of input"),
])
def test_malformed_texts_fail_through_the_awaitable_without_a_request(fake_node, method, args, text):
    error = failure(fake_node, method, *args)
    assert type(error) is ValueError
    assert str(error) == text
    assert fake_node.log() == []


@pytest.mark.parametrize("method, args, node_method", [
    ("get_object", ("0x1",), "GetObject"),
    ("get_object_with_version", ("0x1", 4), "GetObject"),
    ("get_latest_checkpoint", (), "GetCheckpoint"),
    ("get_checkpoint_summary", (4,), "GetCheckpoint"),
    ("get_transaction", (base58(b"\x01" * 32),), "GetTransaction"),
    ("get_balance", (ADDRESS,), "GetBalance"),
])
def test_a_node_status_is_a_runtime_error_with_the_status_text(fake_node, method, args, node_method):
    fake_node.fail(node_method, 5, "nothing here")
    error = failure(fake_node, method, *args)
    assert type(error) is RuntimeError
    assert str(error).startswith(NOT_FOUND_PREFIX.format("nothing here") + ", details: ")


@pytest.mark.parametrize("method, args, missing", [
    ("get_object", ("0x1",), "no object returned"),
    ("get_latest_checkpoint", (), "no checkpoint returned"),
    ("get_transaction", (base58(b"\x01" * 32),), "transaction not found"),
    ("get_balance", (ADDRESS,), "balance not found in response"),
])
def test_a_reply_without_the_record_is_a_runtime_error(fake_node, method, args, missing):
    error = failure(fake_node, method, *args)
    assert type(error) is RuntimeError
    assert str(error).startswith(NOT_FOUND_PREFIX.format(missing))


def test_a_reply_that_does_not_convert_is_a_runtime_error(fake_node):
    key = vorn_sdk.Keypair.generate()
    error = failure(fake_node, "simulate_transaction", transfer_data(key))
    assert type(error) is RuntimeError
    assert str(error).startswith('status: Unknown, message: "error converting from protobuf: field: transaction '
                                 'reason: FIELD_MISSING"')


# ---- call-time errors -------------------------------------------------------------------------


@pytest.mark.parametrize("method, args, kwargs, exc, text", [
    ("get_object", (5,), {}, TypeError, "argument 'object_id': 'int' object cannot be converted to 'str'"),
    ("get_object", (), {}, TypeError,
     "VornClient.get_object() missing 1 required positional argument: 'object_id'"),
    ("get_object_with_version", ("0x1", -1), {}, OverflowError, None),
    ("get_object_with_version", ("0x1", 2**64), {}, OverflowError, None),
    ("get_object_with_version", ("0x1", "1"), {}, TypeError, None),
    ("get_balance", (b"ab",), {}, TypeError, "argument 'address': 'bytes' object cannot be converted to 'str'"),
    ("get_transaction", (None,), {}, TypeError, "argument 'digest': 'NoneType' object cannot be converted to 'str'"),
    ("get_checkpoint_summary", (-1,), {}, OverflowError, None),
    ("get_checkpoint_summary", (2**64,), {}, OverflowError, None),
    ("get_latest_checkpoint", (1,), {}, TypeError, None),
    ("list_owned_objects", (ADDRESS,), {"object_type": 5}, TypeError,
     "argument 'object_type': 'int' object cannot be converted to 'str'"),
    ("list_owned_objects", (ADDRESS,), {"limit": -1}, OverflowError, None),
    ("list_owned_objects", (ADDRESS,), {"limit": 2**32}, OverflowError,
     "out of range integral type conversion attempted"),
    ("list_owned_objects", (ADDRESS,), {"limit": 1.0}, TypeError, None),
    ("list_owned_objects", (ADDRESS,), {"page_size": 1}, TypeError,
     "VornClient.list_owned_objects() got an unexpected keyword argument 'page_size'"),
    ("execute_transaction", ("00",), {}, TypeError, "argument 'tx_bytes': Can't extract 'str' as a sequence"),
    ("execute_transaction", ([1, 256],), {}, OverflowError, None),
    ("simulate_transaction", ("00",), {}, TypeError,
     "argument 'tx_data_bytes': Can't extract 'str' as a sequence"),
])
def test_wrong_argument_types_raise_at_the_call(fake_node, method, args, kwargs, exc, text):
    async def invoke(client):
        with pytest.raises(exc) as caught:
            getattr(client, method)(*args, **kwargs)
        return caught.value

    error = query(fake_node, invoke)
    assert type(error) is exc
    if text is not None:
        assert str(error) == text
    assert fake_node.log() == []


def test_outside_a_running_loop_a_query_raises_asyncios_error_and_sends_nothing(fake_node):
    client = run(client_of, fake_node)
    with pytest.raises(RuntimeError, match="no running event loop"):
        client.get_balance(ADDRESS)
    time.sleep(0.1)
    assert fake_node.log() == []


# ---- balances -----------------------------------------------------------------------------------


@pytest.mark.parametrize("shannons, coins", [
    (0, 0.0), (1, 1e-09), (1_500_000_000, 1.5), (2**53 + 1, float(2**53) / 1e9), (2**64 - 1, float(2**64) / 1e9),
])
def test_get_balance_in_whole_coins(fake_node, shannons, coins):
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=shannons))
    result = query(fake_node, call("get_balance", address="0x1"))
    assert type(result) is float and result == coins
    [request] = decoded(fake_node, "GetBalance")
    assert '"%s"' % ("0" * 63 + "1") in request


# ---- owned objects --------------------------------------------------------------------------------


def page(numbers, token=None):
    reply = state_pb.ListOwnedObjectsResponse(objects=[coin(n)[0] for n in numbers])
    if token is not None:
        reply.next_page_token = token
    return {"reply": reply}


def test_list_owned_objects_pages_until_the_end(fake_node):
    fake_node.script("ListOwnedObjects", page([1, 2], b"p2"), page([3, 4], b"p3"), page([5]))
    result = query(fake_node, call("list_owned_objects", "not even an address"))
    assert type(result) is list and len(result) == 5
    for number, item in enumerate(result, 1):
        check_coin(item, number)
    requests = decoded(fake_node, "ListOwnedObjects")
    assert len(requests) == 3
    assert all('owner: "not even an address"' in r for r in requests)
    asked = [r.split("read_mask")[0] for r in requests]
    assert all("page_size" not in r and "object_type" not in r for r in asked)
    assert "page_token" not in requests[0]
    assert 'page_token: "p2"' in requests[1] and 'page_token: "p3"' in requests[2]


def test_a_limit_is_the_page_size_and_a_cap(fake_node):
    fake_node.script("ListOwnedObjects", page([1, 2], b"more"), page([3, 4, 5]))
    result = query(fake_node, call("list_owned_objects", ADDRESS, limit=2))
    assert [item.id for item in result] == [coin(1)[1], coin(2)[1]]
    [request] = decoded(fake_node, "ListOwnedObjects")
    assert "page_size: 2" in request


def test_a_limit_caps_across_pages(fake_node):
    fake_node.script("ListOwnedObjects", page([1, 2], b"more"), page([3, 4], b"more"), page([5]))
    result = query(fake_node, call("list_owned_objects", ADDRESS, None, 3))
    assert [item.id for item in result] == [coin(n)[1] for n in (1, 2, 3)]
    assert len(fake_node.log("ListOwnedObjects")) == 2


def test_a_limit_of_zero_is_an_empty_list_without_a_request(fake_node):
    async def invoke(client):
        awaitable = client.list_owned_objects(ADDRESS, "coin", 0)
        assert isinstance(awaitable, asyncio.Future)
        return await awaitable

    assert query(fake_node, invoke) == []
    assert fake_node.log() == []


def test_an_owner_without_objects_gets_an_empty_list(fake_node):
    assert query(fake_node, call("list_owned_objects", ADDRESS, object_type=None, limit=None)) == []
    assert len(fake_node.log("ListOwnedObjects")) == 1


@pytest.mark.parametrize("text, sent", [
    ("coin", "Coin"), ("COIN", "Coin"), ("Staked_Vorn", "StakedVorn"), ("stakedvorn", "StakedVorn"),
    ("STA\u212aED_VORN", "StakedVorn"),  # KELVIN SIGN lowercases to k
    ("Target", "Target"), ("CHALLENGE", "Challenge"), ("system_state", "SystemState"),
    ("SystemState", "SystemState"),
])
def test_the_object_type_filter_ignores_letter_case(fake_node, text, sent):
    assert query(fake_node, call("list_owned_objects", ADDRESS, text)) == []
    [request] = decoded(fake_node, "ListOwnedObjects")
    assert 'object_type: "%s"' % sent in request


def test_a_failed_page_ends_the_listing_with_its_status(fake_node):
    fake_node.script("ListOwnedObjects", page([1], b"more"), {"status": 14, "message": "node went away"})
    error = failure(fake_node, "list_owned_objects", ADDRESS)
    assert type(error) is RuntimeError
    assert str(error).startswith('status: Unavailable, message: "node went away"')
    assert len(fake_node.log("ListOwnedObjects")) == 2


# ---- transactions and checkpoints ------------------------------------------------------------------


def wire_effects(digest, success=True):
    """The effects that the fake node's own executions report."""
    return EXECUTION.effects(digest, success)


def check_effects(result, digest, status="Success"):
    assert list(vars(result)) == ["V1"]
    effects = result.V1
    assert effects.status == status
    assert effects.transaction_digest == digest
    assert effects.executed_epoch == 1 and effects.version == 9
    assert vars(effects.transaction_fee) == {"base_fee": 1, "operation_fee": 2, "value_fee": 3, "total_fee": 6}


def test_get_transaction_returns_the_effects_only(fake_node):
    digest = base58(b"\x31" * 32)
    fake_node.reply("GetTransaction", ledger_pb.GetTransactionResponse(transaction=effects_pb.ExecutedTransaction(
        digest=digest, effects=wire_effects(digest), checkpoint=12,
        balance_changes=[effects_pb.BalanceChange(address="0x1", amount="-5")])))
    check_effects(query(fake_node, call("get_transaction", digest)), digest)
    [request] = decoded(fake_node, "GetTransaction")
    assert 'digest: "%s"' % digest in request


G1_GENERATOR = bytes.fromhex(
    "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb")


def wire_checkpoint():
    summary = checkpoint_pb.CheckpointSummary(
        epoch=4, sequence_number=10, total_network_transactions=99, content_digest=base58(b"\x01" * 32),
        epoch_rolling_transaction_fees=effects_pb.TransactionFee(base_fee=1, operation_fee=2, value_fee=3,
                                                                 total_fee=6))
    summary.timestamp.seconds = 1_700_000_000
    summary.timestamp.nanos = 123_456_789
    signature = checkpoint_pb.ValidatorAggregatedSignature(epoch=4, signature=G1_GENERATOR, bitmap=[1, 3])
    return ledger_pb.GetCheckpointResponse(checkpoint=checkpoint_pb.Checkpoint(summary=summary, signature=signature))


@pytest.mark.parametrize("method, args, asked", [
    ("get_latest_checkpoint", (), None),
    ("get_checkpoint_summary", (10,), "sequence_number: 10"),
    ("get_checkpoint_summary", (2**64 - 1,), "sequence_number: 18446744073709551615"),
])
def test_checkpoints_as_certified_summaries(fake_node, method, args, asked):
    fake_node.reply("GetCheckpoint", wire_checkpoint())
    result = query(fake_node, call(method, *args))
    assert list(vars(result)) == ["data", "auth_signature"]
    data = result.data
    assert (data.epoch, data.sequence_number, data.network_total_transactions) == (4, 10, 99)
    assert data.content_digest == base58(b"\x01" * 32) and data.previous_digest is None
    assert data.timestamp_ms == 1_700_000_000_123 and data.end_of_epoch_data is None
    assert vars(data.epoch_rolling_transaction_fees) == {"base_fee": 1, "operation_fee": 2, "value_fee": 3,
                                                         "total_fee": 6}
    assert result.auth_signature.epoch == 4
    assert result.auth_signature.signature == base64.b64encode(G1_GENERATOR).decode()
    [request] = decoded(fake_node, "GetCheckpoint")
    if asked is None:
        assert "sequence_number" not in request and "digest" not in request.split("read_mask")[0]
    else:
        assert asked in request


def checkpoint_without(*parts):
    """wire_checkpoint() with the named parts cleared: "summary", "signature", or a
    field of the summary ("summary.<field>")."""
    reply = wire_checkpoint()
    for part in parts:
        holder, _, name = part.rpartition(".")
        (getattr(reply.checkpoint, holder) if holder else reply.checkpoint).ClearField(name)
    return reply


CONVERSION = "error converting from protobuf: field: "


@pytest.mark.parametrize("cleared, text", [
    # A summary that does not convert: its own error, wrapped as the summary's.
    (("summary.epoch",), CONVERSION + "summary reason: FIELD_INVALID description: " + CONVERSION
     + "epoch reason: FIELD_MISSING"),
    (("summary.epoch", "signature"), CONVERSION + "summary reason: FIELD_INVALID description: " + CONVERSION
     + "epoch reason: FIELD_MISSING"),
    # The signature is looked for only once the summary has converted.
    (("signature",), CONVERSION + "signature reason: FIELD_MISSING"),
    (("summary", "signature"), CONVERSION + "summary reason: FIELD_MISSING"),
])
@pytest.mark.parametrize("method, args", [("get_latest_checkpoint", ()), ("get_checkpoint_summary", (10,))])
def test_checkpoints_that_do_not_convert_fail_with_the_first_faults_text(fake_node, method, args, cleared, text):
    fake_node.reply("GetCheckpoint", checkpoint_without(*cleared))
    error = failure(fake_node, method, *args)
    assert type(error) is RuntimeError
    assert str(error).startswith('status: Unknown, message: "%s", details: [], metadata: ' % text)


# ---- raw transactions ----------------------------------------------------------------------------


def transfer_data(key):
    """Unsigned TransferCoin data of the key's address, as canonical bytes."""
    sender = bytes.fromhex(key.address().removeprefix("0x"))
    gas = (b"\x61" * 32, 5, b"\x62" * 32)
    kind = ("TransferCoin", {"coin": (b"\x63" * 32, 7, b"\x64" * 32), "amount": 1000, "recipient": b"\x65" * 32})
    return bcs.transaction_data(kind, sender, [gas])


@pytest.fixture
def execution(fake_node):
    """The fake node's execution script, restored to its defaults afterwards."""
    def script(**settings):
        fake_node.command(cmd="execution", **settings)

    yield script
    fake_node.command(cmd="execution")


@pytest.mark.parametrize("as_type", [
    bytes, bytearray, list, memoryview, lambda b: array.array("B", b), mapped,
    lambda b: (ctypes.c_ubyte * len(b)).from_buffer_copy(b), lambda b: memoryview(b).cast("B", (len(b), 1)),
    lambda b: memoryview(bytes(x for x in b for _ in (0, 1)))[::2],
], ids=["bytes", "bytearray", "list", "memoryview", "array", "mmap", "ctypes", "2-D", "every-second"])
def test_execute_transaction_submits_signed_bytes(fake_node, execution, as_type):
    execution(checkpoint="never")  # the call returns without waiting for a checkpoint
    key = vorn_sdk.Keypair.generate()
    data = transfer_data(key)
    digest = base58(blake2b256(b"TransactionData::" + data))
    result = query(fake_node, call("execute_transaction", as_type(key.sign(data))))
    check_effects(result, digest)
    assert fake_node.command(cmd="executions")["executions"][-1] == {"digest": digest, "problems": []}


def test_execute_transaction_resolves_to_effects_of_a_failed_execution(fake_node, execution):
    execution(success=False)
    key = vorn_sdk.Keypair.generate()
    data = transfer_data(key)
    result = query(fake_node, call("execute_transaction", key.sign(data)))
    assert vars(result.V1.status) == {"Failure": result.V1.status.Failure}
    assert vars(result.V1.status.Failure) == {"error": "InsufficientGas"}
    assert result.V1.transaction_digest == base58(blake2b256(b"TransactionData::" + data))


def test_undecodable_transaction_bytes_fail_without_a_request(fake_node):
    key = vorn_sdk.Keypair.generate()
    data = transfer_data(key)
    signed = key.sign(data)
    cases = [
        ("execute_transaction", signed + b"\0", "remaining input"),
        ("execute_transaction", signed[:-1], "unexpected end of input"),
        ("execute_transaction", data, "Expected a vec of size 1"),
        ("simulate_transaction", data + b"\0", "remaining input"),
    ]
    for method, argument, text in cases:
        error = failure(fake_node, method, argument)
        assert (type(error), str(error)) == (ValueError, text), method
    error = failure(fake_node, "simulate_transaction", signed)
    assert type(error) is ValueError
    assert fake_node.log() == []


def unwritable_data(key, name):
    """Data that decodes but has no faithful wire form: a SubmitData whose distance score holds two
    values, or a genesis object whose 3 content bytes hold no 32-byte id."""
    sender = bytes.fromhex(key.address().removeprefix("0x"))
    gas = [(b"\x61" * 32, 5, b"\x62" * 32)]
    if name == "two-value score":
        submit = dict(bcs.sample_kinds())["SubmitData"]
        return bcs.transaction_data(("SubmitData", dict(submit, distance_score=([0.5, 1.0], [2]))), sender, gas)
    short = {"data": {"object_type": ("Coin", None), "version": 1, "contents": b"\x01\x02\x03"},
             "owner": ("Immutable", None), "previous_transaction": bytes(32)}
    return bcs.transaction_data(("GenesisTransaction", {"objects": [short]}), sender, gas)


@pytest.mark.parametrize("method", ["execute_transaction", "simulate_transaction"])
@pytest.mark.parametrize("name, text", [
    ("two-value score", "distance score must be a one-value tensor"),
    ("short genesis object", "object contents of 3 bytes hold no 32-byte ObjectID"),
])
def test_data_without_a_faithful_wire_form_fails_without_a_request(fake_node, method, name, text):
    key = vorn_sdk.Keypair.generate()
    data = unwritable_data(key, name)
    error = failure(fake_node, method, key.sign(data) if method == "execute_transaction" else data)
    assert (type(error), str(error)) == (ValueError, text)
    assert fake_node.log() == []


def test_simulate_transaction_sends_the_unsigned_data(fake_node):
    key = vorn_sdk.Keypair.generate()
    data = transfer_data(key)
    digest = base58(blake2b256(b"TransactionData::" + data))
    fake_node.reply("SimulateTransaction", execution_pb.SimulateTransactionResponse(
        transaction=effects_pb.ExecutedTransaction(digest=digest, effects=wire_effects(digest))))
    check_effects(query(fake_node, call("simulate_transaction", data)), digest)
    [request] = decoded(fake_node, "SimulateTransaction")
    assert 'digest: "%s"' % digest in request and 'sender: "%s"' % key.address() in request
    assert "signature" not in request


# ---- cancellation and event loops -------------------------------------------------------------------


async def wait_for_log(node, method, predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        entries = await asyncio.to_thread(node.log, method)
        if predicate(entries):
            return entries
        await asyncio.sleep(0.02)
    raise AssertionError("the node's log never matched: %r" % (entries,))


def balance_reply(shannons):
    return {"reply": state_pb.GetBalanceResponse(balance=shannons)}


def test_cancelling_the_awaiting_task_cancels_the_call(fake_node):
    fake_node.script("GetBalance", dict(balance_reply(1), delay=20))

    async def main():
        client = await client_of(fake_node)
        task = asyncio.ensure_future(client.get_balance(ADDRESS))
        await wait_for_log(fake_node, "GetBalance", lambda entries: len(entries) == 1)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        return await wait_for_log(fake_node, "GetBalance", lambda entries: entries[0]["finished"] is not None)

    [entry] = run(main)
    assert entry["cancelled"] is True
    assert entry["finished"] - entry["arrived"] < 10


def test_a_cancelled_call_queued_behind_a_slow_one_never_reaches_the_node(fake_node):
    fake_node.script("GetBalance", dict(balance_reply(2_000_000_000), delay=0.5), balance_reply(3_000_000_000))
    first, queued, last = "0x1", "0x2", "0x3"

    async def main():
        client = await client_of(fake_node)
        slow = asyncio.ensure_future(client.get_balance(first))
        await wait_for_log(fake_node, "GetBalance", lambda entries: len(entries) == 1)
        behind = asyncio.ensure_future(client.get_balance(queued))
        await asyncio.sleep(0.05)
        behind.cancel()
        with pytest.raises(asyncio.CancelledError):
            await behind
        return await slow, await client.get_balance(last)

    assert run(main) == (2.0, 3.0)
    owners = [r.split('"')[1] for r in decoded(fake_node, "GetBalance")]
    assert owners == ["0" * 63 + "1", "0" * 63 + "3"]


def test_get_balance_on_uvloop(fake_node):
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=1_500_000_000), repeat=True)

    async def main():
        assert isinstance(asyncio.get_running_loop(), uvloop.Loop)
        client = await client_of(fake_node)
        return await asyncio.gather(*(client.get_balance(ADDRESS) for _ in range(5)))

    assert run(main, loop_factory=uvloop.new_event_loop) == [1.5] * 5


def test_get_balance_from_several_loops_in_several_threads(fake_node):
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    results, errors = [], []

    async def main():
        client = await client_of(fake_node)
        return [await client.get_balance(ADDRESS) for _ in range(3)]

    def worker(factory):
        try:
            results.append(run(main, loop_factory=factory))
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=worker, args=(factory,))
               for factory in [None, uvloop.new_event_loop] * 3]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=30)
    assert not errors and results == [[1.5] * 3] * len(threads)
    assert len(fake_node.log("GetBalance")) == 3 * len(threads)


def test_a_listing_holds_no_lock_between_pages_and_stops_when_cancelled(fake_node):
    fake_node.script("ListOwnedObjects", page([1], b"more"), dict(page([2]), delay=20))
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=1_000_000_000))

    async def main():
        client = await client_of(fake_node)
        listing = asyncio.ensure_future(client.list_owned_objects(ADDRESS))
        await wait_for_log(fake_node, "ListOwnedObjects", lambda entries: len(entries) == 2)
        # The slow page does not hold up a query of the same client.
        balance = await client.get_balance(ADDRESS)
        listing.cancel()
        with pytest.raises(asyncio.CancelledError):
            await listing
        entries = await wait_for_log(fake_node, "ListOwnedObjects", lambda e: e[1]["finished"] is not None)
        return balance, entries

    balance, entries = run(main)
    assert balance == 1.0
    assert len(entries) == 2 and entries[1]["cancelled"] is True
