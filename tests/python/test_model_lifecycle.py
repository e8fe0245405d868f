"""Model lifecycle and data submission: the five build_ forms (unsigned bytes
read back field by field with a reader written from the transaction layout)
and the five signing forms against the fake full node, whose
ExecuteTransaction rebuilds and verifies each submission on its own."""
import ctypes
import hashlib
import math
import re

import pytest

import vorn_sdk
from vorn_testkit import bcs_reader, bcs_writer
from vorn_testkit.client import client_of, run
from vorn_testkit.doubles import messages
from vorn_testkit.encodings import blake2b256, f32, unbase58
from vorn_testkit.transactions import Coin, Ref, address, filled, listing, object_id, requests

pytestmark = pytest.mark.timeout(120)

Keypair = vorn_sdk.Keypair
state_pb2 = messages("state_service")
ledger_pb2 = messages("ledger_service")
execution_pb2 = messages("transaction_execution_service")


def bare(text):
    """A wire id or address without its "0x"."""
    return text[2:] if text.startswith("0x") else text


SENDER, SENDER_BYTES = address(0x5E)
MODEL, MODEL_BYTES = object_id(0x71)
POOL, POOL_BYTES = object_id(0x74)
TARGET, TARGET_BYTES = object_id(0x81)
URL_COMMITMENT = "72" * 32
WEIGHTS_COMMITMENT = "0x" + "73" * 32
CHECKSUM = "5c" * 32
KEY = "6b" * 32
GAS = Ref(0xF0, 77)
BOND = Ref(0x84, 9)


# ---- node replies -------------------------------------------------------------------------


def epoch_reply(architecture="3", min_stake=None):
    reply = ledger_pb2.GetEpochResponse()
    if architecture is not None:
        reply.epoch.protocol_config.attributes["model_architecture_version"] = architecture
    else:
        reply.epoch.protocol_config.protocol_version = 1
    if min_stake is not None:
        state = reply.epoch.system_state
        state.epoch, state.protocol_version, state.epoch_start_timestamp_ms = 1, 1, 1
        for field in state.parameters.DESCRIPTOR.fields:
            setattr(state.parameters, field.name, 0.5 if field.type == field.TYPE_FLOAT else field.number)
        state.parameters.model_min_stake = min_stake
        state.validators.total_stake = 0
        state.emission_pool.balance = 0
        state.emission_pool.emission_per_epoch = 1
    return reply


def executed(node):
    """The transactions that reached ExecuteTransaction, as protobuf messages."""
    return [r.transaction for r in requests(node, "ExecuteTransaction", execution_pb2.ExecuteTransactionRequest)]


def assert_no_problems(node):
    checks = node.command(cmd="executions")["executions"]
    assert checks and all(c["problems"] == [] for c in checks[-len(executed(node)):]), checks


@pytest.fixture
def node(fake_node):
    fake_node.command(cmd="execution")  # default execution: success, checkpoint after the reply
    return fake_node


def signer_with_coins(node, *coins_spec):
    """A fresh key and its coins, Coin(byte, balance) for each pair, listed by
    every ListOwnedObjects call."""
    key = Keypair.generate()
    coins = [Coin(b, v, bytes.fromhex(key.address())) for b, v in coins_spec]
    node.reply("ListOwnedObjects", listing(*coins), repeat=True)
    return key, coins


# ---- build forms ----------------------------------------------------------------------------


def weights_manifest(url, checksum, size, key):
    """A ModelWeightsManifest as bcs_reader gives it."""
    return {"manifest": ("V1", {"url": url, "metadata": ("V1", {"checksum": checksum, "size": size})}),
            "decryption_key": key}


