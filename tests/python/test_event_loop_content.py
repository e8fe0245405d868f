"""The event loop's thread never pays for a call's content.

The six methods that hash their content (commit_model, commit_model_update,
reveal_model, reveal_model_update, submit_data, score) are given 256 MiB of
`bytes`: each returns its awaitable within CALL_BOUND, and the heartbeat
(vorn_testkit/heartbeat.py) never stalls for CONTENT_LAG_BOUND or more over the
call's whole life, because the content is held rather than copied and hashed
off the loop's thread. simulate_transaction given 64 MiB of `bytes`
returns as fast: the call's time does not grow with its input. Given as a
memoryview or an array('B'), the 64 MiB are copied at the call in one piece,
well within asyncio's slow-callback threshold (read item by item they would
take about a second). Nor do other clients wait for the hashing: it runs on
threads of its own, not on the runtime's workers that every client shares.

The held objects' reference counts come back to where they were once a call
has ended, however it ended: with its result, with an error the node sent,
cancelled in flight, or raised at the call."""
import array
import asyncio
import gc
import hashlib
import sys
import time

import pytest

import vorn_sdk
from vorn_testkit import doubles
from vorn_testkit.client import ADDRESS, run, signing_node
from vorn_testkit.heartbeat import (Heartbeat, Span, assert_the_loop_stays_free, failure, refusing_port,
                                   warmed_client, within_attempts)
from vorn_testkit.transactions import Coin, add_validator, listing, object_id

pytestmark = pytest.mark.timeout(180)

CONTENT = 256 << 20
SIMULATED = 64 << 20
# The heartbeat's largest gap over a content call's life: the call's body
# hashes for a few hundred milliseconds on another thread meanwhile.
CONTENT_LAG_BOUND = 0.030
SMALL_HELD = 20 << 10  # held too: from 16 KiB on
# The call's time for a buffer copied whole: asyncio debug mode's slow-callback
# threshold, some ten times the copy of 64 MiB.
BUFFER_CALL_BOUND = 0.100
SETTLE_LIMIT = 5.0

MODEL, MODEL_BYTES = object_id(0x71)
TARGET, _ = object_id(0x81)
KEY = "6b" * 32
URL = "https://w.example/m.bin"

execution_pb = doubles.messages("transaction_execution_service")


