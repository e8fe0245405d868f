"""VornClient target, challenge and model-manifest queries against the fake full
node: the requests as the node decodes them, the results and their text forms,
errors raised by the call and errors raised through the awaitable."""
import asyncio
import collections
import collections.abc
import types

import pytest

import vorn_sdk
from vorn_testkit.client import client_of, run
from vorn_testkit.doubles import messages
from vorn_testkit.encodings import f32
from vorn_testkit.shapes import OnlyGetitem, SequenceOf

pytestmark = pytest.mark.timeout(60)

state_service = messages("state_service")
ledger_service = messages("ledger_service")
target_pb2 = messages("target")
system_state_pb2 = messages("system_state")
model_pb2 = messages("model")
manifest_pb2 = messages("manifest")
staking_pb2 = messages("staking")
validator_pb2 = messages("validator")

DEFAULT_MASK = ["id", "status", "generation_epoch", "reward_pool", "embedding", "model_ids",
                "distance_threshold", "submitter", "winning_model_id", "bond_amount"]
TARGET_KEYS = ["id", "status", "embedding", "model_ids", "distance_threshold", "reward_pool",
               "generation_epoch", "bond_amount", "submitter", "winning_model_id"]
CHALLENGE_KEYS = ["id", "target_id", "challenger", "challenger_bond", "challenge_epoch", "status", "verdict",
                  "distance_threshold", "winning_distance_score", "winning_model_id"]
MANIFEST_KEYS = ["url", "checksum", "size", "decryption_key"]
EXPECTED_IDS = "Expected a list of model ID strings or an object with .model_ids"


def keys(namespace):
    assert type(namespace) is types.SimpleNamespace
    return list(vars(namespace))


def call(node, method, *args, **kwargs):
    """Awaits client.method(*args, **kwargs) on a new client of `node`."""
    async def main():
        client = await client_of(node)
        return await getattr(client, method)(*args, **kwargs)

    return run(main)


def failure(node, method, *args, **kwargs):
    """The exception that awaiting client.method(...) raises; the call itself must succeed."""
    async def main():
        client = await client_of(node)
        awaitable = getattr(client, method)(*args, **kwargs)
        assert isinstance(awaitable, asyncio.Future)
        with pytest.raises(Exception) as err:
            await awaitable
        return err.value

    return run(main)


def call_time_error(node, method, *args, **kwargs):
    """The exception that the call client.method(...) raises before any awaitable exists."""
    async def main():
        client = await client_of(node)
        with pytest.raises(BaseException) as err:
            getattr(client, method)(*args, **kwargs)
        return err.value

    error = run(main)
    assert node.log() == []  # nothing reached the node
    return error


def sent(node, method, request_class):
    (entry,) = node.log(method)
    request = request_class()
    request.ParseFromString(bytes.fromhex(entry["request"]))
    return request


# ---------------------------------------------------------------- list_targets


@pytest.mark.parametrize("kwargs, paths", [
    ({}, DEFAULT_MASK),
    ({"read_mask": None}, DEFAULT_MASK),
    ({"read_mask": "  id ,\tstatus \n"}, ["id", "status"]),
    ({"read_mask": "id,,status"}, ["id", "", "status"]),
    ({"read_mask": ""}, [""]),
    ({"read_mask": ","}, ["", ""]),
    ({"read_mask": " , "}, ["", ""]),
    # Unicode White_Space beyond ASCII: ideographic space, no-break space,
    # paragraph separator, next line, en quad.
    ({"read_mask": "\u3000id\u00a0,\u2029status\x85,\u2000x"}, ["id", "status", "x"]),
    # The information separators are not White_Space (str.strip() would remove
    # them); nor is the zero-width space. Blanks inside a path stay.
    ({"read_mask": "\x1fid\x1c,\u200bstatus, a b "}, ["\x1fid\x1c", "\u200bstatus", "a b"]),
    ({"read_mask": "\u00e9t\u00e9 "}, ["\u00e9t\u00e9"]),
    ({"read_mask": "\u3000\U0001f600\u2003,\U0001f600"}, ["\U0001f600", "\U0001f600"]),
    ({"read_mask": " " * 100_000 + "id" + "\u3000" * 50_000}, ["id"]),
])
def test_list_targets_sends_the_read_mask(fake_node, kwargs, paths):
    call(fake_node, "list_targets", **kwargs)
    request = sent(fake_node, "ListTargets", state_service.ListTargetsRequest)
    assert list(request.read_mask.paths) == paths
    for field in ("status", "epoch", "page_size", "page_token"):
        assert not request.HasField(field)