def test_build_commit_model_bytes_read_field_by_field_and_the_version_is_read_even_with_gas(node):
    node.reply("GetEpoch", epoch_reply("7"), repeat=True)

    async def main():
        client = await client_of(node)
        return await client.build_commit_model(SENDER, MODEL, URL_COMMITMENT, WEIGHTS_COMMITMENT, 5_000_000_000,
                                               250, POOL, gas=GAS.given)

    data = run(main)
    assert isinstance(data, bytes) and data[:2] == bytes([0, 14])
    assert bcs_reader.transaction_data(data) == {
        "kind": ("CommitModel", {"model_id": MODEL_BYTES, "weights_url_commitment": filled(0x72),
                                 "weights_commitment": filled(0x73), "architecture_version": 7,
                                 "stake_amount": 5_000_000_000, "commission_rate": 250,
                                 "staking_pool_id": POOL_BYTES}),
        "sender": SENDER_BYTES, "gas_payment": [GAS.value]}
    (epoch,) = node.log("GetEpoch")
    assert "protocol_config" in epoch["decoded"]
    assert node.log("ListOwnedObjects") == []


def test_build_commit_model_without_the_version_attribute_fails_through_the_awaitable(node):
    node.reply("GetEpoch", epoch_reply(None), repeat=True)

    async def main():
        client = await client_of(node)
        awaitable = client.build_commit_model(SENDER, MODEL, URL_COMMITMENT, WEIGHTS_COMMITMENT, 1, 2, POOL,
                                              GAS.given)
        with pytest.raises(RuntimeError) as info:
            await awaitable
        return str(info.value)

    text = run(main)
    assert text.startswith("status: NotFound")
    assert "model_architecture_version not found in protocol config" in text


@pytest.mark.parametrize("method, kind", [("build_reveal_model", "RevealModel"),
                                          ("build_reveal_model_update", "RevealModelUpdate")])
def test_build_reveal_bytes_carry_the_parsed_url_and_the_manifest(node, method, kind):
    async def main():
        client = await client_of(node)
        return await getattr(client, method)(SENDER, MODEL, "HTTPS://Weights.EXAMPLE:443/a/../m.bin", CHECKSUM,
                                             123456, "0x" + KEY, [0.25, -1.5, 3], gas=GAS.given)

    assert bcs_reader.transaction_data(run(main)) == {
        "kind": (kind, {"model_id": MODEL_BYTES,
                        "weights_manifest": weights_manifest("https://weights.example/m.bin", filled(0x5C), 123456,
                                                             filled(0x6B)),
                        "embedding": ([0.25, -1.5, 3.0], [3])}),
        "sender": SENDER_BYTES, "gas_payment": [GAS.value]}
    assert node.log() == []


def test_build_commit_model_update_bytes(node):
    async def main():
        client = await client_of(node)
        return await client.build_commit_model_update(SENDER, MODEL, URL_COMMITMENT, WEIGHTS_COMMITMENT, GAS.given)

    assert bcs_reader.transaction_data(run(main)) == {
        "kind": ("CommitModelUpdate", {"model_id": MODEL_BYTES, "weights_url_commitment": filled(0x72),
                                       "weights_commitment": filled(0x73)}),
        "sender": SENDER_BYTES, "gas_payment": [GAS.value]}
    assert node.log() == []


def test_build_submit_data_bytes(node):
    async def main():
        client = await client_of(node)
        return await client.build_submit_data(SENDER, TARGET, "82" * 32, "https://data.example/s?x=1", CHECKSUM, 77,
                                              MODEL, (0.1, 2), 0.25, BOND.given, gas=GAS.given)

    data = run(main)
    assert bcs_reader.transaction_data(data) == {
        "kind": ("SubmitData", {"target_id": TARGET_BYTES, "data_commitment": filled(0x82),
                                "data_manifest": {"manifest": ("V1", {"url": "https://data.example/s?x=1",
                                                                      "metadata": ("V1", {"checksum": filled(0x5C),
                                                                                          "size": 77})})},
                                "model_id": MODEL_BYTES, "embedding": ([f32(0.1), 2.0], [2]),
                                "distance_score": ([0.25], [1]), "bond_coin": BOND.value}),
        "sender": SENDER_BYTES, "gas_payment": [GAS.value]}
    # The same transaction written by the transcription's own writer.
    _, fields = bcs_reader.transaction_data(data)["kind"]
    assert data == bcs_writer.transaction_data(("SubmitData", fields), SENDER_BYTES, [GAS.value])
    assert node.log() == []


