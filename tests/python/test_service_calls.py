"""VornClient's service calls: score and scoring_health (scoring service),
advance_epoch (administration), request_faucet (faucet), fetch_model and
fetch_submission_data (the full node's download proxy). Results, errors raised
by the call, and errors delivered through the awaitable."""
import asyncio
import collections
import ctypes
import hashlib
import struct
import time
import types

import pytest

import vorn_sdk
from vorn_testkit import doubles
from vorn_testkit.bcs_writer import uleb
from vorn_testkit.client import ADDRESS, run
from vorn_testkit.encodings import f32, f32_bytes
from vorn_testkit.shapes import OnlyGetitem, SequenceOf

pytestmark = pytest.mark.timeout(60)

Side = doubles.SideServices
ZERO_CHECKSUM = "0" * 64


# Canonical binary (BCS) bodies of the service replies, written here by hand.
def bcs_text(s):
    data = s.encode("utf-8")
    return uleb(len(data)) + data


def bcs_floats(values):
    return uleb(len(values)) + f32_bytes(values)


def score_reply(winner, loss_score, embedding, distance):
    return struct.pack("<Q", winner) + bcs_floats(loss_score) + bcs_floats(embedding) + bcs_floats(distance)


def gas_reply(status, coins):
    body = bcs_text(status) + uleb(len(coins))
    for amount, coin_id, digest in coins:
        body += struct.pack("<Q", amount) + bcs_text(coin_id) + bcs_text(digest)
    return body


def blake2b_hex(data):
    return hashlib.blake2b(bytes(data), digest_size=32).hexdigest()


@pytest.fixture
def side(side_process):
    side_process.clear()
    return side_process


@pytest.fixture(scope="module")
def proxy():
    """The download proxy, which is also the client's full-node URL (never
    contacted over gRPC by these tests). Models under /model/0x00..dead are
    missing."""
    server = doubles.ProxyDouble("/model/0x" + "0" * 60 + "dead", "/data/0x" + "0" * 60 + "dead")
    yield server
    server.stop()


def client_kwargs(side, proxy, **overrides):
    kwargs = {"rpc_url": proxy.url, "scoring_url": side.url, "admin_url": side.url, "faucet_url": side.url}
    kwargs.update(overrides)
    return {k: v for k, v in kwargs.items() if v is not None}


def call(kwargs, method, *args, **call_kwargs):
    """Awaits client.method(*args, **call_kwargs) on a new client."""
    async def main():
        client = await vorn_sdk.VornClient(**kwargs)
        return await getattr(client, method)(*args, **call_kwargs)

    return run(main)


def raised_by_call(kwargs, method, *args, **call_kwargs):
    """The exception the call itself raises (no awaitable may be made)."""
    async def main():
        client = await vorn_sdk.VornClient(**kwargs)
        try:
            made = getattr(client, method)(*args, **call_kwargs)
        except BaseException as error:  # noqa: BLE001 - the subject of the test
            return error
        made.cancel()
        return None

    error = run(main)
    assert error is not None, "the call made an awaitable instead of raising"
    return error


def failure_of_awaitable(kwargs, method, *args, **call_kwargs):
    """The exception delivered through the awaitable (the call itself succeeds)."""
    async def main():
        client = await vorn_sdk.VornClient(**kwargs)
        awaitable = getattr(client, method)(*args, **call_kwargs)
        assert isinstance(awaitable, asyncio.Future)
        try:
            await awaitable
        except Exception as error:  # noqa: BLE001 - the subject of the test
            return error
        return None

    error = run(main)
    assert error is not None, "the awaitable succeeded"
    return error


# ---------------------------------------------------------------- score