@pytest.fixture(scope="module")
def content():
    """256 MiB of `bytes` and its Blake2b-256 digest, made once."""
    data = bytes(range(256)) * (CONTENT // 256)
    return data, hashlib.blake2b(data, digest_size=32).digest()


def executed_kind(node):
    """The kind of the one transaction that reached ExecuteTransaction."""
    (entry,) = node.log("ExecuteTransaction")
    request = execution_pb.ExecuteTransactionRequest()
    request.ParseFromString(bytes.fromhex(entry["request"]))
    kind = request.transaction.kind
    return getattr(kind, kind.WhichOneof("kind"))


def weights_metadata(kind):
    metadata = kind.weights_manifest.manifest.version.metadata.version
    return metadata.checksum, metadata.size


def weights_commitments(node):
    """The weights commitments of the commit_model_update transactions that
    reached ExecuteTransaction, in arrival order."""
    commitments = []
    for entry in node.log("ExecuteTransaction"):
        request = execution_pb.ExecuteTransactionRequest()
        request.ParseFromString(bytes.fromhex(entry["request"]))
        commitments.append(request.transaction.kind.commit_model_update.weights_commitment)
    return commitments


# Each content method: its call given the content, and what the node (or the
# scoring service) must have received: checked against hashlib's digest.
CONTENT_CALLS = {
    "commit_model": (lambda c, key, data: c.commit_model(key, URL, data, 1, 1.0),
                     lambda kind, digest, size: kind.weights_commitment == digest),
    "commit_model_update": (lambda c, key, data: c.commit_model_update(key, MODEL, URL, data),
                            lambda kind, digest, size: kind.weights_commitment == digest),
    "reveal_model": (lambda c, key, data: c.reveal_model(key, MODEL, URL, data, KEY, [1.0]),
                     lambda kind, digest, size: weights_metadata(kind) == (digest, size)),
    "reveal_model_update": (lambda c, key, data: c.reveal_model_update(key, MODEL, URL, data, KEY, [1.0]),
                            lambda kind, digest, size: weights_metadata(kind) == (digest, size)),
    "submit_data": (lambda c, key, data: c.submit_data(key, TARGET, data, "https://d.example/", MODEL, [1.0], 0.5),
                    lambda kind, digest, size: (kind.data_commitment, kind.data_manifest.manifest.version.metadata.
                                                version.checksum) == (digest, digest)),
    "score": (lambda c, key, data: c.score("https://d.example/", [{"url": URL, "encrypted_weights": data}], [1.0],
                                           data=data),
              None),
}


@pytest.mark.parametrize("method", list(CONTENT_CALLS))
def test_content_is_hashed_off_the_loop(fake_node, side_process, content, method):
    data, digest = content
    make_call, check = CONTENT_CALLS[method]

    def measure():
        key = signing_node(fake_node)
        side_process.clear()
        # winner 0 (eight bytes) and three empty lists of floats
        side_process.reply(doubles.SideServices.SCORE, bytes(8 + 3))

        async def main():
            client = await warmed_client(fake_node.url, scoring_url=side_process.url)
            async with Heartbeat(lag_bound=CONTENT_LAG_BOUND) as beat:
                result = await beat.call(make_call, client, key, data)
            return beat, result

        beat, result = run(main, timeout=60)
        if method == "score":
            (entry,) = side_process.log(doubles.SideServices.SCORE)
            sent = entry["decoded"]
            assert (sent["data_checksum"], sent["data_size"]) == (digest.hex(), CONTENT)
            assert [(m["checksum"], m["size"]) for m in sent["model_manifests"]] == [(digest.hex(), CONTENT)]
            assert result.winner == 0
        else:
            assert check(executed_kind(fake_node), digest, CONTENT)
        return beat

    assert_the_loop_stays_free(measure)


@pytest.fixture(scope="module")
def simulated():
    """A TransactionData of an AddValidator whose public key is 64 MiB."""
    return add_validator(SIMULATED)[1]


@pytest.mark.parametrize("form", [
    # held: nothing copied, the call returns within CALL_BOUND
    pytest.param(None, id="bytes"),
    # copied at the call in one piece: within BUFFER_CALL_BOUND
    pytest.param(memoryview, id="memoryview"),
    pytest.param(lambda data: array.array("B", data), id="array"),
])
def test_a_large_transaction_is_not_read_on_the_loop(simulated, form):
    """simulate_transaction decodes, checks and encodes 64 MiB on the workers,
    then fails (nothing listens). Given as `bytes`, the transaction is held;
    given as a buffer of unsigned bytes, it is copied at the call in one piece."""
    given = simulated if form is None else form(simulated)
    bounds = {} if form is None else {"call_bound": BUFFER_CALL_BOUND}
    with refusing_port() as port:
        async def main():
            client = await warmed_client("http://127.0.0.1:%d" % port)
            async with Heartbeat(lag_bound=CONTENT_LAG_BOUND + bounds.get("call_bound", 0), **bounds) as beat:
                error = await failure(beat.call(client.simulate_transaction, given))
            assert type(error) is RuntimeError and str(error).startswith("status: Unavailable, "), error
            return beat

        assert_the_loop_stays_free(lambda: run(main))


# ---------------------------------------------------------------- references


def settled_count(obj, expected):
    """sys.getrefcount(obj) as the caller sees it (this frame's own reference
    not counted) once it equals `expected`, or its last value after
    SETTLE_LIMIT: the completion thread drops the reference just after it has
    delivered the outcome."""
    deadline = time.monotonic() + SETTLE_LIMIT
    while True:
        gc.collect()
        count = sys.getrefcount(obj) - 1
        if count == expected or time.monotonic() >= deadline:
            return count
        time.sleep(0.02)


async def started(node, method, data, call):
    """Starts call() as a task and waits (bounded) until a request of `method`
    has reached the node. Returns the task and the references to `data` that
    the call added meanwhile."""
    before = sys.getrefcount(data)
    task = asyncio.ensure_future(call())
    deadline = time.monotonic() + SETTLE_LIMIT
    while not node.log(method):
        assert time.monotonic() < deadline, "no %s request reached the node" % method
        await asyncio.sleep(0.01)
    return task, sys.getrefcount(data) - before


def slow_listing(node, key, **action):
    """The signer's coins, listed after a pause (the call is in flight meanwhile)."""
    coins = [Coin(b, 10, bytes.fromhex(key.address())) for b in (1, 2)]
    node.clear()
    node.script("ListOwnedObjects", {"reply": listing(*coins), "delay": 0.2, "repeat": True, **action})


async def succeeds(client, key, data, node):
    slow_listing(node, key)
    node.command(cmd="execution")
    task, added = await started(node, "ListOwnedObjects", data,
                                lambda: client.commit_model_update(key, MODEL, URL, data))
    assert await task is None
    return added


async def node_fault(client, key, data, node):
    node.clear()
    node.fail("ListOwnedObjects", 7, "no listing for you", delay=0.2)
    task, added = await started(node, "ListOwnedObjects", data, lambda: client.submit_data(
        key, TARGET, data, "https://d.example/", MODEL, [1.0], 0.5))
    assert "no listing for you" in str(await failure(task))
    return added


async def cancelled(client, key, data, node):
    node.script("GetEpoch", {"hold": True})
    task, added = await started(node, "GetEpoch", data, lambda: client.commit_model(key, URL, data, 1, 1.0))
    task.cancel()
    with pytest.raises(asyncio.CancelledError):
        await task
    return added


async def undecodable(client, key, data, node):
    """Fails in the body before any request: the reference is dropped all the same."""
    error = await failure(client.simulate_transaction(data))
    assert type(error) is ValueError


async def raised_at_the_call(client, key, data, node):
    """The reference taken while the arguments are read is dropped at the call."""
    with pytest.raises(ValueError, match="Embedding cannot be empty"):
        client.reveal_model(key, MODEL, URL, data, KEY, [])


@pytest.mark.parametrize("outcome", [succeeds, node_fault, undecodable, cancelled, raised_at_the_call])
def test_held_references_are_dropped_however_the_call_ends(fake_node, outcome):
    """A 20 KiB `bytes` argument is held (one more reference while the call is
    in flight) and its count is back to its start once the call has ended."""
    data = bytes(range(256)) * (SMALL_HELD // 256)
    key = signing_node(fake_node)

    async def main():
        client = await warmed_client(fake_node.url)
        return await outcome(client, key, data, fake_node)

    gc.collect()
    before = sys.getrefcount(data)
    added = run(main)
    if added is not None:
        assert added == 1, "the argument was not held while the call was in flight"
    assert settled_count(data, before) == before


# ---------------------------------------------------------------- other clients

HASHING_CALLS = 4
# A call of another client while the content calls hash: it waits for no
# hash (on a quiet machine a few milliseconds); a hash held a worker for some
# 300 ms, so a bound well under that catches hashing on the shared workers.
OTHER_CLIENT_BOUND = 0.150
OTHER_CLIENT_BYTES = 64 << 10


def test_other_clients_do_not_wait_behind_hashing(fake_node, content):
    """Four content calls of 256 MiB on one client hash side by side; while
    they do, another client's 64 KiB call (which starts on the runtime's
    workers), a client's construction and a new client's first call (its
    connection is made on the workers) each end within OTHER_CLIENT_BOUND.
    The content calls' results are still exact."""
    data, digest = content
    _, small_tx = add_validator(OTHER_CLIENT_BYTES, zeros=True)

    with refusing_port() as port:
        url = "http://127.0.0.1:%d" % port

        def measure():
            key = signing_node(fake_node)

            async def main():
                hashing = await warmed_client(fake_node.url)
                other = await warmed_client(url)
                new = await vorn_sdk.VornClient(url)  # no call yet: its first connects
                calls = [asyncio.ensure_future(hashing.commit_model_update(key, MODEL, URL, data))
                         for _ in range(HASHING_CALLS)]
                await asyncio.sleep(0.02)  # the hashes have started
                times = {}

                async def timed(name, call):
                    span = Span()
                    result = await call()
                    times[name] = span.stop()
                    return result

                # Side by side, so that each is made while the hashes run.
                _, *errors = await asyncio.gather(
                    timed("a constructor", lambda: vorn_sdk.VornClient(url)),
                    timed("another client's 64 KiB call", lambda: failure(other.simulate_transaction(small_tx))),
                    timed("a new client's first call", lambda: failure(new.get_balance(ADDRESS))))
                for error in errors:
                    assert type(error) is RuntimeError and "Unavailable" in str(error), error
                hashed_meanwhile = not any(call.done() for call in calls)
                assert await asyncio.gather(*calls) == [None] * HASHING_CALLS
                return times, hashed_meanwhile

            times, hashed_meanwhile = run(main, timeout=120)
            assert weights_commitments(fake_node) == [digest] * HASHING_CALLS
            return times, hashed_meanwhile

        within_attempts(
            measure, lambda result: max(span.corrected for span in result[0].values()) <= OTHER_CLIENT_BOUND,
            lambda result: "; ".join("%s %s" % (name, span) for name, span in result[0].items())
            + ("" if result[1] else " (the hashes had ended)"),
            "other clients waited behind the hashes")


# ---------------------------------------------------------------- a small hash first

LARGE_HASHES = 8
SMALL_CONTENT = 2 << 20
# A small content call beside LARGE_HASHES large ones: its hash waits for the
# chunk a hashing thread is running (a few milliseconds), not for the large
# hashes (some 600 ms on four hashing threads).
SMALL_BESIDE_LARGE_BOUND = 0.250
# From the cancel of a content call whose hash runs until its content is let
# go: the chunk then running (a few milliseconds), not the whole hash (some
# 250 ms of 256 MiB).
LET_GO_BOUND = 0.100


def test_a_small_hash_does_not_wait_for_large_ones(fake_node, content):
    """A 2 MiB content call made just after eight 256 MiB content calls (of
    another client) ends within SMALL_BESIDE_LARGE_BOUND, while every large
    call is still hashing: the small hash is due first and goes first, after
    the chunk running. Every digest is still that of the whole content."""
    data, digest = content
    small = bytes(range(256)) * (SMALL_CONTENT // 256)
    small_digest = hashlib.blake2b(small, digest_size=32).digest()

    def measure():
        key = signing_node(fake_node)

        async def main():
            large_client = await warmed_client(fake_node.url)
            small_client = await warmed_client(fake_node.url)
            large = [asyncio.ensure_future(large_client.commit_model_update(key, MODEL, URL, data))
                     for _ in range(LARGE_HASHES)]
            await asyncio.sleep(0.02)  # the large hashes have started
            took = Span()
            assert await small_client.commit_model_update(key, MODEL, URL, small) is None
            took.stop()
            large_pending = not any(call.done() for call in large)
            assert await asyncio.gather(*large) == [None] * LARGE_HASHES
            return took, large_pending

        took, large_pending = run(main, timeout=120)
        assert sorted(weights_commitments(fake_node)) == sorted([digest] * LARGE_HASHES + [small_digest])
        return took, large_pending

    within_attempts(
        measure, lambda result: result[0].corrected <= SMALL_BESIDE_LARGE_BOUND and result[1],
        lambda result: "%s%s" % (result[0], "" if result[1] else " (a large call had ended first)"),
        "the small content call waited for the large hashes")


@pytest.mark.parametrize("method", ["commit_model_update", "score"])
def test_a_cancelled_call_stops_its_hash(fake_node, side_process, method):
    """A content call cancelled while its 256 MiB content is hashed lets the
    content go within LET_GO_BOUND of the cancel (its reference count comes
    back), and sends nothing; the same client's next call then runs at once."""
    data = bytes(range(256)) * (CONTENT // 256)

    def measure():
        key = signing_node(fake_node)
        side_process.clear()

        async def main():
            client = await warmed_client(fake_node.url, scoring_url=side_process.url)
            before = sys.getrefcount(data)
            call = CONTENT_CALLS[method][0]
            task = asyncio.ensure_future(call(client, key, data))
            await asyncio.sleep(0.03)  # the hash runs
            assert sys.getrefcount(data) > before, "the content was not held"
            let_go = Span()
            task.cancel()
            deadline = let_go.start + SETTLE_LIMIT
            while sys.getrefcount(data) > before and time.monotonic() < deadline:
                await asyncio.sleep(0.001)
            let_go.stop()
            assert sys.getrefcount(data) == before, "the content was never let go"
            with pytest.raises(asyncio.CancelledError):
                await task
            if method == "commit_model_update":
                assert await client.commit_model_update(key, MODEL, URL, b"next") is None
            return let_go

        let_go = run(main, timeout=60)
        if method == "commit_model_update":
            assert len(fake_node.log("ExecuteTransaction")) == 1  # the next call's only
        else:
            assert side_process.log(doubles.SideServices.SCORE) == []
        return let_go

    within_attempts(measure, lambda let_go: let_go.corrected <= LET_GO_BOUND, str,
                    "the content was let go only after the whole hash")