def test_build_bytes_signed_by_keypair_verify_with_nacl(node):
    from nacl.signing import VerifyKey

    key = Keypair.generate()

    async def main():
        client = await client_of(node)
        return await client.build_commit_model_update(key.address(), MODEL, URL_COMMITMENT, WEIGHTS_COMMITMENT,
                                                      GAS.given)

    data = run(main)
    signed = key.sign(data)
    # The signed transaction ends with the flagged signature: flag, 64 bytes, public key.
    signature, public = signed[-96:-32], signed[-32:]
    assert signed[-97] == 0 and blake2b256(b"\x00" + public).hex() == key.address()
    VerifyKey(public).verify(blake2b256(bytes([0, 0, 1]) + data), signature)


def test_build_without_gas_takes_the_largest_coin(node):
    coins = [Coin(1, 5, SENDER_BYTES), Coin(2, 9, SENDER_BYTES), Coin(3, 9, SENDER_BYTES)]
    node.reply("ListOwnedObjects", listing(*coins), repeat=True)

    async def main():
        client = await client_of(node)
        return await client.build_commit_model_update(SENDER, MODEL, URL_COMMITMENT, WEIGHTS_COMMITMENT)

    assert bcs_reader.transaction_data(run(main))["gas_payment"] == [coins[1].ref]


GOOD_BUILD = {
    "build_commit_model": dict(sender=SENDER, model_id=MODEL, weights_url_commitment=URL_COMMITMENT,
                               weights_commitment=WEIGHTS_COMMITMENT, stake_amount=1, commission_rate=2,
                               staking_pool_id=POOL, gas=GAS.given),
    "build_reveal_model": dict(sender=SENDER, model_id=MODEL, weights_url="https://w.example/m",
                               weights_checksum=CHECKSUM,
                               weights_size=3, decryption_key=KEY, embedding=[1.0], gas=GAS.given),
    "build_commit_model_update": dict(sender=SENDER, model_id=MODEL, weights_url_commitment=URL_COMMITMENT,
                                      weights_commitment=WEIGHTS_COMMITMENT, gas=GAS.given),
    "build_submit_data": dict(sender=SENDER, target_id=TARGET, data_commitment=CHECKSUM,
                              data_url="https://d.example/x", data_checksum=CHECKSUM, data_size=1, model_id=MODEL,
                              embedding=[1.0], distance_score=0.5, bond_coin=BOND.given, gas=GAS.given),
}
GOOD_BUILD["build_reveal_model_update"] = GOOD_BUILD["build_reveal_model"]
BAD_ID = "ObjectID hex literal must start with 0x"
BAD_ADDRESS = "Unable to parse AccountAddress (must be hex string of length 32)"