@pytest.mark.parametrize("kwargs, status, epoch, page_size", [
    ({"status": "open", "epoch": 7, "limit": 25}, "open", 7, 25),
    ({"status": "", "epoch": 0, "limit": 0}, "", 0, 0),
    ({"epoch": 2**64 - 1, "limit": 2**32 - 1}, None, 2**64 - 1, 2**32 - 1),
    ({"status": "Weird Status\u00e9", "epoch": None, "limit": None}, "Weird Status\u00e9", None, None),
])
def test_filters_go_to_the_node_unchanged(fake_node, kwargs, status, epoch, page_size):
    for method in ("list_targets", "get_targets"):
        fake_node.clear()
        call(fake_node, method, **kwargs)
        request = sent(fake_node, "ListTargets", state_service.ListTargetsRequest)
        for field, value in (("status", status), ("epoch", epoch), ("page_size", page_size)):
            assert request.HasField(field) == (value is not None), (method, field)
            if value is not None:
                assert getattr(request, field) == value
        assert not request.HasField("page_token")
        assert list(request.read_mask.paths) == DEFAULT_MASK


def test_the_positional_order_is_status_epoch_limit_read_mask(fake_node):
    call(fake_node, "list_targets", "open", 3, 4, "id")
    request = sent(fake_node, "ListTargets", state_service.ListTargetsRequest)
    assert (request.status, request.epoch, request.page_size, list(request.read_mask.paths)) == ("open", 3, 4, ["id"])


def full_target():
    return target_pb2.Target(
        id="ab1", embedding=[0.1, -2.5, 3.0], model_ids=["0xab1", "cd", "", "0X12"], distance_threshold=0.3,
        reward_pool=2**64 - 1, generation_epoch=5, status="open", fill_epoch=9, submitter="ee",
        winning_model_id="0xff", winning_model_owner="not carried", bond_amount=12)


def test_list_targets_result_and_text_forms(fake_node):
    bare = target_pb2.Target(id="0xab1")  # what a node honouring the mask "id" sends
    prefixes = [target_pb2.Target(id=""), target_pb2.Target(id="0X12"), target_pb2.Target(id="x"),
                target_pb2.Target()]
    fake_node.reply("ListTargets", state_service.ListTargetsResponse(
        targets=[full_target(), bare, *prefixes], next_page_token=b"abc"))
    page = call(fake_node, "list_targets")
    assert keys(page) == ["targets", "next_page_token"]
    assert page.next_page_token == "abc"
    full, bare_ns, *prefixed = page.targets
    assert keys(full) == TARGET_KEYS
    assert vars(full) == {
        "id": "0xab1", "status": "open", "embedding": [f32(0.1), -2.5, 3.0],
        "model_ids": ["0xab1", "0xcd", "0x", "0x0X12"], "distance_threshold": f32(0.3),
        "reward_pool": 2**64 - 1, "generation_epoch": 5, "bond_amount": 12, "submitter": "0xee",
        "winning_model_id": "0xff"}
    assert keys(bare_ns) == TARGET_KEYS
    assert vars(bare_ns) == {
        "id": "0xab1", "status": "", "embedding": [], "model_ids": [], "distance_threshold": 0.0,
        "reward_pool": 0, "generation_epoch": 0, "bond_amount": 0, "submitter": None, "winning_model_id": None}
    assert [t.id for t in prefixed] == ["0x", "0x0X12", "0xx", ""]