GOOD_MODEL = {"url": "https://m/1", "checksum": "c1", "size": 10}
SCORE_ARGS = ("https://data", [GOOD_MODEL], [0.5])


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((), {}, TypeError,
     "VornClient.score() missing 3 required positional arguments: 'data_url', 'models', and 'target_embedding'"),
    (SCORE_ARGS, {"data": b"x", "colour": 1}, TypeError,
     "VornClient.score() got an unexpected keyword argument 'colour'"),
    ((5, [], []), {"data": b"x"}, TypeError, "argument 'data_url': 'int' object cannot be converted to 'str'"),
    (("u", "models", []), {"data": b"x"}, TypeError, "argument 'models': Can't extract 'str' as a sequence"),
    (("u", 5, []), {"data": b"x"}, TypeError, "argument 'models': 'int' object cannot be converted to 'Sequence'"),
    (("u", [], "0.5"), {"data": b"x"}, TypeError,
     "argument 'target_embedding': Can't extract 'str' as a sequence"),
    (("u", [], [0.5, "x"]), {"data": b"x"}, TypeError, "argument 'target_embedding': must be real number, not str"),
    (SCORE_ARGS, {"data": bytearray(b"x")}, TypeError,
     "argument 'data': 'bytearray' object cannot be converted to 'bytes'"),
    (SCORE_ARGS, {"data": [1, 2]}, TypeError, "argument 'data': 'list' object cannot be converted to 'bytes'"),
    (SCORE_ARGS, {"data": (ctypes.c_ubyte * 2)()}, TypeError,
     "argument 'data': 'c_ubyte_Array_2' object cannot be converted to 'bytes'"),
    (SCORE_ARGS, {"data": b"x", "data_checksum": 5}, TypeError,
     "argument 'data_checksum': 'int' object cannot be converted to 'str'"),
    (SCORE_ARGS, {"data": b"x", "data_size": 1.0}, TypeError,
     "argument 'data_size': 'float' object cannot be interpreted as an integer"),
    (SCORE_ARGS, {"data": b"x", "seed": None}, TypeError,
     "argument 'seed': 'NoneType' object cannot be interpreted as an integer"),
    (SCORE_ARGS, {"data": b"x", "data_size": -1}, OverflowError, None),
    (SCORE_ARGS, {"data": b"x", "data_size": 2**64}, OverflowError, None),
    (SCORE_ARGS, {"data": b"x", "seed": -1}, OverflowError, None),
    (SCORE_ARGS, {}, ValueError, "Either data or both data_checksum and data_size are required"),
    (SCORE_ARGS, {"data_checksum": "c"}, ValueError, "Either data or both data_checksum and data_size are required"),
    (SCORE_ARGS, {"data_size": 3}, ValueError, "Either data or both data_checksum and data_size are required"),
    (SCORE_ARGS, {"data": None, "data_checksum": None, "data_size": 3}, ValueError,
     "Either data or both data_checksum and data_size are required"),
    # The data rule is checked before any model is read.
    (("u", [{"no": "url"}], []), {"data_checksum": "c"}, ValueError,
     "Either data or both data_checksum and data_size are required"),
    (("u", [{"checksum": "c", "size": 1}], []), {"data": b"x"}, ValueError, "missing 'url'"),
    (("u", [{"url": "m", "size": 1}], []), {"data": b"x"}, ValueError, "missing 'checksum'"),
    (("u", [{"url": "m", "checksum": "c"}], []), {"data": b"x"}, ValueError, "missing 'size'"),
    (("u", [GOOD_MODEL, {"url": "m"}], []), {"data": b"x"}, ValueError, "missing 'checksum'"),
    (("u", [5], []), {"data": b"x"}, ValueError, "missing 'url'"),
    (("u", [{"url": 5, "checksum": "c", "size": 1}], []), {"data": b"x"}, TypeError,
     "'int' object cannot be converted to 'str'"),
    (("u", [{"url": "m", "checksum": "c", "size": -1}], []), {"data": b"x"}, OverflowError, None),
    # Weights that are not a byte sequence count as absent.
    (("u", [{"url": "m", "encrypted_weights": "text"}], []), {"data": b"x"}, ValueError, "missing 'checksum'"),
])
def test_score_call_time_errors(side, proxy, args, kwargs, exc, text):
    error = raised_by_call(client_kwargs(side, proxy), "score", *args, **kwargs)
    assert type(error) is exc
    if text is not None:
        assert str(error) == text
    assert side.log() == []


def test_score_refuses_a_receiver_of_another_class():
    with pytest.raises(TypeError, match="VornClient"):
        vorn_sdk.VornClient.score(5, *SCORE_ARGS, data=b"x")


class Plain:
    def __init__(self, **fields):
        self.__dict__.update(fields)


DATA = b"\x00submission bytes\xff"