@pytest.mark.parametrize("method, changes, exc, text", [
    # extraction (parameter order), before any conversion
    ("build_commit_model", dict(stake_amount=-1, model_id="bad"), OverflowError, None),
    ("build_commit_model", dict(commission_rate=2 ** 64), OverflowError, None),
    ("build_commit_model", dict(staking_pool_id=5, sender="bad"), TypeError,
     "argument 'staking_pool_id': 'int' object cannot be converted to 'str'"),
    ("build_commit_model", dict(stake_amount=1.5), TypeError, None),
    ("build_reveal_model", dict(embedding="1.0"), TypeError, "argument 'embedding': Can't extract 'str' as a sequence"),
    ("build_reveal_model", dict(weights_size=None), TypeError, None),
    ("build_submit_data", dict(distance_score="x"), TypeError, None),
    ("build_submit_data", dict(data_size=-1), OverflowError, None),
    # conversion order
    ("build_commit_model", dict(sender="bad", model_id="bad"), ValueError, BAD_ADDRESS),
    ("build_commit_model", dict(model_id="bad", staking_pool_id="bad"), ValueError, BAD_ID),
    ("build_commit_model", dict(staking_pool_id="bad", weights_url_commitment="zz"), ValueError, BAD_ID),
    ("build_commit_model", dict(weights_url_commitment="0x" + "ab" * 31, weights_commitment="zz"), ValueError,
     "weights-url-commitment must be exactly 32 bytes"),
    ("build_commit_model", dict(weights_commitment="a" * 63, gas={"id": MODEL}), ValueError,
     "Invalid hex for weights-commitment: Odd number of digits"),
    ("build_commit_model", dict(gas={"id": MODEL, "version": 1}), ValueError, "missing 'digest'"),
    ("build_commit_model_update", dict(weights_url_commitment="0X" + "ab" * 32), ValueError,
     "Invalid hex for weights-url-commitment: Invalid character 'X' at position 1"),
    ("build_commit_model_update", dict(gas=b"\x01"), ValueError, "missing 'id'"),
    ("build_reveal_model", dict(model_id="bad", weights_url="no scheme"), ValueError, BAD_ID),
    ("build_reveal_model", dict(weights_url="no scheme", weights_checksum="zz"), ValueError,
     "Invalid URL: relative URL without a base"),
    ("build_reveal_model", dict(weights_checksum="zz", decryption_key="zz"), ValueError,
     "Invalid hex for weights-checksum: Invalid character 'z' at position 0"),
    ("build_reveal_model_update", dict(decryption_key="0x" + "ab" * 31, embedding=[]), ValueError,
     "decryption-key must be exactly 32 bytes"),
    ("build_reveal_model_update", dict(embedding=[], gas=None), ValueError, "Embedding cannot be empty"),
    ("build_submit_data", dict(target_id="bad", model_id="bad"), ValueError, BAD_ID),
    ("build_submit_data", dict(model_id="1", data_commitment="zz"), ValueError, BAD_ID),
    ("build_submit_data", dict(data_commitment="ab", data_url="x"), ValueError,
     "data-commitment must be exactly 32 bytes"),
    ("build_submit_data", dict(data_url="x", data_checksum="zz"), ValueError,
     "Invalid URL: relative URL without a base"),
    ("build_submit_data", dict(data_checksum="ab" * 31, embedding=[]), ValueError,
     "data-checksum must be exactly 32 bytes"),
    ("build_submit_data", dict(embedding=[], bond_coin=None), ValueError, "Embedding cannot be empty"),
    ("build_submit_data", dict(bond_coin=None, gas=None), ValueError, "missing 'id'"),
    ("build_submit_data", dict(gas={"id": "bad", "version": 1, "digest": "x"}), ValueError, BAD_ID),
])
def test_build_argument_errors_are_raised_at_the_call_in_conversion_order(node, method, changes, exc, text):
    async def main():
        client = await client_of(node)
        with pytest.raises(exc) as info:
            getattr(client, method)(**{**GOOD_BUILD[method], **changes})
        return str(info.value)

    message = run(main)
    if text is not None:
        assert message == text
    assert node.log() == []


def test_build_forms_accept_the_good_arguments_positionally(node):
    node.reply("GetEpoch", epoch_reply("1"), repeat=True)

    async def main():
        client = await client_of(node)
        out = []
        for method, kwargs in GOOD_BUILD.items():
            out.append(await getattr(client, method)(*kwargs.values()))
        return out

    kinds = [bcs_reader.transaction_data(d)["kind"][0] for d in run(main)]
    assert kinds == ["CommitModel", "RevealModel", "CommitModelUpdate", "SubmitData", "RevealModelUpdate"]


# ---- signing forms ---------------------------------------------------------------------------


def commit_model_of(transaction):
    assert transaction.kind.WhichOneof("kind") == "commit_model"
    return transaction.kind.commit_model


def test_commit_then_reveal_round_trip(node):
    url = " HTTPS://Weights.Example/models/../m.bin "
    weights = bytes(range(256)) * 4
    key, _ = signer_with_coins(node, (1, 10), (2, 30))
    node.reply("GetEpoch", epoch_reply("4", min_stake=77), repeat=True)

    async def main():
        client = await client_of(node)
        model_id = await client.commit_model(key, url, weights, 300, 2.5)
        assert await client.reveal_model(key, model_id, url, weights, KEY, [0.5, 1.5]) is None
        return model_id

    model_id = run(main)
    assert re.fullmatch("0x[0-9a-f]{64}", model_id)
    commit, reveal = executed(node)
    assert_no_problems(node)
    body = commit_model_of(commit)
    assert body.model_id == model_id
    assert body.weights_url_commitment == blake2b256(url.encode())
    assert body.weights_commitment == blake2b256(weights)
    assert (body.architecture_version, body.stake_amount, body.commission_rate) == (4, 2_500_000_000, 300)
    assert body.staking_pool_id != model_id
    assert commit.sender == key.address()
    assert [bare(g.object_id) for g in commit.gas_payment] == ["02" * 32]
    revealed = reveal.kind.reveal_model
    assert revealed.model_id == model_id
    manifest = revealed.weights_manifest
    assert manifest.manifest.version.url == "https://weights.example/m.bin"
    assert manifest.manifest.version.metadata.version.checksum == blake2b256(weights)
    assert manifest.manifest.version.metadata.version.size == 1024
    assert manifest.decryption_key == bytes.fromhex(KEY)
    assert list(revealed.embedding) == [0.5, 1.5]
    # The system state was not read: the stake was given.
    assert len(node.log("GetEpoch")) == 1