@pytest.mark.parametrize("token, text", [
    (None, None),
    (b"abc", "abc"),
    (b"", ""),
    ("\u00e9\u4e2d".encode(), "\u00e9\u4e2d"),
    (b"\xff\xfe", ""),         # not UTF-8
    (b"ab\xc3", ""),           # a cut sequence
    (b"\xed\xa0\x80", ""),     # an encoded surrogate
    (b"a\x00b", "a\x00b"),
])
def test_page_tokens(fake_node, token, text):
    for method, node_method, page_class, items in (
            ("list_targets", "ListTargets", state_service.ListTargetsResponse, "targets"),
            ("list_challenges", "ListChallenges", state_service.ListChallengesResponse, "challenges")):
        reply = page_class()
        if token is not None:
            reply.next_page_token = token
        fake_node.reply(node_method, reply)
        page = call(fake_node, method)
        assert getattr(page, items) == []
        assert page.next_page_token == text


def test_get_targets_returns_a_plain_list_and_drops_the_token(fake_node):
    fake_node.reply("ListTargets", state_service.ListTargetsResponse(
        targets=[full_target(), target_pb2.Target(id="0x2")], next_page_token=b"more"))
    targets = call(fake_node, "get_targets")
    assert type(targets) is list
    assert [keys(t) for t in targets] == [TARGET_KEYS, TARGET_KEYS]
    assert [t.id for t in targets] == ["0xab1", "0x2"]
    assert targets[0].model_ids == ["0xab1", "0xcd", "0x", "0x0X12"]
    fake_node.clear()
    assert call(fake_node, "get_targets") == []


# ---------------------------------------------------------------- challenges


def test_get_challenge_result_and_request(fake_node):
    fake_node.reply("GetChallenge", state_service.GetChallengeResponse(challenge=target_pb2.Challenge(
        id="c1", target_id="0xt1", challenger="abcd", challenger_bond=2**64 - 1, challenge_epoch=4,
        status="pending", verdict="upheld", win_reason="not carried", distance_threshold=0.25,
        winning_distance_score=0.1, winning_model_id="m")))
    challenge = call(fake_node, "get_challenge", "c1")
    assert keys(challenge) == CHALLENGE_KEYS
    assert vars(challenge) == {
        "id": "0xc1", "target_id": "0xt1", "challenger": "abcd", "challenger_bond": 2**64 - 1,
        "challenge_epoch": 4, "status": "pending", "verdict": "upheld", "distance_threshold": 0.25,
        "winning_distance_score": f32(0.1), "winning_model_id": "0xm"}
    request = sent(fake_node, "GetChallenge", state_service.GetChallengeRequest)
    assert request.challenge_id == "c1"
    assert not request.HasField("read_mask")


def test_a_challenge_with_absent_fields(fake_node):
    fake_node.reply("GetChallenge", state_service.GetChallengeResponse(challenge=target_pb2.Challenge(id="")))
    challenge = call(fake_node, "get_challenge", challenge_id="anything, sent unchanged")
    assert vars(challenge) == {
        "id": "0x", "target_id": "", "challenger": "", "challenger_bond": 0, "challenge_epoch": 0, "status": "",
        "verdict": None, "distance_threshold": None, "winning_distance_score": None, "winning_model_id": None}
    assert sent(fake_node, "GetChallenge", state_service.GetChallengeRequest).challenge_id == (
        "anything, sent unchanged")


def test_a_reply_without_a_challenge_fails(fake_node):
    error = failure(fake_node, "get_challenge", "c1")
    assert type(error) is RuntimeError and str(error) == "Challenge not found"


def test_list_challenges_request_and_page(fake_node):
    fake_node.reply("ListChallenges", state_service.ListChallengesResponse(challenges=[
        target_pb2.Challenge(id="0xc1", target_id="t", distance_threshold=0.5),
        target_pb2.Challenge()]))
    page = call(fake_node, "list_challenges", "t9", "open", 3, 10)
    assert keys(page) == ["challenges", "next_page_token"]
    assert page.next_page_token is None
    first, empty = page.challenges
    assert keys(first) == CHALLENGE_KEYS
    assert (first.id, first.target_id, first.distance_threshold, first.verdict) == ("0xc1", "0xt", 0.5, None)
    assert (empty.id, empty.target_id, empty.winning_model_id) == ("", "", None)
    request = sent(fake_node, "ListChallenges", state_service.ListChallengesRequest)
    assert (request.target_id, request.status, request.epoch, request.page_size) == ("t9", "open", 3, 10)
    assert not request.HasField("page_token") and not request.HasField("read_mask")


