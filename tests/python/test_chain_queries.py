"""VornClient's chain, epoch and system-state queries against the fake full
node: results and their Python forms, errors raised by the call, errors
raised by the awaitable (bare status texts and the SDK's texts), and the wait
for the next epoch (its deadline, its message, its polling and cancellation).

Replies are built here with the pure-Python protobuf runtime; the chain of
tests/doubles/chain_state.py serves the service information and an epoch
sequence where scripted replies would be long."""
import asyncio
import math
import time
import types

import pytest

import vorn_sdk
from vorn_testkit import doubles
from vorn_testkit.client import client_of, run

pytestmark = pytest.mark.timeout(60)

ledger = doubles.messages("ledger_service")
system = doubles.messages("system_state")
validator_messages = doubles.messages("validator")

U64_MAX = 2**64 - 1
STATE_METHODS = ["get_latest_system_state", "get_embedding_dim", "get_model_min_stake", "get_next_epoch_timestamp",
                 "get_following_epoch_timestamp", "wait_for_next_epoch"]
# The full-node method behind each query.
NODE_METHOD = {
    "get_chain_identifier": "GetServiceInfo",
    "get_server_version": "GetServiceInfo",
    "check_api_version": "GetServiceInfo",
    "get_protocol_version": "GetEpoch",
    "get_architecture_version": "GetEpoch",
    "get_epoch": "GetEpoch",
    **{name: "GetEpoch" for name in STATE_METHODS},
}


def status_text(code_name, message):
    """The start of a full-node status as an error shows it."""
    return 'status: %s, message: "%s", details: [], metadata: ' % (code_name, message)


def parameters(**values):
    message = system.SystemParameters()
    for field in message.DESCRIPTOR.fields:
        setattr(message, field.name, 0.5 if field.type == field.TYPE_FLOAT else field.number)
    for name, value in values.items():
        setattr(message, name, value)
    return message


def system_state(epoch=3, start_ms=1_700_000_000_000, **parameter_values):
    return system.SystemState(
        epoch=epoch, epoch_start_timestamp_ms=start_ms, protocol_version=2, parameters=parameters(**parameter_values),
        validators=validator_messages.ValidatorSet(total_stake=10),
        emission_pool=system.EmissionPool(balance=1, emission_per_epoch=2))


def epoch_reply(state):
    return ledger.GetEpochResponse(epoch=system.Epoch(epoch=state.epoch, system_state=state))


def call(node, method, *args, **kwargs):
    async def main():
        client = await client_of(node)
        return await getattr(client, method)(*args, **kwargs)

    return run(main)


def body_error(node, method, *args):
    """The awaitable's exception text (the call itself must not raise)."""
    async def main():
        client = await client_of(node)
        awaitable = getattr(client, method)(*args)
        with pytest.raises(RuntimeError) as err:
            await awaitable
        return str(err.value)

    return run(main)


def call_error(node, method, *args, **kwargs):
    """The exception raised by the call itself, with no request made."""
    async def main():
        client = await client_of(node)
        try:
            getattr(client, method)(*args, **kwargs)
        except Exception as error:  # noqa: BLE001 - the test looks at it
            return error
        pytest.fail("the call did not raise")

    error = run(main)
    assert node.log() == []
    return error


# ---- service information ----

def test_chain_name_and_server_version(fake_node):
    fake_node.chain(chain="testnet", server="vorn-node/0.1.5")
    assert call(fake_node, "get_chain_identifier") == "testnet"
    assert call(fake_node, "get_server_version") == "vorn-node/0.1.5"
    assert call(fake_node, "check_api_version") is None
    # Nothing is cached: every call asked the node.
    assert len(fake_node.log("GetServiceInfo")) == 3


@pytest.mark.parametrize("server, mismatch", [
    ("node/0.1.5", False),
    ("0.1.5", False),
    ("a/b/0.1.5", False),
    ("", True),
    ("node/0.1.6", True),
    ("0.1.5/node", True),
    ("node/0.1.5 ", True),
])
def test_check_api_version_compares_the_last_piece(fake_node, server, mismatch):
    fake_node.chain(server=server)
    if not mismatch:
        assert call(fake_node, "check_api_version") is None
    else:
        assert body_error(fake_node, "check_api_version") == (
            "Client/Server api version mismatch, client api version : 0.1.5, server api version : " + server)