@pytest.mark.parametrize("kwargs, checksum, size", [
    ({"data": DATA}, blake2b_hex(DATA), len(DATA)),
    ({"data": b""}, blake2b_hex(b""), 0),
    ({"data": DATA, "data_checksum": "not the digest"}, "not the digest", len(DATA)),
    ({"data": DATA, "data_size": 0}, blake2b_hex(DATA), 0),
    ({"data": DATA, "data_checksum": "", "data_size": 2**64 - 1}, "", 2**64 - 1),
    ({"data_checksum": "given", "data_size": 7}, "given", 7),
])
def test_score_derives_checksum_and_size_from_data(side, proxy, kwargs, checksum, size):
    call(client_kwargs(side, proxy), "score", "https://data/1", [], [], **kwargs)
    (entry,) = side.log(Side.SCORE)
    assert entry["decoded"] == {
        "data_url": "https://data/1",
        "data_checksum": checksum,
        "data_size": size,
        "model_manifests": [],
        "target_embedding": [],
        "seed": 0,
    }
    # The bytes of data are never sent.
    if kwargs.get("data"):
        assert kwargs["data"].hex() not in entry["request"]


WEIGHTS = bytes(range(40))


@pytest.mark.parametrize("model, sent", [
    (GOOD_MODEL, {"url": "https://m/1", "checksum": "c1", "size": 10, "decryption_key": None}),
    (types.SimpleNamespace(url="u", checksum="c", size=2**64 - 1, decryption_key="k"),
     {"url": "u", "checksum": "c", "size": 2**64 - 1, "decryption_key": "k"}),
    (Plain(url="u", checksum="c", size=3, decryption_key=None),
     {"url": "u", "checksum": "c", "size": 3, "decryption_key": None}),
    ({"url": "u", "checksum": "c", "size": 3, "decryption_key": b"not text"},
     {"url": "u", "checksum": "c", "size": 3, "decryption_key": None}),
    # A text without a UTF-8 form counts as no key; it fails nothing.
    ({"url": "u", "checksum": "c", "size": 3, "decryption_key": "\ud800"},
     {"url": "u", "checksum": "c", "size": 3, "decryption_key": None}),
    (Plain(url="u", checksum="c", size=3, decryption_key="k\udfff"),
     {"url": "u", "checksum": "c", "size": 3, "decryption_key": None}),
    ({"url": "u", "checksum": "ignored", "size": 999, "encrypted_weights": WEIGHTS},
     {"url": "u", "checksum": blake2b_hex(WEIGHTS), "size": len(WEIGHTS), "decryption_key": None}),
    ({"url": "u", "encrypted_weights": bytearray(WEIGHTS), "decryption_key": "key"},
     {"url": "u", "checksum": blake2b_hex(WEIGHTS), "size": len(WEIGHTS), "decryption_key": "key"}),
    (Plain(url="u", encrypted_weights=[1, 2, 255]),
     {"url": "u", "checksum": blake2b_hex([1, 2, 255]), "size": 3, "decryption_key": None}),
    ({"url": "u", "checksum": "c", "size": 4, "encrypted_weights": None},
     {"url": "u", "checksum": "c", "size": 4, "decryption_key": None}),
])
def test_score_reads_each_model_by_attribute_or_key(side, proxy, model, sent):
    call(client_kwargs(side, proxy), "score", "d", [model, GOOD_MODEL], [], data=b"")
    (entry,) = side.log(Side.SCORE)
    assert entry["decoded"]["model_manifests"] == [
        sent, {"url": "https://m/1", "checksum": "c1", "size": 10, "decryption_key": None}]


class Content(bytes):
    """A bytes subclass: read like bytes."""