def test_list_challenges_without_filters(fake_node):
    page = call(fake_node, "list_challenges", target_id=None, status=None, epoch=None, limit=None)
    assert page.challenges == [] and page.next_page_token is None
    request = sent(fake_node, "ListChallenges", state_service.ListChallengesRequest)
    for field in ("target_id", "status", "epoch", "page_size", "page_token", "read_mask"):
        assert not request.HasField(field)


# ---------------------------------------------------------------- errors


@pytest.mark.parametrize("method, args, kwargs, exc, text", [
    ("list_targets", (), {"status": 5}, TypeError, "argument 'status': 'int' object cannot be converted to 'str'"),
    ("list_targets", (), {"read_mask": b"id"}, TypeError,
     "argument 'read_mask': 'bytes' object cannot be converted to 'str'"),
    ("list_targets", (), {"read_mask": ["id"]}, TypeError,
     "argument 'read_mask': 'list' object cannot be converted to 'str'"),
    ("list_targets", (), {"epoch": "1"}, TypeError,
     "argument 'epoch': 'str' object cannot be interpreted as an integer"),
    ("list_targets", (), {"epoch": 1.0}, TypeError,
     "argument 'epoch': 'float' object cannot be interpreted as an integer"),
    ("list_targets", (), {"epoch": -1}, OverflowError, None),
    ("list_targets", (), {"epoch": 2**64}, OverflowError, None),
    ("list_targets", (), {"limit": -1}, OverflowError, None),
    ("list_targets", (), {"limit": 2**32}, OverflowError, "out of range integral type conversion attempted"),
    ("list_targets", ("a", 1, 2, "id", 5), {}, TypeError, None),
    ("get_targets", (), {"read_mask": "id"}, TypeError,
     "VornClient.get_targets() got an unexpected keyword argument 'read_mask'"),
    ("get_targets", (), {"limit": 2**32}, OverflowError, "out of range integral type conversion attempted"),
    ("get_targets", (), {"status": 1}, TypeError, "argument 'status': 'int' object cannot be converted to 'str'"),
    ("get_challenge", (), {}, TypeError, None),
    ("get_challenge", (None,), {}, TypeError,
     "argument 'challenge_id': 'NoneType' object cannot be converted to 'str'"),
    ("list_challenges", (), {"target_id": 1}, TypeError,
     "argument 'target_id': 'int' object cannot be converted to 'str'"),
    ("list_challenges", (), {"epoch": -5}, OverflowError, None),
    ("list_challenges", (), {"limit": 2**32}, OverflowError, "out of range integral type conversion attempted"),
    ("get_model_manifests", (), {}, TypeError, None),
])
def test_call_time_errors(fake_node, method, args, kwargs, exc, text):
    error = call_time_error(fake_node, method, *args, **kwargs)
    assert type(error) is exc
    if text is not None:
        assert str(error) == text


@pytest.mark.parametrize("method, node_method, args", [
    ("list_targets", "ListTargets", ()),
    ("get_targets", "ListTargets", ()),
    ("get_challenge", "GetChallenge", ("c",)),
    ("list_challenges", "ListChallenges", ()),
    ("get_model_manifests", "GetEpoch", ([],)),
])
def test_node_statuses_fail_the_awaitable_with_the_status_text(fake_node, method, node_method, args):
    fake_node.fail(node_method, 14, "node down")
    error = failure(fake_node, method, *args)
    assert type(error) is RuntimeError
    assert str(error).startswith('status: Unavailable, message: "node down", details: ')
    fake_node.clear()
    if node_method == "GetEpoch":
        fake_node.reply("GetEpoch", system_state_reply())
    if node_method == "GetChallenge":
        fake_node.reply("GetChallenge", state_service.GetChallengeResponse(challenge=target_pb2.Challenge()))
    call(fake_node, method, *args)  # nothing is retried, and a new call works
    assert len(fake_node.log(node_method)) == 1


# ---------------------------------------------------------------- model manifests


def object_id(n):
    return "0x%064x" % n