def test_the_server_version_is_returned_as_received(fake_node):
    fake_node.chain(server="  Node \u00e9/x ")
    assert call(fake_node, "get_server_version") == "  Node \u00e9/x "


@pytest.mark.parametrize("method, missing, text, whole", [
    ("get_chain_identifier", "chain", status_text("NotFound", "chain not found in service info response"), False),
    ("get_server_version", "server", status_text("NotFound", "server_version not found in service info response"),
     False),
    # The SDK's RPC error: the code's description and the message, no prefix.
    ("check_api_version", "server",
     "Some requested entity was not found: server_version not found in service info response", True),
])
def test_service_information_without_its_field(fake_node, method, missing, text, whole):
    fake_node.chain(**{missing: None})
    error = body_error(fake_node, method)
    assert error == text if whole else error.startswith(text)


# ---- a failing node: every method shows the status ----

@pytest.mark.parametrize("method", sorted(NODE_METHOD))
def test_a_node_status_fails_the_awaitable(fake_node, method):
    fake_node.fail(NODE_METHOD[method], 14, "node down")
    error = body_error(fake_node, method)
    if method == "check_api_version":
        assert error == "The service is currently unavailable: node down"
    else:
        assert error.startswith(status_text("Unavailable", "node down"))
    assert len(fake_node.log()) == 1  # no retry


# ---- versions ----

def test_protocol_and_architecture_versions(fake_node):
    fake_node.chain(protocol_version=42, architecture_version="7")
    assert call(fake_node, "get_protocol_version") == 42
    assert call(fake_node, "get_architecture_version") == 7
    fake_node.chain(protocol_version=U64_MAX, architecture_version=str(U64_MAX))
    assert call(fake_node, "get_protocol_version") == U64_MAX
    assert call(fake_node, "get_architecture_version") == U64_MAX


def protocol_config(**kwargs):
    return ledger.GetEpochResponse(epoch=system.Epoch(protocol_config=system.ProtocolConfig(**kwargs)))


@pytest.mark.parametrize("method, reply, message", [
    ("get_protocol_version", ledger.GetEpochResponse(), "protocol version not found"),
    ("get_protocol_version", ledger.GetEpochResponse(epoch=system.Epoch(epoch=1)), "protocol version not found"),
    ("get_protocol_version", protocol_config(), "protocol version not found"),
    ("get_architecture_version", ledger.GetEpochResponse(epoch=system.Epoch(epoch=1)), "protocol config not found"),
    ("get_architecture_version", protocol_config(protocol_version=1),
     "model_architecture_version not found in protocol config"),
    ("get_architecture_version", protocol_config(attributes={"model_architecture_version": "x"}),
     "model_architecture_version not found in protocol config"),
])
def test_versions_missing_from_the_reply(fake_node, method, reply, message):
    fake_node.reply("GetEpoch", reply)
    assert body_error(fake_node, method).startswith(status_text("NotFound", message))


# ---- get_epoch ----

@pytest.mark.parametrize("args, kwargs, asked", [
    ((), {}, None),
    ((None,), {}, None),
    ((), {"epoch": None}, None),
    ((0,), {}, "epoch: 0"),
    ((), {"epoch": 5}, "epoch: 5"),
    ((U64_MAX,), {}, "epoch: %d" % U64_MAX),
    ((True,), {}, "epoch: 1"),
])
def test_get_epoch_asks_for_the_given_epoch(fake_node, args, kwargs, asked):
    fake_node.chain(epoch=9)
    info = call(fake_node, "get_epoch", *args, **kwargs)
    (entry,) = fake_node.log("GetEpoch")
    decoded = entry["decoded"]
    assert 'read_mask { paths: "epoch" paths: "protocol_config.protocol_version" }' in decoded
    if asked is None:
        assert "epoch:" not in decoded.replace("read_mask", "")
        assert info.epoch == 9
    else:
        assert decoded.startswith(asked + " ")
        assert info.epoch == int(asked.split()[1])


def test_epoch_information_forms(fake_node):
    epoch = system.Epoch(epoch=5, first_checkpoint=100, last_checkpoint=41, protocol_config={"protocol_version": 3})
    epoch.start.seconds, epoch.start.nanos = 1_700_000_000, 999_999_999
    epoch.system_state.CopyFrom(system_state())  # everything else is dropped
    fake_node.reply("GetEpoch", ledger.GetEpochResponse(epoch=epoch))
    info = call(fake_node, "get_epoch")
    assert isinstance(info, types.SimpleNamespace)
    assert list(vars(info)) == ["epoch", "first_checkpoint_id", "epoch_start_timestamp_ms", "end_of_epoch_info"]
    assert (info.epoch, info.first_checkpoint_id, info.epoch_start_timestamp_ms) == (5, 100, 1_700_000_000_999)
    assert isinstance(info.end_of_epoch_info, types.SimpleNamespace)
    assert vars(info.end_of_epoch_info) == {"last_checkpoint_id": 41, "epoch_end_timestamp_ms": None}