@pytest.mark.parametrize("size", [20 << 10, 3 << 20], ids=["20KiB", "3MiB"])
def test_score_hashes_content_above_the_size_limit(side, proxy, size):
    """Data and weights from 16 KiB on (bytes held, a bytearray, memoryviews, a
    ctypes array and a list copied) are hashed by the body; the checksums are
    hashlib's."""
    data = Content(bytes(range(256)) * (size // 256))
    weights = bytes(range(255, -1, -1)) * (size // 256)
    models = [{"url": "a", "encrypted_weights": weights}, Plain(url="b", encrypted_weights=bytearray(data[1:])),
              {"url": "c", "encrypted_weights": list(weights[:20 << 10]), "decryption_key": "k"},
              {"url": "d", "encrypted_weights": memoryview(bytearray(weights))[1:]},
              {"url": "e", "encrypted_weights": (ctypes.c_ubyte * len(weights)).from_buffer_copy(weights)},
              {"url": "f", "encrypted_weights": memoryview(weights).cast("B", (256, len(weights) // 256))[::-1]}]
    call(client_kwargs(side, proxy), "score", "d", models, [], data=data)
    (entry,) = side.log(Side.SCORE)
    assert (entry["decoded"]["data_checksum"], entry["decoded"]["data_size"]) == (blake2b_hex(data), len(data))
    assert entry["decoded"]["model_manifests"] == [
        {"url": "a", "checksum": blake2b_hex(weights), "size": len(weights), "decryption_key": None},
        {"url": "b", "checksum": blake2b_hex(data[1:]), "size": len(data) - 1, "decryption_key": None},
        {"url": "c", "checksum": blake2b_hex(weights[:20 << 10]), "size": 20 << 10, "decryption_key": "k"},
        {"url": "d", "checksum": blake2b_hex(weights[1:]), "size": len(weights) - 1, "decryption_key": None},
        {"url": "e", "checksum": blake2b_hex(weights), "size": len(weights), "decryption_key": None},
        {"url": "f", "checksum": blake2b_hex(bytes(models[5]["encrypted_weights"])), "size": len(weights),
         "decryption_key": None}]


@pytest.mark.parametrize("embedding, sent", [
    ([], []),
    ([0.1, -2.5, 3], [f32(0.1), -2.5, 3.0]),
    ((1.0, 1e40, -1e40), [1.0, float("inf"), float("-inf")]),
    (range(3), [0.0, 1.0, 2.0]),
])
def test_score_sends_the_embedding_as_32_bit_floats_and_the_seed(side, proxy, embedding, sent):
    call(client_kwargs(side, proxy), "score", "d", (), embedding, data=b"x", seed=2**64 - 1)
    (entry,) = side.log(Side.SCORE)
    assert entry["decoded"]["target_embedding"] == sent
    assert entry["decoded"]["seed"] == 2**64 - 1


NOT_A_SEQUENCE = "argument 'models': '{}' object cannot be converted to 'Sequence'"


@pytest.mark.parametrize("models, refused_as", [
    (GOOD_MODEL, "dict"),
    (collections.UserDict(GOOD_MODEL), "UserDict"),
    (types.MappingProxyType(GOOD_MODEL), "mappingproxy"),
    (types.SimpleNamespace(**GOOD_MODEL), "SimpleNamespace"),
    ([GOOD_MODEL], None),
    ((GOOD_MODEL,), None),
    (SequenceOf([GOOD_MODEL]), None),
    (OnlyGetitem([GOOD_MODEL]), "OnlyGetitem"),
], ids=["dict", "UserDict", "MappingProxyType", "namespace", "list", "tuple", "Sequence", "only-getitem"])
def test_score_models_must_be_a_sequence_never_a_mapping(side, proxy, models, refused_as):
    if refused_as is not None:
        error = raised_by_call(client_kwargs(side, proxy), "score", "d", models, [], data=b"")
        assert (type(error), str(error)) == (TypeError, NOT_A_SEQUENCE.format(refused_as))
        assert side.log() == []
        return
    call(client_kwargs(side, proxy), "score", "d", models, [], data=b"")
    (entry,) = side.log(Side.SCORE)
    assert entry["decoded"]["model_manifests"] == [
        {"url": "https://m/1", "checksum": "c1", "size": 10, "decryption_key": None}]


def test_score_accepts_manifest_like_namespaces_and_a_target_embedding(side, proxy):
    # What get_model_manifests and get_targets give back, passed on unchanged.
    manifest = types.SimpleNamespace(model_id="0x1", url="https://w", checksum="ab" * 32, size=5,
                                     decryption_key="secret")
    target = types.SimpleNamespace(embedding=[0.25, 0.75])
    call(client_kwargs(side, proxy), "score", "d", [manifest], target.embedding, data_checksum="c", data_size=1)
    (entry,) = side.log(Side.SCORE)
    assert entry["decoded"]["model_manifests"] == [
        {"url": "https://w", "checksum": "ab" * 32, "size": 5, "decryption_key": "secret"}]
    assert entry["decoded"]["target_embedding"] == [0.25, 0.75]


@pytest.mark.parametrize("reply, expected", [
    (score_reply(2, [0.5, 1.25], [1.0, -3.0, 0.1], [7.5]),
     {"winner": 2, "loss_score": [0.5, 1.25], "embedding": [1.0, -3.0, f32(0.1)], "distance": [7.5]}),
    # Nothing is checked: the winner beyond the lists, lists of other lengths.
    (score_reply(2**64 - 1, [], [], [1.0, 2.0]),
     {"winner": 2**64 - 1, "loss_score": [], "embedding": [], "distance": [1.0, 2.0]}),
])
def test_score_result_is_a_namespace_in_wire_order(side, proxy, reply, expected):
    side.reply(Side.SCORE, reply)
    result = call(client_kwargs(side, proxy), "score", *SCORE_ARGS, data=b"x")
    assert type(result) is types.SimpleNamespace
    assert list(vars(result)) == ["winner", "loss_score", "embedding", "distance"]
    assert vars(result) == expected
    assert type(result.winner) is int
    assert all(type(v) is float for v in result.loss_score + result.embedding + result.distance)


SCORING_FAILURES = [
    ({"status": 5, "message": "no such model"},
     "gRPC error: code: 'Some requested entity was not found', message: \"no such model\""),
    ({"status": 14, "message": 'busy "now"\n'},
     "gRPC error: code: 'The service is currently unavailable', message: \"busy \\\"now\\\"\\n\""),
    ({"status": 13, "message": ""}, "gRPC error: code: 'Internal error'"),
    ({"messages": ["0700000000000000"]}, "gRPC error: code: 'Internal error', message: \"unexpected end of input\""),
    # Escaped as the full status text escapes its message.
    ({"status": 3, "message": "nul\x00 ls\u2028 shy\u00ad zw\u200b caf\u00e9 \\"},
     "gRPC error: code: 'Client specified an invalid argument', "
     "message: \"nul\\u{0} ls\\u{2028} shy\\u{ad} zw\\u{200b} caf\u00e9 \\\\\""),
]


@pytest.mark.parametrize("action, text", SCORING_FAILURES)
def test_score_failures_show_the_short_status_form(side, proxy, action, text):
    side.script(Side.SCORE, action)
    error = failure_of_awaitable(client_kwargs(side, proxy), "score", *SCORE_ARGS, data=b"x")
    assert type(error) is RuntimeError
    assert str(error) == text


@pytest.mark.parametrize("method, args, kwargs", [
    ("score", SCORE_ARGS, {"data": b"x"}),
    ("scoring_health", (), {}),
])
def test_scoring_without_a_scoring_endpoint_fails_through_the_awaitable(side, proxy, method, args, kwargs):
    error = failure_of_awaitable(client_kwargs(side, proxy, scoring_url=None), method, *args, **kwargs)
    assert type(error) is RuntimeError
    assert str(error) == "Service not configured: No scoring_url was provided when creating VornClient"
    assert side.log() == []


def test_two_score_calls_on_one_client_reach_the_service_one_after_the_other(side, proxy):
    side.script(Side.SCORE, {"delay": 0.3, "messages": [score_reply(1, [], [], []).hex()]},
                {"messages": [score_reply(2, [], [], []).hex()]})

    async def main():
        client = await vorn_sdk.VornClient(**client_kwargs(side, proxy))
        return await asyncio.gather(client.score(*SCORE_ARGS, data=b"a"), client.score(*SCORE_ARGS, data=b"b"))

    results = dict(zip([blake2b_hex(b"a"), blake2b_hex(b"b")], run(main)))
    # Either may come first; the second reaches the service only once the
    # first (held 0.3 s by the service) has finished.
    one, two = side.log(Side.SCORE)
    assert two["arrived"] >= one["arrived"] + 0.29
    assert results[one["decoded"]["data_checksum"]].winner == 1
    assert results[two["decoded"]["data_checksum"]].winner == 2


def test_cancelling_score_abandons_the_call_and_frees_the_scoring_client(side, proxy):
    side.script(Side.SCORE, {"delay": 20, "messages": [score_reply(1, [], [], []).hex()]},
                {"messages": [score_reply(2, [], [], []).hex()]})

    async def main():
        client = await vorn_sdk.VornClient(**client_kwargs(side, proxy))
        slow = client.score(*SCORE_ARGS, data=b"a")
        for _ in range(200):
            if side.log(Side.SCORE):
                break
            await asyncio.sleep(0.02)
        slow.cancel()
        with pytest.raises(asyncio.CancelledError):
            await slow
        return await asyncio.wait_for(client.score(*SCORE_ARGS, data=b"b"), 10)

    assert run(main).winner == 2
    deadline = time.monotonic() + 10
    while not side.log(Side.SCORE)[0]["cancelled"] and time.monotonic() < deadline:
        time.sleep(0.02)
    first, second = side.log(Side.SCORE)
    assert first["cancelled"] is True
    assert second["decoded"]["data_checksum"] == blake2b_hex(b"b")


# ---------------------------------------------------------------- scoring_health, advance_epoch


@pytest.mark.parametrize("reply, expected", [(None, True), ("01", True), ("00", False)])
def test_scoring_health_returns_the_flag(side, proxy, reply, expected):
    if reply is not None:
        side.reply(Side.HEALTH, bytes.fromhex(reply))
    assert call(client_kwargs(side, proxy), "scoring_health") is expected
    (entry,) = side.log(Side.HEALTH)
    assert entry["decoded"] == {}


@pytest.mark.parametrize("action, text", SCORING_FAILURES[:3] + [
    ({"messages": ["02"]}, "gRPC error: code: 'Internal error', message: \"expected boolean\""),
    ({"messages": ["0100"]}, "gRPC error: code: 'Internal error', message: \"remaining input\""),
])
def test_scoring_health_failures(side, proxy, action, text):
    side.script(Side.HEALTH, action)
    error = failure_of_awaitable(client_kwargs(side, proxy), "scoring_health")
    assert type(error) is RuntimeError
    assert str(error) == text


@pytest.mark.parametrize("epoch", [0, 7, 2**64 - 1])
def test_advance_epoch_returns_the_new_epoch(side, proxy, epoch):
    side.reply(Side.ADVANCE_EPOCH, struct.pack("<Q", epoch))
    result = call(client_kwargs(side, proxy), "advance_epoch")
    assert type(result) is int and result == epoch
    (entry,) = side.log(Side.ADVANCE_EPOCH)
    assert entry["decoded"] == {}


@pytest.mark.parametrize("action, text", [
    ({"status": 9, "message": "not localnet"},
     "gRPC error: code: 'The system is not in a state required for the operation's execution', "
     "message: \"not localnet\""),
    ({"status": 12}, "gRPC error: code: 'Operation is not implemented or not supported'"),
    ({"messages": ["01"]}, "gRPC error: code: 'Internal error', message: \"unexpected end of input\""),
    ({"status": 9, "message": "\x00\x1b\u2029"},
     "gRPC error: code: 'The system is not in a state required for the operation's execution', "
     "message: \"\\u{0}\\u{1b}\\u{2029}\""),
])
def test_advance_epoch_failures(side, proxy, action, text):
    side.script(Side.ADVANCE_EPOCH, action)
    error = failure_of_awaitable(client_kwargs(side, proxy), "advance_epoch")
    assert type(error) is RuntimeError
    assert str(error) == text


def test_advance_epoch_without_an_admin_endpoint_fails_through_the_awaitable(side, proxy):
    error = failure_of_awaitable(client_kwargs(side, proxy, admin_url=None), "advance_epoch")
    assert type(error) is RuntimeError
    assert str(error) == "Service not configured: No admin_url was provided when creating VornClient"
    assert side.log() == []


@pytest.mark.parametrize("method", ["scoring_health", "advance_epoch"])
def test_methods_without_arguments_refuse_them(side, proxy, method):
    error = raised_by_call(client_kwargs(side, proxy), method, 1)
    assert type(error) is TypeError


# ---------------------------------------------------------------- request_faucet


def test_request_faucet_returns_the_faucets_reply(side, proxy):
    result = call(client_kwargs(side, proxy), "request_faucet", ADDRESS)
    assert type(result) is types.SimpleNamespace
    assert list(vars(result)) == ["status", "coins_sent"]
    assert result.status == "success"
    (coin,) = result.coins_sent
    assert list(vars(coin)) == ["amount", "id", "transfer_tx_digest"]
    assert vars(coin) == {"amount": 1_000_000_000, "id": "0x" + "ab" * 32, "transfer_tx_digest": "digest"}
    (entry,) = side.log(Side.REQUEST_GAS)
    assert entry["decoded"] == {"recipient": ADDRESS}


@pytest.mark.parametrize("address", ["not an address", "", "0X" + "AB" * 32, "é"])
def test_request_faucet_sends_the_address_text_unchanged(side, proxy, address):
    side.reply(Side.REQUEST_GAS, gas_reply("queued", [(1, "x", "y"), (2**64 - 1, "", "ü")]))
    result = call(client_kwargs(side, proxy), "request_faucet", address=address)
    assert result.status == "queued"
    assert [vars(c) for c in result.coins_sent] == [
        {"amount": 1, "id": "x", "transfer_tx_digest": "y"},
        {"amount": 2**64 - 1, "id": "", "transfer_tx_digest": "ü"}]
    (entry,) = side.log(Side.REQUEST_GAS)
    assert entry["decoded"] == {"recipient": address}


def test_request_faucet_with_no_coins(side, proxy):
    side.reply(Side.REQUEST_GAS, gas_reply("", []))
    result = call(client_kwargs(side, proxy), "request_faucet", ADDRESS)
    assert vars(result) == {"status": "", "coins_sent": []}


def test_request_faucet_without_a_faucet_raises_at_the_call(side, proxy):
    error = raised_by_call(client_kwargs(side, proxy, faucet_url=None), "request_faucet", ADDRESS)
    assert type(error) is RuntimeError
    assert str(error) == "No faucet_url was provided when creating VornClient"


def test_request_faucet_without_a_faucet_raises_before_looking_for_a_loop(side, proxy):
    async def make():
        return await vorn_sdk.VornClient(**client_kwargs(side, proxy, faucet_url=None))

    client = run(make)
    # No event loop runs here: the faucet check still comes first.
    with pytest.raises(RuntimeError) as err:
        client.request_faucet(ADDRESS)
    assert str(err.value) == "No faucet_url was provided when creating VornClient"
    with pytest.raises(TypeError) as err:
        client.request_faucet(5)
    assert str(err.value) == "argument 'address': 'int' object cannot be converted to 'str'"


def test_request_faucet_with_a_faucet_but_no_loop_raises_asyncios_error(side, proxy):
    async def make():
        return await vorn_sdk.VornClient(**client_kwargs(side, proxy))

    client = run(make)
    with pytest.raises(RuntimeError, match="no running event loop"):
        client.request_faucet(ADDRESS)
    assert side.log() == []


@pytest.mark.parametrize("action, start", [
    ({"status": 8, "message": "slow down"},
     'status: ResourceExhausted, message: "slow down", details: [], metadata: MetadataMap { headers: {'),
    ({"messages": ["00"]},
     'status: Internal, message: "unexpected end of input", details: [], metadata: MetadataMap { headers: {'),
])
def test_request_faucet_failures_show_the_full_status_text(side, proxy, action, start):
    side.script(Side.REQUEST_GAS, action)
    error = failure_of_awaitable(client_kwargs(side, proxy), "request_faucet", ADDRESS)
    assert type(error) is RuntimeError
    assert str(error).startswith(start), str(error)
    assert not str(error).startswith("gRPC error: ")


def test_a_faucet_reply_that_does_not_read_wins_over_the_trailers_status(side, proxy):
    side.script(Side.REQUEST_GAS, {"messages": ["00"], "initial": {"x-head": "h"}, "trailers": {"x-tail": "t"},
                                   "status": 8, "message": "slow down"})
    error = failure_of_awaitable(client_kwargs(side, proxy), "request_faucet", ADDRESS)
    assert type(error) is RuntimeError
    assert str(error) == ('status: Internal, message: "unexpected end of input", details: [], '
                          'metadata: MetadataMap { headers: {"x-head": "h"} }')


# ---------------------------------------------------------------- downloads

ONE = "0x" + "0" * 63 + "1"
MISSING = "0x" + "0" * 60 + "dead"


@pytest.mark.parametrize("method, prefix", [("fetch_model", "/model/"), ("fetch_submission_data", "/data/")])
@pytest.mark.parametrize("given, display", [
    ("0x1", ONE),
    (ONE, ONE),
    ("0x" + "AB" * 32, "0x" + "ab" * 32),
    ("ab" * 32, "0x" + "ab" * 32),
])
def test_downloads_return_the_body_of_the_path_built_from_the_id(proxy, method, prefix, given, display):
    # The proxy double answers such paths with the path itself.
    result = call({"rpc_url": proxy.url}, method, given)
    assert type(result) is bytes
    assert result == (prefix + display).encode()


@pytest.mark.parametrize("method", ["fetch_model", "fetch_submission_data"])
def test_a_404_fails_on_every_proxy_with_the_all_failed_text(proxy, method):
    error = failure_of_awaitable({"rpc_url": proxy.url}, method, MISSING)
    assert type(error) is RuntimeError
    assert str(error) == "All 1 validators failed, last error: Validator returned error 404: not found"


@pytest.mark.parametrize("method", ["fetch_model", "fetch_submission_data"])
@pytest.mark.parametrize("given", ["1", "ab" * 31, "", "0xzz", "0x" + "1" * 65])
def test_malformed_ids_fail_through_the_awaitable(proxy, method, given):
    error = failure_of_awaitable({"rpc_url": proxy.url}, method, given)
    assert type(error) is ValueError
    assert str(error) == "ObjectID hex literal must start with 0x"


@pytest.mark.parametrize("method, param", [("fetch_model", "model_id"), ("fetch_submission_data", "target_id")])
def test_download_ids_must_be_text_at_the_call(proxy, method, param):
    error = raised_by_call({"rpc_url": proxy.url}, method, b"0x1")
    assert type(error) is TypeError
    assert str(error) == "argument '%s': 'bytes' object cannot be converted to 'str'" % param


def test_downloads_run_in_parallel_and_without_a_node():
    # Every answer waits a while before it starts, so downloads made one after
    # the other could not all be open at once.
    proxy = doubles.ProxyDouble(hold_ms=500)
    try:
        async def main():
            client = await vorn_sdk.VornClient(proxy.url)
            return await asyncio.gather(*(client.fetch_model("0x%x" % i) for i in range(1, 6)),
                                        client.fetch_submission_data("0x2"))

        results = run(main)
        timeline = proxy.timeline()
    finally:
        proxy.stop()
    models = [("/model/0x" + "0" * 63 + str(i)) for i in range(1, 6)]
    data = "/data/0x" + "0" * 63 + "2"
    assert results == [path.encode() for path in models + [data]]
    # Six plain downloads and nothing else: no gRPC call reached the URL, which
    # is also the client's full-node URL.
    assert sorted(e["path"] for e in timeline) == sorted(models + [data])
    assert {e["method"] for e in timeline} == {"GET"}
    # All six were open at the same time: each arrived before any had finished.
    assert max(e["arrived"] for e in timeline) < min(e["finished"] for e in timeline), timeline


# ---------------------------------------------------------------- order of calls


@pytest.mark.parametrize("method, path, argument, field", [
    ("score", Side.SCORE, lambda i: ("https://data/%d" % i, [], []), "data_url"),
    ("request_faucet", Side.REQUEST_GAS, lambda i: ("recipient %d" % i,), "recipient"),
])
def test_gathered_calls_reach_their_service_in_call_order(side, proxy, method, path, argument, field):
    """Each call takes its place in its service's queue when it is made."""
    async def main():
        client = await vorn_sdk.VornClient(**client_kwargs(side, proxy))
        for _ in range(3):
            side.clear()
            made = [argument(i) for i in range(12)]
            kwargs = {"data": b"x"} if method == "score" else {}
            await asyncio.gather(*(getattr(client, method)(*args, **kwargs) for args in made))
            assert [e["decoded"][field] for e in side.log(path)] == [args[0] for args in made]

    run(main)