def staking_pool(n):
    return staking_pb2.StakingPool(id=object_id(1000 + n), vorn_balance=1, rewards_pool=0, pool_token_balance=1,
                                   pending_stake=0, pending_total_vorn_withdraw=0, pending_pool_token_withdraw=0)


def weights_manifest(n):
    return manifest_pb2.ModelWeightsManifest(
        decryption_key=bytes([n]) * 32,
        manifest=manifest_pb2.Manifest(version=manifest_pb2.ManifestV1(
            url="HTTPS://Example.org/m/../w%d.bin" % n,
            metadata=manifest_pb2.Metadata(version=manifest_pb2.MetadataV1(
                checksum=bytes([0xA0 + n]) * 32, size=100 + n)))))


def model(n, revealed=True):
    message = model_pb2.Model(
        owner="%064x" % (500 + n), architecture_version=1, weights_url_commitment=bytes(32),
        weights_commitment=bytes([n]) * 32, commit_epoch=1, staking_pool=staking_pool(n), commission_rate=0,
        next_epoch_commission_rate=0, embedding=[0.5, 1.5])
    if revealed:
        message.weights_manifest.CopyFrom(weights_manifest(n))
    return message


def parameters():
    message = system_state_pb2.SystemParameters()
    for field in message.DESCRIPTOR.fields:
        setattr(message, field.name, 0.5 if field.type == field.TYPE_FLOAT else field.number)
    return message


# Models of the registry: 1 active and revealed; 2 active, not revealed; 3
# inactive and revealed; 4 pending only (revealed); 5 active and inactive with
# different manifests; 6 inactive, not revealed.
def system_state_reply():
    state = system_state_pb2.SystemState(
        epoch=3, epoch_start_timestamp_ms=1, protocol_version=1, parameters=parameters(),
        validators=validator_pb2.ValidatorSet(total_stake=0),
        emission_pool=system_state_pb2.EmissionPool(balance=0, emission_per_epoch=0))
    registry = state.model_registry
    registry.total_model_stake = 0
    registry.active_models[object_id(1)].CopyFrom(model(1))
    registry.active_models[object_id(2)].CopyFrom(model(2, revealed=False))
    registry.inactive_models[object_id(3)].CopyFrom(model(3))
    registry.pending_models[object_id(4)].CopyFrom(model(4))
    registry.active_models[object_id(5)].CopyFrom(model(5))
    registry.inactive_models[object_id(5)].CopyFrom(model(7))
    registry.inactive_models[object_id(6)].CopyFrom(model(6, revealed=False))
    return ledger_service.GetEpochResponse(epoch=system_state_pb2.Epoch(system_state=state))


def expected_manifest(n):
    return {"url": "https://example.org/w%d.bin" % n, "checksum": ("%02x" % (0xA0 + n)) * 32, "size": 100 + n,
            "decryption_key": ("%02x" % n) * 32}


def manifests_of(node, argument):
    node.reply("GetEpoch", system_state_reply())
    result = call(node, "get_model_manifests", argument)
    assert type(result) is list
    assert all(keys(m) == MANIFEST_KEYS for m in result)
    (entry,) = node.log("GetEpoch")  # one read of the state per call
    return [vars(m) for m in result]


def test_active_before_inactive_never_pending_duplicates_repeated(fake_node):
    ids = [object_id(1), object_id(99), object_id(1), object_id(2), object_id(3), object_id(4), object_id(5),
           object_id(6)]
    assert manifests_of(fake_node, ids) == [
        expected_manifest(1), expected_manifest(1), expected_manifest(3), expected_manifest(5)]


def test_the_manifest_text_forms(fake_node):
    (manifest,) = manifests_of(fake_node, ["0x1"])  # the short id form names model 1
    assert manifest == expected_manifest(1)
    for name in ("checksum", "decryption_key"):
        assert len(manifest[name]) == 64 and manifest[name] == manifest[name].lower()
    fake_node.clear()
    assert manifests_of(fake_node, [("%064X" % 3)]) == [expected_manifest(3)]


def test_an_empty_list_still_reads_the_state(fake_node):
    assert manifests_of(fake_node, []) == []
    fake_node.clear()
    assert manifests_of(fake_node, ()) == []


class ModelIdsAttribute:
    def __init__(self, ids):
        self.model_ids = ids


