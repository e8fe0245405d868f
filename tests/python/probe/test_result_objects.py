"""Results as Python objects: the step from the readable value tree to Python
values, the namespace rule (dict_to_ns), objects with their reference, and
the records made for Python (targets, challenges, epochs, pages, manifests).

Text forms are recomputed here independently: Base58 and Base64 by hand or by
the standard library, digests with hashlib."""
import base64
import gc
import hashlib
import sys
import threading
import time
import types

import pytest

from vorn_testkit import bcs_writer as tb
from vorn_testkit import rpc_build
from vorn_testkit.encodings import base58, f32

vorn_sdk_probe = pytest.importorskip("vorn_sdk_probe")

rpc_build.require_pure_python_protobuf()
rpc_build.import_generated()

from vorn.rpc import state_service_pb2, system_state_pb2, target_pb2  # noqa: E402

def same_tree(a, b):
    """Equal values of the same types, namespaces compared with their key order."""
    assert type(a) is type(b), (a, b)
    if isinstance(a, types.SimpleNamespace):
        assert list(vars(a)) == list(vars(b))
        for k in vars(a):
            same_tree(vars(a)[k], vars(b)[k])
    elif isinstance(a, dict):
        assert list(a) == list(b)
        for k in a:
            same_tree(a[k], b[k])
    elif isinstance(a, (list, tuple)):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            same_tree(x, y)
    else:
        assert a == b


# A tree whose conversion takes tens of milliseconds: many slices.
SLICED_RECORDS = 4000
SLICED_DEPTH = 20

SAMPLES = ["every_kind", "effects", "system_state", "checkpoint_summary", "epoch_info", "target_page",
           "challenge_page", "manifest"]


def test_value_kinds_become_their_python_values():
    plain = vorn_sdk_probe.sample("every_kind", False)
    assert plain == {
        "none": None, "yes": True, "negative": -5, "u64_max": 2**64 - 1, "u128_max": 2**128 - 1,
        "i128_min": -(2**127), "i128_negative": -12345678901234567, "u128_mid": 2**64 + 7, "float": 0.25,
        "text": "Zürich €", "bytes": b"\x00\x01\xfe\xff", "list": [1, {"k": 1}],
        "tuple": ("a", {"k": 1}, [{"k": 1}]), "int_keys": {7: {"k": 1}}, "empty": {},
        "odd_keys": {"0xab": 1, "a+b/c=": 2},
    }
    assert type(plain["yes"]) is bool and type(plain["bytes"]) is bytes and type(plain["tuple"]) is tuple


@pytest.mark.parametrize("namespaced", [False, True])
def test_a_value_python_cannot_hold_is_a_runtime_error(namespaced):
    with pytest.raises(RuntimeError) as err:
        vorn_sdk_probe.sample("text_not_utf8", namespaced)
    assert "utf-8" in str(err.value)


def test_namespace_rule_on_the_value_tree():
    ns = vorn_sdk_probe.sample("every_kind", True)
    assert isinstance(ns, types.SimpleNamespace)
    assert list(vars(ns)) == list(vorn_sdk_probe.sample("every_kind", False))
    assert isinstance(ns.list[1], types.SimpleNamespace) and ns.list[1].k == 1
    # Tuples and everything inside them stay as they are.
    assert ns.tuple == ("a", {"k": 1}, [{"k": 1}]) and type(ns.tuple[1]) is dict
    # Integer keys keep a dict, whose values are still converted.
    assert type(ns.int_keys) is dict and isinstance(ns.int_keys[7], types.SimpleNamespace)
    # An empty mapping is an empty namespace; keys that are no identifiers stay reachable.
    assert ns.empty == types.SimpleNamespace()
    assert getattr(ns.odd_keys, "0xab") == 1 and getattr(ns.odd_keys, "a+b/c=") == 2


@pytest.mark.parametrize("name", SAMPLES)
def test_one_pass_conversion_equals_dict_to_ns_of_the_plain_form(name):
    same_tree(vorn_sdk_probe.sample(name, True), vorn_sdk_probe.dict_to_ns(vorn_sdk_probe.sample(name, False)))


class TextKey(str):
    pass


class Mapping(dict):
    pass


class Items(list):
    pass