def test_commit_model_draws_new_ids_per_call(node):
    key, _ = signer_with_coins(node, (1, 10))
    node.reply("GetEpoch", epoch_reply("1"), repeat=True)

    async def main():
        client = await client_of(node)
        return [await client.commit_model(key, "https://w.example/m", b"", 1, 0.0) for _ in range(2)]

    first, second = run(main)
    assert first != second
    a, b = (commit_model_of(t) for t in executed(node))
    assert (a.model_id, b.model_id) == (first, second)
    assert a.staking_pool_id != b.staking_pool_id
    assert a.weights_commitment == blake2b256(b"")
    assert_no_problems(node)


@pytest.mark.parametrize("stake, expected, epoch_reads", [
    (None, 123_456_789, 2),
    ("omitted", 123_456_789, 2),
    (0.0, 0, 1),
    (-0.0, 0, 1),
    (5.0, 5_000_000_000, 1),
    (8.2, 8_200_000_000, 1),
    (1.001, 1_001_000_000, 1),
    (3, 3_000_000_000, 1),
])
def test_commit_model_stake(node, stake, expected, epoch_reads):
    key, _ = signer_with_coins(node, (1, 10))
    node.reply("GetEpoch", epoch_reply("2", min_stake=123_456_789), repeat=True)

    async def main():
        client = await client_of(node)
        if stake == "omitted":
            return await client.commit_model(key, "https://w.example/m", b"w", 5)
        return await client.commit_model(key, "https://w.example/m", b"w", 5, stake)

    run(main)
    (transaction,) = executed(node)
    assert commit_model_of(transaction).stake_amount == expected
    reads = node.log("GetEpoch")
    assert len(reads) == epoch_reads
    assert "protocol_config" in reads[0]["decoded"]
    if epoch_reads == 2:
        assert "system_state" in reads[1]["decoded"]
    assert_no_problems(node)


def test_commit_model_without_a_readable_state_fails_through_the_awaitable(node):
    key, _ = signer_with_coins(node, (1, 10))
    node.script("GetEpoch", {"reply": epoch_reply("2")}, {"status": 14, "message": "node down"})

    async def main():
        client = await client_of(node)
        with pytest.raises(RuntimeError) as info:
            await client.commit_model(key, "https://w.example/m", b"w", 5)
        return str(info.value)

    text = run(main)
    assert text.startswith("status: Unavailable") and "node down" in text
    assert executed(node) == []


def test_an_execution_failure_names_the_label(node):
    key, _ = signer_with_coins(node, (1, 10))
    node.reply("GetEpoch", epoch_reply("2"), repeat=True)
    node.command(cmd="execution", success=False)

    async def main():
        client = await client_of(node)
        with pytest.raises(RuntimeError) as info:
            await client.commit_model(key, "https://w.example/m", b"w", 5, 1.0)
        with pytest.raises(RuntimeError) as update:
            await client.commit_model_update(key, MODEL, "https://w.example/m", b"w")
        return str(info.value), str(update.value)

    commit, update = run(main)
    assert commit.startswith("Transaction failed: CommitModel failed: ")
    assert update.startswith("Transaction failed: CommitModelUpdate failed: ")