def test_an_epoch_with_its_end(fake_node):
    epoch = system.Epoch(epoch=4, last_checkpoint=0)
    epoch.end.seconds, epoch.end.nanos = 12, 345_678_901
    fake_node.reply("GetEpoch", ledger.GetEpochResponse(epoch=epoch))
    info = call(fake_node, "get_epoch", 4)
    assert vars(info.end_of_epoch_info) == {"last_checkpoint_id": 0, "epoch_end_timestamp_ms": 12_345}


@pytest.mark.parametrize("fields, shown", [
    ({}, {"epoch": 0, "first_checkpoint_id": 0, "epoch_start_timestamp_ms": 0, "end_of_epoch_info": None}),
    # An end without a last checkpoint: no end-of-epoch record at all.
    ({"epoch": 2, "end": {"seconds": 5}},
     {"epoch": 2, "first_checkpoint_id": 0, "epoch_start_timestamp_ms": 0, "end_of_epoch_info": None}),
])
def test_absent_epoch_fields(fake_node, fields, shown):
    fake_node.reply("GetEpoch", ledger.GetEpochResponse(epoch=system.Epoch(**fields)))
    assert vars(call(fake_node, "get_epoch")) == shown


@pytest.mark.parametrize("seconds, nanos, millis", [
    (0, 0, 0),
    (1, 999_999, 1000),
    (-1, 0, 0),                              # before the UNIX epoch: 0
    (-1, 999_999_999, 0),                    # -1000 + 999 is still below 0
    (1, -500_000_000, 500),                  # out-of-range nanos taken as they come
    (0, -1_500_000, 0),
    (2, 2_000_000_000, 4000),
    (0, 2**31 - 1, 2147),
    (2**63 - 1, 0, U64_MAX),                 # beyond the range: the largest value
    (U64_MAX // 1000, 999_999_999, U64_MAX),
    (U64_MAX // 1000, 615_000_000, U64_MAX),
    (U64_MAX // 1000, 614_999_999, U64_MAX - 1),
    (-(2**63), -(2**31), 0),
])
def test_start_timestamps_in_milliseconds(fake_node, seconds, nanos, millis):
    epoch = system.Epoch(epoch=1)
    epoch.start.seconds, epoch.start.nanos = seconds, nanos
    fake_node.reply("GetEpoch", ledger.GetEpochResponse(epoch=epoch))
    assert call(fake_node, "get_epoch").epoch_start_timestamp_ms == millis


def test_a_reply_without_an_epoch(fake_node):
    fake_node.reply("GetEpoch", ledger.GetEpochResponse())
    assert body_error(fake_node, "get_epoch") == "get_epoch response missing epoch data"


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((-1,), {}, OverflowError, None),
    ((2**64,), {}, OverflowError, None),
    (("5",), {}, TypeError, "argument 'epoch': 'str' object cannot be interpreted as an integer"),
    ((1.0,), {}, TypeError, "argument 'epoch': 'float' object cannot be interpreted as an integer"),
    ((), {"epoch": b"1"}, TypeError, "argument 'epoch': 'bytes' object cannot be interpreted as an integer"),
    ((1, 2), {}, TypeError, "VornClient.get_epoch() takes from 0 to 1 positional arguments but 2 were given"),
    ((), {"number": 1}, TypeError, "VornClient.get_epoch() got an unexpected keyword argument 'number'"),
])
def test_get_epoch_call_errors(fake_node, args, kwargs, exc, text):
    error = call_error(fake_node, "get_epoch", *args, **kwargs)
    assert type(error) is exc
    if text is not None:
        assert str(error) == text


@pytest.mark.parametrize("method", sorted(set(NODE_METHOD) - {"get_epoch", "wait_for_next_epoch"}))
def test_methods_without_parameters_take_no_arguments(fake_node, method):
    error = call_error(fake_node, method, 1)
    assert type(error) is TypeError
    assert str(error) == "VornClient.%s() takes no arguments (1 given)" % method


# ---- the system state and the values taken from it ----

def test_latest_system_state_forms(fake_node):
    state = system_state(epoch=8, target_embedding_dim=768)
    state.model_registry.total_model_stake = 55
    fake_node.chain(epoch=8, state=state)
    result = call(fake_node, "get_latest_system_state")
    assert isinstance(result, types.SimpleNamespace)
    assert list(vars(result)) == ["epoch", "protocol_version", "validators", "parameters", "epoch_start_timestamp_ms",
                                  "validator_report_records", "model_registry", "emission_pool", "target_state",
                                  "safe_mode", "safe_mode_accumulated_fees", "safe_mode_accumulated_emissions"]
    assert (result.epoch, result.protocol_version, result.epoch_start_timestamp_ms) == (8, 2, 1_700_000_000_000)
    assert len(vars(result.parameters)) == 29 and result.parameters.target_embedding_dim == 768
    assert result.model_registry.total_model_stake == 55
    assert result.model_registry.active_models == types.SimpleNamespace()
    assert result.validators.total_stake == 10 and result.safe_mode is False
    (entry,) = fake_node.log("GetEpoch")
    assert 'read_mask { paths: "system_state" paths: "epoch" }' in entry["decoded"]


@pytest.mark.parametrize("start, duration, following", [
    (100, 50, 200),
    (0, 0, 0),
    (U64_MAX - 9, 5, U64_MAX + 1),           # the sum wraps around at 2^64
    (10, 2**63 + 1, 12),                     # so does the doubling
    (U64_MAX, U64_MAX, U64_MAX * 3),
])
def test_values_taken_from_the_state(fake_node, start, duration, following):
    state = system_state(start_ms=start, epoch_duration_ms=duration, target_embedding_dim=2048,
                         model_min_stake=U64_MAX)
    fake_node.chain(state=state)
    assert call(fake_node, "get_embedding_dim") == 2048
    assert call(fake_node, "get_model_min_stake") == U64_MAX
    assert call(fake_node, "get_next_epoch_timestamp") == (start + duration) % 2**64
    assert call(fake_node, "get_following_epoch_timestamp") == following % 2**64
    # The whole state is asked for, every time.
    log = fake_node.log("GetEpoch")
    assert len(log) == 4
    assert all('read_mask { paths: "system_state" paths: "epoch" }' in e["decoded"] for e in log)


def without_parameters():
    state = system_state()
    state.ClearField("parameters")
    return state


@pytest.mark.parametrize("reply, text", [
    (ledger.GetEpochResponse(), status_text("NotFound", "epoch not found in get system state response")),
    (ledger.GetEpochResponse(epoch=system.Epoch(epoch=3)),
     status_text("NotFound", "system_state not found in get system state response")),
    (epoch_reply(without_parameters()),
     status_text("Internal", "system_state could not be converted to domain type: Missing parameters")),
])
@pytest.mark.parametrize("method", STATE_METHODS)
def test_unusable_system_states(fake_node, method, reply, text):
    fake_node.reply("GetEpoch", reply)
    assert body_error(fake_node, method).startswith(text)
    assert len(fake_node.log("GetEpoch")) == 1


# ---- wait_for_next_epoch ----

NOT_A_NUMBER = "timeout must be a number, not NaN"
NOT_FINITE = "timeout must be finite"
NEGATIVE = "timeout must not be negative"
TOO_LARGE = "timeout is too large for the monotonic clock"


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((None,), {}, TypeError, "argument 'timeout': must be real number, not NoneType"),
    ((), {"timeout": None}, TypeError, "argument 'timeout': must be real number, not NoneType"),
    (("1",), {}, TypeError, "argument 'timeout': must be real number, not str"),
    ((10**400,), {}, OverflowError, "int too large to convert to float"),
    ((math.nan,), {}, ValueError, NOT_A_NUMBER),
    ((-math.nan,), {}, ValueError, NOT_A_NUMBER),
    ((math.inf,), {}, ValueError, NOT_FINITE),
    ((-math.inf,), {}, ValueError, NOT_FINITE),
    ((-1.0,), {}, ValueError, NEGATIVE),
    ((-5e-324,), {}, ValueError, NEGATIVE),
    ((-1,), {}, ValueError, NEGATIVE),
    ((2.0**64,), {}, ValueError, TOO_LARGE),
    ((1e10,), {}, ValueError, TOO_LARGE),
    ((10**300,), {}, ValueError, TOO_LARGE),
    ((1.0, 2.0), {}, TypeError,
     "VornClient.wait_for_next_epoch() takes from 0 to 1 positional arguments but 2 were given"),
])
def test_wait_call_errors(fake_node, args, kwargs, exc, text):
    error = call_error(fake_node, "wait_for_next_epoch", *args, **kwargs)
    assert type(error) is exc
    assert str(error) == text