def test_a_result_built_in_slices_is_whole_and_in_order():
    """A large nested tree converted while the interpreter lock is handed over
    between objects equals its conversion in one go. A thread running the
    collector and allocating meanwhile gets the lock only at the hand-overs
    (the switch interval is a second): it must have run during the call. It
    also reads every young list and tuple the collector knows: a container
    whose items are still being filled must not be among them (reading an
    unset item would crash the process)."""
    ticks = [0]
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            junk = [[i] for i in range(100)]
            for found in gc.get_objects(0):
                if isinstance(found, (list, tuple)):
                    for _ in found:
                        pass
            gc.collect(0)
            ticks[0] += 1
            del junk
            time.sleep(0.0002)

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=busy, daemon=True)
    thread.start()
    try:
        while ticks[0] == 0:
            time.sleep(0.001)
        sys.setswitchinterval(1.0)
        before = ticks[0]
        sliced, whole, hand_overs = vorn_sdk_probe.sliced_sample(SLICED_RECORDS, SLICED_DEPTH)
        during = ticks[0] - before
    finally:
        sys.setswitchinterval(interval)
        stop.set()
        thread.join(timeout=10)
    assert hand_overs >= 3, hand_overs
    assert during >= 1, "the other thread never ran during the conversion (%d hand-overs)" % hand_overs
    assert len(sliced) == SLICED_RECORDS and [record.index for record in sliced] == list(range(SLICED_RECORDS))
    same_tree(sliced, whole)


def test_dict_to_ns_rules():
    inner = {"a": 1}
    tup = (inner, [inner])
    value = Mapping({TextKey("x"): Items([inner, tup]), "y": {1: inner, "z": inner}, "e": {}})
    out = vorn_sdk_probe.dict_to_ns(value)
    assert isinstance(out, types.SimpleNamespace) and list(vars(out)) == ["x", "y", "e"]
    assert type(out.x) is list and out.x[0] == types.SimpleNamespace(a=1)
    assert out.x[1] is tup  # the same tuple object, dicts inside untouched
    assert type(out.y) is dict and list(out.y) == [1, "z"]
    assert out.y[1] == types.SimpleNamespace(a=1) and out.y["z"] == types.SimpleNamespace(a=1)
    assert out.e == types.SimpleNamespace()
    # The input is left alone.
    assert value["y"][1] is inner and inner == {"a": 1}
    for leaf in (None, 3, "s", b"b", 1.5, tup):
        assert vorn_sdk_probe.dict_to_ns(leaf) is leaf


def test_dict_to_ns_errors_pass_unchanged():
    deep = []
    for _ in range(100000):
        deep = [deep]
    with pytest.raises(RecursionError):
        vorn_sdk_probe.dict_to_ns(deep)


def test_namespace_type_is_types_simple_namespace():
    assert vorn_sdk_probe.namespace_type() is types.SimpleNamespace


def test_effects_under_v1_with_nested_tuple_changes():
    effects = vorn_sdk_probe.sample("effects", True)
    assert list(vars(effects)) == ["V1"]
    v1 = effects.V1
    assert v1.status == "Success"
    assert list(vars(v1)) == ["status", "executed_epoch", "transaction_fee", "transaction_digest", "gas_object_index",
                              "dependencies", "version", "changed_objects", "unchanged_shared_objects"]
    assert vars(v1.transaction_fee) == {"base_fee": 1, "operation_fee": 2, "value_fee": 3, "total_fee": 6}
    assert v1.transaction_digest == base58(b"\x21" * 32)
    owner = {"AddressOwner": "a0" * 32}
    (first_id, first), (second_id, second) = v1.changed_objects
    assert first_id == "0x" + "11" * 32 and second_id == "0x" + "12" * 32
    assert first == {"input_state": {"Exist": ((8, base58(b"\x31" * 32)), owner)},
                     "output_state": {"ObjectWrite": (base58(b"\x32" * 32), owner)}, "id_operation": "None"}
    assert second == {"input_state": "NotExist", "output_state": {"ObjectWrite": (base58(b"\x32" * 32), "Immutable")},
                      "id_operation": "Created"}


def test_system_state_is_unwrapped():
    state = vorn_sdk_probe.sample("system_state", True)
    assert list(vars(state)) == ["epoch", "protocol_version", "validators", "parameters", "epoch_start_timestamp_ms",
                                 "validator_report_records", "model_registry", "emission_pool", "target_state",
                                 "safe_mode", "safe_mode_accumulated_fees", "safe_mode_accumulated_emissions"]
    assert state.epoch == 8 and state.protocol_version == 3
    assert len(vars(state.parameters)) == 29
    assert state.validator_report_records == types.SimpleNamespace()
    assert state.validators.at_risk_validators == types.SimpleNamespace()