class ListWithModelIds(list):
    pass


def list_with_model_ids(items, ids):
    value = ListWithModelIds(items)
    value.model_ids = ids
    return value


@pytest.mark.parametrize("argument", [
    [object_id(1), object_id(3)],
    (object_id(1), object_id(3)),
    SequenceOf([object_id(1), object_id(3)]),
    types.SimpleNamespace(model_ids=[object_id(1), object_id(3)]),
    ModelIdsAttribute((object_id(1), object_id(3))),
    {"model_ids": [object_id(1), object_id(3)]},
    list_with_model_ids([1, 2], [object_id(1), object_id(3)]),  # its items are not text: .model_ids serves
    list_with_model_ids([object_id(1), object_id(3)], [object_id(5)]),  # a list of texts is taken as it is
], ids=["list", "tuple", "sequence", "namespace", "attribute", "dict", "list-of-ints-with-ids", "list-of-texts"])
def test_argument_shapes_that_resolve(fake_node, argument):
    assert manifests_of(fake_node, argument) == [expected_manifest(1), expected_manifest(3)]


def test_a_target_namespace_serves_through_its_model_ids(fake_node):
    fake_node.reply("ListTargets", state_service.ListTargetsResponse(
        targets=[target_pb2.Target(id="t", model_ids=["%064x" % 3, object_id(2), "0x1"])]))
    (target,) = call(fake_node, "get_targets")
    fake_node.clear()
    assert manifests_of(fake_node, target) == [expected_manifest(3), expected_manifest(1)]


class Raising:
    """An object whose model_ids lookup raises `error` (by attribute and by item)."""

    def __init__(self, error):
        self.error = error

    def __getattr__(self, name):
        if name == "model_ids":
            raise self.error
        raise AttributeError(name)

    def __getitem__(self, key):
        if key == "model_ids":
            raise self.error
        raise KeyError(key)


class RaisingSequence(collections.abc.Sequence):
    """A sequence whose reading raises `error`; it has model_ids all the same."""

    model_ids = [object_id(1)]

    def __init__(self, error):
        self.error = error

    def __len__(self):
        return 1

    def __getitem__(self, index):
        raise self.error


IDS = [object_id(1), object_id(3)]


@pytest.mark.parametrize("argument, resolves", [
    ({"model_ids": IDS}, True),
    (collections.UserDict({"model_ids": IDS}), True),
    (types.MappingProxyType({"model_ids": IDS}), True),
    (types.SimpleNamespace(model_ids=IDS), True),
    (list(IDS), True),
    (tuple(IDS), True),
    (SequenceOf(IDS), True),
    (OnlyGetitem(IDS), False),
    (collections.UserDict(dict.fromkeys(IDS, 1)), False),  # keyed by ids, yet no list of them
], ids=["dict", "UserDict", "MappingProxyType", "namespace", "list", "tuple", "Sequence", "only-getitem",
        "UserDict-of-ids"])
def test_a_mapping_is_read_by_its_model_ids_never_as_its_keys(fake_node, argument, resolves):
    if resolves:
        assert manifests_of(fake_node, argument) == [expected_manifest(1), expected_manifest(3)]
    else:
        error = call_time_error(fake_node, "get_model_manifests", argument)
        assert (type(error), str(error)) == (ValueError, EXPECTED_IDS)