def test_the_timeout_is_checked_even_without_a_running_loop():
    # The client is never awaited for anything here: the check comes first.
    async def make():
        return await vorn_sdk.VornClient("http://127.0.0.1:1")

    client = run(make)
    with pytest.raises(ValueError, match="^timeout must be finite$"):
        client.wait_for_next_epoch(math.inf)
    with pytest.raises(RuntimeError, match="no running event loop"):
        client.wait_for_next_epoch(1.0)


def wait_outcome(node, *args):
    """(result or error text, seconds taken, GetEpoch reads)."""
    async def main():
        client = await client_of(node)
        began = time.monotonic()
        try:
            outcome = await client.wait_for_next_epoch(*args)
        except RuntimeError as error:
            outcome = str(error)
        return outcome, time.monotonic() - began

    outcome, seconds = run(main)
    return outcome, seconds, len(node.log("GetEpoch"))


@pytest.mark.parametrize("timeout", [0, 0.0, -0.0])
def test_a_zero_timeout_fails_after_the_first_read(fake_node, timeout):
    fake_node.chain(epoch=7)
    outcome, _, reads = wait_outcome(fake_node, timeout)
    assert outcome == "Epoch did not advance within 0s"
    assert reads == 1  # no poll, so no one-second sleep either


@pytest.mark.parametrize("timeout, shown", [
    (0.5, "0.5"),
    (1.0, "1"),
])
def test_the_timeout_passes_after_one_poll(fake_node, timeout, shown):
    fake_node.chain(epoch=7)
    outcome, seconds, reads = wait_outcome(fake_node, timeout)
    assert outcome == "Epoch did not advance within %ss" % shown
    assert reads == 2 and 1.0 <= seconds < 5.0