def test_checkpoint_summary_forms():
    summary = vorn_sdk_probe.sample("checkpoint_summary", True)
    assert summary.content_digest == base58(b"\x41" * 32) and summary.previous_digest is None
    live, artifacts = summary.checkpoint_commitments
    assert vars(live) == {"ECMHLiveObjectSetDigest": types.SimpleNamespace(digest=base58(b"\x42" * 32))}
    assert vars(artifacts) == {"CheckpointArtifactsDigest": base58(b"\x43" * 32)}
    end = summary.end_of_epoch_data
    assert list(vars(end)) == ["nextEpochValidatorCommittee", "nextEpochProtocolVersion", "epochCommitments"]
    assert end.nextEpochProtocolVersion == 5 and end.epochCommitments == []
    committee = end.nextEpochValidatorCommittee
    ((name, stake),) = committee.voting_rights
    assert stake == 10000 and len(base64.b64decode(name, validate=True)) == 96
    assert base64.b64encode(base64.b64decode(name)).decode() == name
    member = getattr(committee.authorities, name)
    assert member.protocol_key == base64.b64encode(b"\x07" * 32).decode()
    assert member.network_key == base64.b64encode(b"\x08" * 32).decode()
    assert member.authority_key == name
    assert getattr(committee.index_map, name) == 0
    assert summary.version_specific_data == [1, 2]


def test_records_made_for_python_keep_their_order():
    epoch = vorn_sdk_probe.sample("epoch_info", True)
    assert list(vars(epoch)) == ["epoch", "first_checkpoint_id", "epoch_start_timestamp_ms", "end_of_epoch_info"]
    assert vars(epoch.end_of_epoch_info) == {"last_checkpoint_id": 199, "epoch_end_timestamp_ms": None}
    page = vorn_sdk_probe.sample("target_page", True)
    assert list(vars(page)) == ["targets", "next_page_token"] and page.next_page_token == "next"
    challenges = vorn_sdk_probe.sample("challenge_page", True)
    assert list(vars(challenges)) == ["challenges", "next_page_token"] and challenges.next_page_token is None
    manifest = vorn_sdk_probe.sample("manifest", True)
    assert vars(manifest) == {"url": "https://m.example/w", "checksum": "c2hh", "size": 42, "decryption_key": None}


def coin_object(contents_after_id=tb.le64(1000)):
    return {"data": {"object_type": ("Coin", None), "version": 12, "contents": tb.filled(0x0C) + contents_after_id},
            "owner": ("AddressOwner", tb.filled(0xA0)), "previous_transaction": tb.filled(0x0D)}


def test_object_with_its_reference():
    data = tb.enc_record("ObjectInner", coin_object())
    obj = vorn_sdk_probe.object_with_reference(data)
    assert list(vars(obj)) == ["data", "owner", "previous_transaction", "id", "version", "digest"]
    assert obj.id == "0x" + "0c" * 32
    assert obj.version == 12
    assert obj.digest == base58(hashlib.blake2b(b"Object::" + data, digest_size=32).digest())
    assert obj.owner == types.SimpleNamespace(AddressOwner="a0" * 32)
    assert obj.previous_transaction == base58(b"\x0d" * 32)
    assert obj.data.object_type == "Coin" and obj.data.version == 12
    # The result serves as an object reference as it is.
    assert vorn_sdk_probe.parse_object_ref(obj) == (obj.id, 12, obj.digest)


def test_object_without_an_id_is_a_runtime_error():
    data = tb.enc_record("ObjectInner", {**coin_object(), "data": {"object_type": ("Coin", None), "version": 1,
                                                                     "contents": b"\x01\x02"}})
    with pytest.raises(RuntimeError):
        vorn_sdk_probe.object_with_reference(data)


def test_target_from_the_wire():
    full = target_pb2.Target(id="abc", embedding=[0.1, -2.0], model_ids=["0x01", "02", "0X03", ""],
                             distance_threshold=0.3, reward_pool=7, generation_epoch=8, status="open", fill_epoch=9,
                             submitter="0xa1", winning_model_id="b2", winning_model_owner="c3", bond_amount=10)
    target = vorn_sdk_probe.target_from_wire(full.SerializeToString())
    assert list(vars(target)) == ["id", "status", "embedding", "model_ids", "distance_threshold", "reward_pool",
                                  "generation_epoch", "bond_amount", "submitter", "winning_model_id"]
    assert target.id == "0xabc" and target.status == "open"
    assert target.embedding == [f32(0.1), -2.0]
    assert target.model_ids == ["0x01", "0x02", "0x0X03", "0x"]
    assert target.distance_threshold == f32(0.3)
    assert (target.reward_pool, target.generation_epoch, target.bond_amount) == (7, 8, 10)
    assert target.submitter == "0xa1" and target.winning_model_id == "0xb2"

    empty = vorn_sdk_probe.target_from_wire(b"")
    assert vars(empty) == {"id": "", "status": "", "embedding": [], "model_ids": [], "distance_threshold": 0.0,
                           "reward_pool": 0, "generation_epoch": 0, "bond_amount": 0, "submitter": None,
                           "winning_model_id": None}