def test_commit_model_update_and_reveal_model_update(node):
    key, _ = signer_with_coins(node, (1, 10))
    url = "https://W.example/u/"
    weights = b"\x01\x02\x03"

    async def main():
        client = await client_of(node)
        assert await client.commit_model_update(key, MODEL, url, weights) is None
        assert await client.reveal_model_update(key, MODEL, url, weights, "0x" + KEY, (2,)) is None

    run(main)
    commit, reveal = executed(node)
    assert_no_problems(node)
    body = commit.kind.commit_model_update
    assert (body.model_id, body.weights_url_commitment, body.weights_commitment) == (
        MODEL, blake2b256(url.encode()), blake2b256(weights))
    revealed = reveal.kind.reveal_model_update
    assert revealed.model_id == MODEL
    assert revealed.weights_manifest.manifest.version.url == "https://w.example/u/"
    assert revealed.weights_manifest.manifest.version.metadata.version.size == 3
    assert list(revealed.embedding) == [2.0]
    assert node.log("GetEpoch") == []


class Content(bytes):
    """A bytes subclass: read like bytes."""


@pytest.mark.parametrize("size", [20 << 10, 3 << 20], ids=["20KiB", "3MiB"])
def test_signing_forms_hash_content_above_the_size_limit(node, size):
    """Content from 16 KiB on is held and hashed by the body; the digests and
    sizes are the same as for small content (hashlib's Blake2b-256)."""
    key, _ = signer_with_coins(node, (1, 10))
    node.reply("GetEpoch", epoch_reply("4"), repeat=True)
    url = "https://w.example/m.bin"
    weights = Content(bytes(range(256)) * (size // 256))
    data = bytes(range(255, -1, -1)) * (size // 256) + b"tail"

    async def main():
        client = await client_of(node)
        assert await client.commit_model(key, url, weights, 1, 1.0)
        await client.commit_model_update(key, MODEL, url, weights)
        await client.reveal_model(key, MODEL, url, weights, KEY, [1])
        await client.reveal_model_update(key, MODEL, url, weights, KEY, [1])
        await client.submit_data(key, TARGET, data, "https://d.example/", MODEL, [1], 0.5)

    run(main)
    assert_no_problems(node)
    digest = hashlib.blake2b(weights, digest_size=32).digest()
    data_digest = hashlib.blake2b(data, digest_size=32).digest()
    commit, update, reveal, reveal_update, submit = executed(node)
    assert commit_model_of(commit).weights_commitment == digest
    assert commit_model_of(commit).weights_url_commitment == blake2b256(url.encode())
    assert update.kind.commit_model_update.weights_commitment == digest
    for revealed in (reveal.kind.reveal_model, reveal_update.kind.reveal_model_update):
        metadata = revealed.weights_manifest.manifest.version.metadata.version
        assert (metadata.checksum, metadata.size) == (digest, len(weights))
    body = submit.kind.submit_data
    metadata = body.data_manifest.manifest.version.metadata.version
    assert (body.data_commitment, metadata.checksum, metadata.size) == (data_digest, data_digest, len(data))


def wire_ref(reference):
    """A wire ObjectReference as (id, version, digest) bytes."""
    return (bytes.fromhex(bare(reference.object_id)), reference.version, unbase58(reference.digest))


@pytest.mark.parametrize("balances, bond, gas", [
    ([0, 50], 0, 1),   # the first listed, whatever its balance
    ([40], 0, 0),      # a single coin is bond and gas
    ([9, 9], 0, 0),
])
def test_submit_data_takes_the_first_listed_coin_as_bond(node, balances, bond, gas):
    key, coins = signer_with_coins(node, *((0x21 + i, v) for i, v in enumerate(balances)))
    data = b"some data"

    async def main():
        client = await client_of(node)
        return await client.submit_data(key, TARGET, data, "https://d.example/a b", MODEL, [1, 2, 3], 0.25)

    assert run(main) is None
    (transaction,) = executed(node)
    assert_no_problems(node)
    body = transaction.kind.submit_data
    assert wire_ref(body.bond_coin) == coins[bond].ref
    assert [wire_ref(g) for g in transaction.gas_payment] == [coins[gas].ref]
    assert body.data_commitment == blake2b256(data)
    assert body.data_manifest.manifest.version.metadata.version.checksum == blake2b256(data)
    assert body.data_manifest.manifest.version.metadata.version.size == len(data)
    assert body.data_manifest.manifest.version.url == "https://d.example/a%20b"
    assert (bare(body.target_id), bare(body.model_id)) == (bare(TARGET), bare(MODEL))
    assert list(body.embedding) == [1.0, 2.0, 3.0] and body.distance_score == 0.25
    bond_listing, gas_listing = requests(node, "ListOwnedObjects", state_pb2.ListOwnedObjectsRequest)
    assert (bond_listing.owner, bond_listing.page_size, bond_listing.object_type) == (key.address(), 1, "Coin")
    assert not bond_listing.HasField("page_token")
    assert gas_listing.page_size == 100


def test_submit_data_with_empty_data(node):
    key, _ = signer_with_coins(node, (1, 5))

    async def main():
        client = await client_of(node)
        await client.submit_data(key, TARGET, b"", "https://d.example/", MODEL, [1], 0)

    run(main)
    body = executed(node)[0].kind.submit_data
    assert body.data_manifest.manifest.version.metadata.version.size == 0
    assert body.data_commitment == blake2b256(b"")
    assert_no_problems(node)


def test_submit_data_without_coins_fails_before_any_gas_listing(node):
    key = Keypair.generate()
    node.reply("ListOwnedObjects", listing(), repeat=True)

    async def main():
        client = await client_of(node)
        with pytest.raises(RuntimeError) as info:
            await client.submit_data(key, TARGET, b"x", "https://d.example/", MODEL, [1], 0.5)
        return str(info.value)

    assert run(main) == "No bond coin found for address " + key.address()
    assert len(node.log("ListOwnedObjects")) == 1
    assert executed(node) == []


def test_submit_data_listing_failure_is_the_status_text(node):
    key = Keypair.generate()
    node.fail("ListOwnedObjects", 7, "no listing for you")

    async def main():
        client = await client_of(node)
        with pytest.raises(RuntimeError) as info:
            await client.submit_data(key, TARGET, b"x", "https://d.example/", MODEL, [1], 0.5)
        return str(info.value)

    text = run(main)
    assert text.startswith("status: PermissionDenied") and "no listing for you" in text
    assert executed(node) == []


def test_a_signer_without_coins_fails_in_the_gas_step(node):
    key = Keypair.generate()
    node.reply("ListOwnedObjects", listing(), repeat=True)

    async def main():
        client = await client_of(node)
        with pytest.raises(RuntimeError) as info:
            await client.reveal_model(key, MODEL, "https://w.example/", b"w", KEY, [1])
        return str(info.value)

    assert run(main) == ("Data error: No gas object found for address %s. Please ensure the address has coins."
                         % key.address())


KEYPAIR = Keypair.generate()
GOOD_SIGNING = {
    "commit_model": dict(signer=KEYPAIR, weights_url="https://w.example/m", encrypted_weights=b"w",
                         commission_rate=1, stake_amount=1.0),
    "reveal_model": dict(signer=KEYPAIR, model_id=MODEL, weights_url="https://w.example/m", encrypted_weights=b"w",
                         decryption_key=KEY, embedding=[1.0]),
    "submit_data": dict(signer=KEYPAIR, target_id=TARGET, data=b"d", data_url="https://d.example/", model_id=MODEL,
                        embedding=[1.0], distance_score=0.5),
    "commit_model_update": dict(signer=KEYPAIR, model_id=MODEL, weights_url="https://w.example/m",
                                encrypted_weights=b"w"),
}
GOOD_SIGNING["reveal_model_update"] = GOOD_SIGNING["reveal_model"]
AMOUNT_TEXT = "Invalid amount: expected a finite, non-negative number of VORN below 2^64 shannons"


@pytest.mark.parametrize("method, changes, exc, text", [
    ("commit_model", dict(signer="key"), TypeError,
     "argument 'signer': 'str' object cannot be converted to 'Keypair'"),
    ("submit_data", dict(signer=None, target_id="bad"), TypeError,
     "argument 'signer': 'NoneType' object cannot be converted to 'Keypair'"),
    ("commit_model", dict(encrypted_weights=bytearray(b"w")), TypeError, None),
    ("commit_model", dict(encrypted_weights=[1]), TypeError, None),
    ("commit_model", dict(encrypted_weights=memoryview(b"w")), TypeError,
     "argument 'encrypted_weights': 'memoryview' object cannot be converted to 'bytes'"),
    # Content is `bytes` only, whatever buffer of unsigned bytes is given.
    ("commit_model", dict(encrypted_weights=(ctypes.c_ubyte * 1)()), TypeError,
     "argument 'encrypted_weights': 'c_ubyte_Array_1' object cannot be converted to 'bytes'"),
    ("reveal_model", dict(encrypted_weights=memoryview(b"wx").cast("B", (1, 2))), TypeError,
     "argument 'encrypted_weights': 'memoryview' object cannot be converted to 'bytes'"),
    ("reveal_model_update", dict(encrypted_weights=memoryview(b"w").cast("B", ())), TypeError,
     "argument 'encrypted_weights': 'memoryview' object cannot be converted to 'bytes'"),
    ("commit_model_update", dict(encrypted_weights=((ctypes.c_ubyte * 1) * 1)()), TypeError,
     "argument 'encrypted_weights': 'c_ubyte_Array_1_Array_1' object cannot be converted to 'bytes'"),
    ("submit_data", dict(data=ctypes.c_ubyte(1)), TypeError,
     "argument 'data': 'c_ubyte' object cannot be converted to 'bytes'"),
    ("commit_model", dict(commission_rate=-1), OverflowError, None),
    ("commit_model", dict(stake_amount="1.0"), TypeError, None),
    ("commit_model", dict(stake_amount=10 ** 400), OverflowError, None),
    ("commit_model", dict(stake_amount=math.nan), ValueError, AMOUNT_TEXT),
    ("commit_model", dict(stake_amount=-1.0), ValueError, AMOUNT_TEXT),
    ("commit_model", dict(stake_amount=math.inf), ValueError, AMOUNT_TEXT),
    ("commit_model", dict(stake_amount=2.0e10), ValueError, AMOUNT_TEXT),
    # every TypeError before any ValueError
    ("reveal_model", dict(model_id="bad", embedding="x"), TypeError,
     "argument 'embedding': Can't extract 'str' as a sequence"),
    ("reveal_model", dict(model_id="bad", encrypted_weights=bytearray()), TypeError, None),
    ("submit_data", dict(target_id="bad", distance_score=None), TypeError, None),
    ("reveal_model", dict(model_id="bad", weights_url="x"), ValueError, BAD_ID),
    ("reveal_model", dict(weights_url="x", decryption_key="zz"), ValueError,
     "Invalid URL: relative URL without a base"),
    ("reveal_model_update", dict(decryption_key="ab" * 31, embedding=[]), ValueError,
     "decryption-key must be exactly 32 bytes"),
    ("reveal_model_update", dict(embedding=[]), ValueError, "Embedding cannot be empty"),
    ("commit_model_update", dict(model_id="xyz"), ValueError, BAD_ID),
    ("submit_data", dict(target_id="bad", model_id="bad"), ValueError, BAD_ID),
    ("submit_data", dict(model_id="bad", data_url="x"), ValueError, BAD_ID),
    ("submit_data", dict(data_url="x", embedding=[]), ValueError, "Invalid URL: relative URL without a base"),
    ("submit_data", dict(embedding=[]), ValueError, "Embedding cannot be empty"),
])
def test_signing_argument_errors_are_raised_at_the_call(node, method, changes, exc, text):
    async def main():
        client = await client_of(node)
        with pytest.raises(exc) as info:
            getattr(client, method)(**{**GOOD_SIGNING[method], **changes})
        return str(info.value)

    message = run(main)
    if text is not None:
        assert message == text
    assert node.log() == []


def test_a_client_as_signer_names_its_class(node):
    async def main():
        client = await client_of(node)
        with pytest.raises(TypeError) as info:
            client.commit_model(client, "u", b"", 1)
        return str(info.value)

    assert run(main) == "argument 'signer': 'VornClient' object cannot be converted to 'Keypair'"


def test_signing_forms_need_a_running_loop(node):
    async def make():
        return await client_of(node)

    client = run(make)
    with pytest.raises(RuntimeError, match="no running event loop"):
        client.commit_model(KEYPAIR, "https://w.example/m", b"w", 1, 1.0)