@pytest.mark.parametrize("argument, exc, text", [
    (object_id(1), ValueError, EXPECTED_IDS),                # a str is not a list
    ("", ValueError, EXPECTED_IDS),
    ([1, 2], ValueError, EXPECTED_IDS),                      # unreadable list without model_ids
    ([object_id(1), None], ValueError, EXPECTED_IDS),
    (5, ValueError, EXPECTED_IDS),
    (None, ValueError, EXPECTED_IDS),
    (b"0x1", ValueError, EXPECTED_IDS),
    ({"ids": [object_id(1)]}, ValueError, EXPECTED_IDS),
    (types.SimpleNamespace(ids=[]), ValueError, EXPECTED_IDS),
    (iter([object_id(1)]), ValueError, EXPECTED_IDS),        # an iterator is no sequence
    (Raising(RuntimeError("probe")), ValueError, EXPECTED_IDS),
    (types.SimpleNamespace(model_ids=object_id(1)), TypeError, "Can't extract 'str' as a sequence"),
    ({"model_ids": "0x1"}, TypeError, "Can't extract 'str' as a sequence"),
    (types.SimpleNamespace(model_ids=[object_id(1), 2]), TypeError, "'int' object cannot be converted to 'str'"),
    (types.SimpleNamespace(model_ids=5), TypeError, "'int' object cannot be converted to 'Sequence'"),
    ({"model_ids": None}, TypeError, "'NoneType' object cannot be converted to 'Sequence'"),
    # Only Exception subclasses are dropped while probing.
    (Raising(KeyboardInterrupt("stop")), KeyboardInterrupt, "stop"),
    (Raising(SystemExit(3)), SystemExit, "3"),
    (RaisingSequence(KeyboardInterrupt("in the sequence")), KeyboardInterrupt, "in the sequence"),
    (types.SimpleNamespace(model_ids=RaisingSequence(SystemExit(4))), SystemExit, "4"),
    (types.SimpleNamespace(model_ids=RaisingSequence(LookupError("inner"))), LookupError, "inner"),
])
def test_argument_shapes_that_fail_at_the_call(fake_node, argument, exc, text):
    error = call_time_error(fake_node, "get_model_manifests", argument)
    assert type(error) is exc
    assert str(error) == text


def test_a_sequence_that_fails_with_an_exception_falls_back_to_model_ids(fake_node):
    assert manifests_of(fake_node, RaisingSequence(LookupError("dropped"))) == [expected_manifest(1)]


class OddLength(SequenceOf):
    """A sequence of texts whose reported length is `length`, or whose len() raises it."""

    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return self.length

    def __iter__(self):
        return iter(self.items)


@pytest.mark.parametrize("length", [2**62, 2**31, 0, ValueError("no length")])
def test_the_reported_length_of_a_sequence_is_only_a_hint(fake_node, length):
    argument = OddLength([object_id(3), object_id(1)], length)
    assert manifests_of(fake_node, argument) == [expected_manifest(3), expected_manifest(1)]


def test_an_interrupt_from_the_length_of_a_sequence_passes_on(fake_node):
    error = call_time_error(fake_node, "get_model_manifests", OddLength([object_id(1)], KeyboardInterrupt("len")))
    assert type(error) is KeyboardInterrupt


@pytest.mark.parametrize("ids, text", [
    (["xyz"], "ObjectID hex literal must start with 0x"),
    ([object_id(1), "0x" + "1" * 65], "ObjectID hex literal must start with 0x"),
    ([object_id(99), "0xzz"], "ObjectID hex literal must start with 0x"),
])
def test_malformed_ids_fail_after_the_state_is_read(fake_node, ids, text):
    fake_node.reply("GetEpoch", system_state_reply())
    error = failure(fake_node, "get_model_manifests", ids)
    assert type(error) is ValueError and str(error) == text
    assert len(fake_node.log("GetEpoch")) == 1


def test_a_reply_without_a_system_state_fails(fake_node):
    error = failure(fake_node, "get_model_manifests", [object_id(1)])
    assert type(error) is RuntimeError
    assert str(error).startswith('status: NotFound, message: "epoch not found in get system state response"')


def test_calls_through_one_client_follow_each_other(fake_node):
    # Every reply waits `hold` seconds at the node: calls that overlapped would all
    # arrive within a moment of each other.
    hold = 0.3
    fake_node.script("GetEpoch", {"reply": system_state_reply(), "delay": hold, "repeat": True})
    fake_node.script("ListTargets", {"delay": hold, "messages": [""]})

    async def main():
        client = await client_of(fake_node)
        return await asyncio.gather(client.get_model_manifests([object_id(1)]), client.get_targets(),
                                    client.get_model_manifests((object_id(3),)))

    first, targets, second = run(main)
    assert ([vars(m) for m in first], targets, [vars(m) for m in second]) == (
        [expected_manifest(1)], [], [expected_manifest(3)])
    log = fake_node.log()
    # One request per call, in the order of the calls...
    assert [e["method"] for e in log] == [fake_node.path(m) for m in ("GetEpoch", "ListTargets", "GetEpoch")]
    # ...each sent only after the one before had been answered.
    for before, after in zip(log, log[1:]):
        assert after["arrived"] >= before["arrived"] + hold, log
    assert not any(e["cancelled"] for e in log)