@pytest.mark.parametrize("timeout, shown", [
    (1e-7, "0.0000001"),
    (2.5e-5, "0.000025"),
    (5e-324, "0." + "0" * 323 + "5"),
])
def test_the_message_never_uses_an_exponent(fake_node, timeout, shown):
    # So short a deadline passes at the first check or, at the latest, at the
    # check after the first poll.
    fake_node.chain(epoch=7)
    outcome, _, reads = wait_outcome(fake_node, timeout)
    assert outcome == "Epoch did not advance within %ss" % shown
    assert reads in (1, 2)


def test_the_first_greater_epoch_is_returned(fake_node):
    # 7 at the first read; then a lower one (the wait goes on); then a jump.
    fake_node.chain(epochs=[7, 6, 9], epoch=7)
    outcome, seconds, reads = wait_outcome(fake_node, 10)
    assert outcome == 9 and type(outcome) is int
    assert reads == 3 and 2.0 <= seconds < 5.0


def test_a_status_while_polling_ends_the_wait(fake_node):
    fake_node.script("GetEpoch", {"reply": epoch_reply(system_state(epoch=7))},
                     {"status": 14, "message": "gone"})
    outcome, seconds, reads = wait_outcome(fake_node, 30.0)
    assert outcome.startswith(status_text("Unavailable", "gone"))
    assert reads == 2 and seconds < 5.0


def test_other_calls_run_between_polls_and_cancelling_stops_the_polling(fake_node):
    fake_node.chain(epoch=7, chain="localnet")

    async def main():
        client = await client_of(fake_node)
        waiting = asyncio.ensure_future(client.wait_for_next_epoch())  # default timeout
        await asyncio.sleep(0.3)
        assert not waiting.done()
        # The wait sleeps without the client's lock: another call goes through.
        assert await asyncio.wait_for(client.get_chain_identifier(), 0.6) == "localnet"
        while fake_node.chain()["reads"] < 2:
            await asyncio.sleep(0.05)
        waiting.cancel()
        with pytest.raises(asyncio.CancelledError):
            await waiting
        reads = fake_node.chain()["reads"]
        await asyncio.sleep(1.5)
        return reads, fake_node.chain()["reads"]

    before, after = run(main)
    assert before == after == 2