def test_challenge_from_the_wire():
    full = target_pb2.Challenge(id="0xaa", target_id="bb", challenger="cc", challenger_bond=5, challenge_epoch=6,
                                status="pending", verdict="upheld", win_reason="x", distance_threshold=0.5,
                                winning_distance_score=0.1, winning_model_id="dd")
    challenge = vorn_sdk_probe.challenge_from_wire(full.SerializeToString())
    assert vars(challenge) == {"id": "0xaa", "target_id": "0xbb", "challenger": "cc", "challenger_bond": 5,
                               "challenge_epoch": 6, "status": "pending", "verdict": "upheld",
                               "distance_threshold": 0.5, "winning_distance_score": f32(0.1),
                               "winning_model_id": "0xdd"}
    empty = vorn_sdk_probe.challenge_from_wire(b"")
    assert vars(empty) == {"id": "", "target_id": "", "challenger": "", "challenger_bond": 0, "challenge_epoch": 0,
                           "status": "", "verdict": None, "distance_threshold": None,
                           "winning_distance_score": None, "winning_model_id": None}


@pytest.mark.parametrize("text, shown", [("abc", "0xabc"), ("0xabc", "0xabc"), ("0X1", "0x0X1"), ("", "0x"),
                                          ("0", "0x0"), ("0x", "0x"), ("x", "0xx")])
def test_hex_prefix_rule(text, shown):
    assert vorn_sdk_probe.with_hex_prefix(text) == shown


def test_epoch_from_the_wire():
    epoch = system_state_pb2.Epoch(epoch=5, first_checkpoint=100, last_checkpoint=199)
    epoch.start.seconds, epoch.start.nanos = 1_700_000_000, 999_999_999
    epoch.end.seconds, epoch.end.nanos = 1_700_086_400, 1_500_000
    info = vorn_sdk_probe.epoch_from_wire(epoch.SerializeToString())
    assert list(vars(info)) == ["epoch", "first_checkpoint_id", "epoch_start_timestamp_ms", "end_of_epoch_info"]
    assert (info.epoch, info.first_checkpoint_id, info.epoch_start_timestamp_ms) == (5, 100, 1_700_000_000_999)
    assert vars(info.end_of_epoch_info) == {"last_checkpoint_id": 199, "epoch_end_timestamp_ms": 1_700_086_400_001}

    running = system_state_pb2.Epoch(epoch=6)
    running.end.seconds = 5  # no last checkpoint: no end-of-epoch record at all
    assert vars(vorn_sdk_probe.epoch_from_wire(running.SerializeToString())) == {
        "epoch": 6, "first_checkpoint_id": 0, "epoch_start_timestamp_ms": 0, "end_of_epoch_info": None}
    ended = system_state_pb2.Epoch(last_checkpoint=0)
    assert vars(vorn_sdk_probe.epoch_from_wire(ended.SerializeToString()).end_of_epoch_info) == {
        "last_checkpoint_id": 0, "epoch_end_timestamp_ms": None}


@pytest.mark.parametrize("token, shown", [(None, None), (b"next", "next"), (b"", ""), (b"\xff\xfe", ""),
                                           ("é".encode(), "é")])
def test_pages_from_the_wire(token, shown):
    targets = state_service_pb2.ListTargetsResponse(targets=[target_pb2.Target(id="1"), target_pb2.Target(id="0x2")])
    challenges = state_service_pb2.ListChallengesResponse(challenges=[target_pb2.Challenge(id="3")])
    if token is not None:
        targets.next_page_token = token
        challenges.next_page_token = token
    page = vorn_sdk_probe.target_page_from_wire(targets.SerializeToString())
    assert [t.id for t in page.targets] == ["0x1", "0x2"] and page.next_page_token == shown
    page = vorn_sdk_probe.challenge_page_from_wire(challenges.SerializeToString())
    assert [c.id for c in page.challenges] == ["0x3"] and page.next_page_token == shown


def test_revealed_manifest_shows_hex_texts():
    checksum, key = hashlib.sha256(b"c").digest(), hashlib.sha256(b"k").digest()
    manifest = vorn_sdk_probe.manifest_object("https://W.example/m", checksum.hex().upper(), 77, "0x" + key.hex())
    assert list(vars(manifest)) == ["url", "checksum", "size", "decryption_key"]
    assert vars(manifest) == {"url": "https://w.example/m", "checksum": checksum.hex(), "size": 77,
                              "decryption_key": key.hex()}