# ---------------------------------------------------------------- odd replies, cancellation


@pytest.mark.parametrize("method, node_method, args, raw, where", [
    ("list_targets", "ListTargets", (), b"\x0a\x03\x0a\x01\xff", "Target.id in ListTargetsResponse.targets"),
    ("get_targets", "ListTargets", (), b"\x0a\x04\x1a\x02\xc3\x28", "Target.model_ids in ListTargetsResponse.targets"),
    ("get_challenge", "GetChallenge", ("c",), b"\x0a\x03\x1a\x01\xff",
     "Challenge.challenger in GetChallengeResponse.challenge"),
    ("list_challenges", "ListChallenges", (), b"\x0a\x03\x3a\x01\x80",
     "Challenge.verdict in ListChallengesResponse.challenges"),
])
def test_texts_that_are_not_utf8_fail_the_reply(fake_node, method, node_method, args, raw, where):
    fake_node.script(node_method, {"messages": [raw.hex()]})
    error = failure(fake_node, method, *args)
    assert type(error) is RuntimeError
    assert str(error).startswith(
        'status: Internal, message: "protobuf decode error: string is not valid UTF-8 at %s"' % where)


# A reply whose first message came with a failing status in its trailers.
FAILING_END = {"initial": {"x-head": "h"}, "trailers": {"x-tail": "t"}, "status": 9, "message": "later"}


@pytest.mark.parametrize("method, node_method, args, raw, decode_text", [
    ("list_targets", "ListTargets", (), b"\x0a\x03\x0a\x01\xff",
     "protobuf decode error: string is not valid UTF-8 at Target.id in ListTargetsResponse.targets"),
    ("get_balance", "GetBalance", ("0x" + "ab" * 32,), b"\x0a",
     "protobuf decode error: wrong wire type length-delimited, expected varint at GetBalanceResponse.balance"),
])
def test_a_first_message_that_does_not_decode_wins_over_the_trailers_status(
        fake_node, method, node_method, args, raw, decode_text):
    fake_node.script(node_method, dict(FAILING_END, messages=[raw.hex()]))
    error = failure(fake_node, method, *args)
    assert type(error) is RuntimeError
    # The decoder's status, with the reply head alone as its metadata.
    assert str(error) == ('status: Internal, message: "%s", details: [], '
                          'metadata: MetadataMap { headers: {"x-head": "h"} }' % decode_text)


@pytest.mark.parametrize("method, node_method, args", [
    ("list_targets", "ListTargets", ()),
    ("get_balance", "GetBalance", ("0x" + "ab" * 32,)),
])
def test_a_first_message_that_decodes_leaves_the_trailers_status_to_fail_the_call(fake_node, method, node_method,
                                                                                   args):
    fake_node.script(node_method, dict(FAILING_END, messages=[""]))
    error = failure(fake_node, method, *args)
    assert type(error) is RuntimeError
    assert str(error) == ('status: FailedPrecondition, message: "later", details: [], '
                          'metadata: MetadataMap { headers: {"x-head": "h", "x-tail": "t"} }')


def test_a_cancelled_listing_ends_its_call_and_the_client_stays_usable(fake_node):
    fake_node.script("ListTargets", {"delay": 20, "messages": [state_service.ListTargetsResponse(
        targets=[target_pb2.Target(id="late")]).SerializeToString().hex()]})

    async def main():
        client = await client_of(fake_node)
        awaitable = client.list_targets()
        for _ in range(200):
            if fake_node.log("ListTargets"):
                break
            await asyncio.sleep(0.05)
        awaitable.cancel()
        with pytest.raises(asyncio.CancelledError):
            await awaitable
        for _ in range(200):
            if fake_node.log("ListTargets")[0]["cancelled"]:
                break
            await asyncio.sleep(0.05)
        return await client.get_targets()

    assert run(main) == []
    first, second = fake_node.log("ListTargets")
    assert first["cancelled"] and not second["cancelled"]
