"""The event loop's thread never pays for a call's heavy work.

A heartbeat, a coroutine on the same loop that sleeps one millisecond at a
time, records the largest gap between two of its wake-ups while vorn calls run
beside it, and each call is timed up to the return of its awaitable (the part
of `client.method(...)` that runs before `await`). The bounds are generous: a
call returns its awaitable within CALL_BOUND (a call given 16 MiB of `bytes`
too: they are held, not copied) and the loop never stalls for LAG_BOUND or
more (vorn_testkit/heartbeat.py). What is measured:

  * TLS set-up: a channel's trust roots are read off the loop's thread, for
    refused calls, the first call of a new client and a constructor that
    connects its faucet;
  * large inputs: a 16 MiB transaction is decoded, checked and encoded off the
    loop's thread (simulate, execute, and a builder that runs to its end);
  * a large download: the body of a 256 MiB download becomes `bytes` without
    holding the interpreter for the copy;
  * large results: listings of 18,000 objects, one alone and four arriving
    together, become Python objects in slices, the interpreter lock handed
    back to the loop's thread between them (LAG_BOUND for one listing,
    CONCURRENT_LAG_BOUND for four), each listing whole and in order.

And two behaviours found beside them:

  * a client whose call failed makes no further connections while it is idle;
  * the awaitable's done-callback is registered before anything is sent: when
    the loop's future refuses it, the call raises and nothing reaches the node.

The heavy inputs are made before the heartbeat starts, and each client has
made one plain call first (the runtime's threads and the channel library are
started once per process), so the heartbeat sees only the calls under test.
The content methods (model weights, data) are measured beside, in
test_event_loop_content.py."""
import asyncio
import socket
import statistics
import threading
import time

import pytest

import vorn_sdk
from vorn_testkit import bcs_writer, doubles, paths, sanitizers
from vorn_testkit.client import ADDRESS, run
from vorn_testkit.encodings import base58
from vorn_testkit.heartbeat import (LAG_BOUND, Heartbeat, Span, assert_the_loop_stays_free, failure, refusing_port,
                                    warmed_client)
from vorn_testkit.transactions import Ref, add_validator, address, object_id

pytestmark = pytest.mark.timeout(60)

state_pb = doubles.messages("state_service")


def assert_the_failing_calls_leave_the_loop_free(main, expected_text):
    """assert_the_loop_stays_free for main(), which returns its measurement and
    the errors its calls ended with: each the module's RuntimeError, its text
    beginning with expected_text."""
    def measure():
        measured, errors = run(main)
        for error in errors:
            assert type(error) is RuntimeError and str(error).startswith(expected_text), error
        return measured

    assert_the_loop_stays_free(measure)


async def warm_up(port):
    await warmed_client("http://127.0.0.1:%d" % port)


# ---------------------------------------------------------------- TLS set-up

REFUSED_CALLS = 20
NEW_CLIENTS = 10


async def refused_calls(beat, port, host):
    """REFUSED_CALLS calls of one https client; each makes a fresh connection."""
    client = await vorn_sdk.VornClient("https://%s:%d" % (host, port))
    return [await failure(beat.call(client.get_balance, ADDRESS)) for _ in range(REFUSED_CALLS)]


async def first_calls_of_new_clients(beat, port):
    errors = []
    for _ in range(NEW_CLIENTS):
        client = await beat.call(vorn_sdk.VornClient, "https://127.0.0.1:%d" % port)
        errors.append(await failure(beat.call(client.get_balance, ADDRESS)))
    return errors


async def constructors_with_an_https_faucet(beat, port):
    """The constructor connects its faucet at once."""
    return [await failure(beat.call(vorn_sdk.VornClient, "http://127.0.0.1:%d" % port,
                                    faucet_url="https://127.0.0.1:%d" % port))
            for _ in range(NEW_CLIENTS)]


UNAVAILABLE = "status: Unavailable, "
CANNOT_CONNECT = "transport error: cannot connect to 127.0.0.1:"


@pytest.mark.parametrize("calls, expected_text", [
    pytest.param(lambda beat, port: refused_calls(beat, port, "127.0.0.1"), UNAVAILABLE, id="refused-127.0.0.1"),
    pytest.param(lambda beat, port: refused_calls(beat, port, "localhost"), UNAVAILABLE, id="refused-localhost"),
    pytest.param(first_calls_of_new_clients, UNAVAILABLE, id="first-calls-of-new-clients"),
    pytest.param(constructors_with_an_https_faucet, CANNOT_CONNECT, id="constructor-with-https-faucet"),
])
def test_tls_set_up_leaves_the_loop_free(calls, expected_text):
    """Every call fails (nothing listens); the loop's thread does none of the TLS set-up meanwhile."""
    with refusing_port() as port:
        async def main():
            await warm_up(port)
            async with Heartbeat() as beat:
                errors = await calls(beat, port)
            return beat, errors

        assert_the_failing_calls_leave_the_loop_free(main, expected_text)


# ---------------------------------------------------------------- failing TLS clients beside others

FAILING_TLS_CLIENTS = 20
OTHER_CALLS = 10
# The median of another client's calls beside them. Its calls start on the
# runtime's workers (its channel is not connected); were every refused TLS
# call to parse the whole roots bundle there (20 to 35 ms of CPU each), the
# median would be 390 to 560 ms. The median, not the slowest: the failing
# calls' own work (a fresh channel and a refused connection each) still shares
# the workers, and now and then one of the other client's calls waits behind
# it.
BESIDE_FAILING_BOUND = 0.100


def roots_file(folder, text_after):
    """A file holding the roots bundle compiled into the module (taken from the
    source the build generated), followed by `text_after`."""
    source = (paths.BUILD_DIR / "src" / "net" / "compiled_roots.cc").read_bytes()
    start = source.index(b'R"vorn_pem(') + len(b'R"vorn_pem(')
    path = folder / "roots.pem"
    path.write_bytes(source[start:source.index(b')vorn_pem"', start)] + text_after)
    return path


class CallTimes:
    """The times of the other client's calls, from the call to its outcome
    (Spans: corrected for freezes of the loop's processors)."""

    def __init__(self):
        self.times = []

    def figures(self):
        return "%d calls, median %.1f ms, slowest %s" % (
            len(self.times), 1e3 * self.median(), max(self.times, key=lambda span: span.corrected))

    def median(self):
        return statistics.median(span.corrected for span in self.times)

    def within_bounds(self):
        return self.median() <= BESIDE_FAILING_BOUND


@pytest.mark.parametrize("text_after", [
    # gRPC's default roots then: parsed once per process.
    pytest.param(b"", id="the-compiled-roots"),
    # Other roots: each channel parses the compiled ones, on the set-up thread.
    pytest.param(b"\n", id="other-roots"),
])
def test_failing_tls_clients_leave_the_workers_to_other_clients(monkeypatch, tmp_path, text_after):
    """GRPC_DEFAULT_SSL_ROOTS_FILE_PATH names a file that holds the compiled
    roots (as where it names the system's bundle) or other roots (here the
    same, one byte longer): FAILING_TLS_CLIENTS https clients call a refusing
    port back to back, each call on a fresh channel, while another client's
    calls (to another refusing port) are timed."""
    monkeypatch.setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", str(roots_file(tmp_path, text_after)))
    with refusing_port() as tls_port, refusing_port() as other_port:
        async def main():
            other = await warmed_client("http://127.0.0.1:%d" % other_port)
            failing = [await vorn_sdk.VornClient("https://127.0.0.1:%d" % tls_port)
                       for _ in range(FAILING_TLS_CLIENTS)]
            stop = asyncio.Event()

            async def fail_again_and_again(client):
                errors = [await failure(client.get_balance(ADDRESS))]
                while not stop.is_set():
                    errors.append(await failure(client.get_balance(ADDRESS)))
                return errors

            tasks = [asyncio.create_task(fail_again_and_again(client)) for client in failing]
            await asyncio.sleep(0.2)
            measured, errors = CallTimes(), []
            for _ in range(OTHER_CALLS):
                span = Span()
                errors.append(await failure(other.get_balance(ADDRESS)))
                measured.times.append(span.stop())
            stop.set()
            for failed in await asyncio.gather(*tasks):
                errors.extend(failed)
            return measured, errors

        assert_the_failing_calls_leave_the_loop_free(main, UNAVAILABLE)


CANCELLED_SET_UPS = 200
# How much longer than alone the next client's first https call may take
# after the burst: every cancelled set-up that still ran would add its
# parsing of the roots (20 to 35 ms of CPU each, 4.8 to 6.3 s for the burst).
AFTER_CANCELLED_MARGIN = 0.300
# Under a sanitizer each set-up (and everything around it) takes several times
# longer, and the set-up running when the calls are cancelled ends first: the
# margin is then counted in set-ups alone (the burst, were it run, would
# take 200 of them).
AFTER_CANCELLED_SET_UPS_UNDER_SANITIZER = 10


def test_cancelled_tls_set_ups_are_skipped(monkeypatch, tmp_path):
    """With other roots than the compiled bundle, each new channel's set-up
    parses the roots on the set-up thread, one set-up after another.
    CANCELLED_SET_UPS new https clients make their first call and the calls
    are cancelled at once, while their set-ups are still queued: those
    set-ups are skipped, so the next https client's first call ends within
    AFTER_CANCELLED_MARGIN of its time alone."""
    monkeypatch.setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", str(roots_file(tmp_path, b"\n")))
    with refusing_port() as tls_port:
        url = "https://127.0.0.1:%d" % tls_port

        async def first_call_time():
            client = await vorn_sdk.VornClient(url)
            span = Span()
            error = await failure(client.get_balance(ADDRESS))
            assert type(error) is RuntimeError and str(error).startswith(UNAVAILABLE), error
            return span.stop()

        async def main():
            await first_call_time()  # the runtime and the channel library have started
            alone = min([await first_call_time() for _ in range(3)], key=lambda span: span.corrected)
            clients = [await vorn_sdk.VornClient(url) for _ in range(CANCELLED_SET_UPS)]
            calls = [client.get_balance(ADDRESS) for client in clients]
            for call in calls:
                call.cancel()
            after = await first_call_time()
            outcomes = await asyncio.wait_for(asyncio.gather(*calls, return_exceptions=True), 30)
            return alone, after, outcomes

        alone, after, outcomes = run(main)
        # Each ends cancelled, or failed if its set-up had already started.
        assert all(isinstance(outcome, (asyncio.CancelledError, RuntimeError)) for outcome in outcomes), outcomes
        margin = AFTER_CANCELLED_MARGIN
        if sanitizers.preloaded() is not None:
            margin = AFTER_CANCELLED_SET_UPS_UNDER_SANITIZER * alone.corrected
        assert after.corrected <= alone.corrected + margin, (
            "the next client's first call took %s after the burst, %s alone" % (after, alone))


# ---------------------------------------------------------------- large inputs

BIG = 16 << 20
# The sender and the gas of add_validator's transaction.
SENDER, _ = address(0x5E)
GAS = Ref(0xF0, 77)


@pytest.fixture(scope="module")
def big_validator():
    """The arguments of an AddValidator whose public key is 16 MiB, its
    transaction's bytes (as the builder makes them) and those bytes signed."""
    arguments, tx = add_validator(BIG)
    signed = vorn_sdk.Keypair.generate().sign(tx)
    return arguments, tx, signed


@pytest.mark.parametrize("method", ["simulate_transaction", "execute_transaction", "build_add_validator"])
def test_large_inputs_are_handled_off_the_loop(big_validator, method):
    """simulate_transaction and execute_transaction decode, check and encode the
    transaction, then fail (nothing listens); the builder, given its gas
    reference, asks nothing and returns the transaction's bytes."""
    arguments, tx, signed = big_validator

    def call(beat, client):
        if method == "simulate_transaction":
            return beat.call(client.simulate_transaction, tx)
        if method == "execute_transaction":
            return beat.call(client.execute_transaction, signed)
        return beat.call(client.build_add_validator, SENDER, gas=GAS.given, **arguments)

    with refusing_port() as port:
        async def main():
            client = await warmed_client("http://127.0.0.1:%d" % port)
            async with Heartbeat() as beat:
                awaitable = call(beat, client)
                try:
                    outcome = await awaitable
                except RuntimeError as error:
                    outcome = error
            # Checked once the heartbeat has stopped; a large result is not
            # returned through the runner, whose task repr would print it.
            if method == "build_add_validator":
                assert type(outcome) is bytes and outcome == tx
            else:
                assert type(outcome) is RuntimeError and str(outcome).startswith(UNAVAILABLE), outcome
            return beat

        def measure():
            return run(main)

        assert_the_loop_stays_free(measure)


# ---------------------------------------------------------------- large download

DOWNLOAD = 256 << 20


def test_a_large_download_becomes_bytes_without_stalling_the_loop():
    """The proxy double answers /model/<hex n> with n bytes 0..255 repeating."""
    proxy = doubles.ProxyDouble(sized=["/model/"])
    try:
        async def main():
            client = await vorn_sdk.VornClient(proxy.url)
            assert await client.fetch_model("0x100") == bytes(range(256))  # the connection is up
            async with Heartbeat() as beat:
                body = await beat.call(client.fetch_model, hex(DOWNLOAD))
            # Checked (and dropped) once the heartbeat has stopped, and not
            # returned through the runner, whose task repr would print it.
            assert type(body) is bytes and len(body) == DOWNLOAD
            for at in (0, DOWNLOAD // 2 + 256 * 7, DOWNLOAD - 256):
                assert body[at:at + 256] == bytes(range(256)), at
            return beat

        def measure():
            return run(main)

        # AddressSanitizer's allocator takes tens of milliseconds over the
        # 256 MiB object's allocation, which holds the interpreter lock (as it
        # must): untimed there (vorn_testkit.heartbeat.assert_the_loop_stays_free).
        assert_the_loop_stays_free(measure, timed=sanitizers.preloaded() is None)
    finally:
        proxy.stop()


# ---------------------------------------------------------------- large results

LISTED = 18_000
# Four listings of LISTED objects arriving together are built one after the
# other on the same thread: the loop waits for the interpreter lock between
# their slices, never for a whole listing.
CONCURRENT_LISTINGS = 4
CONCURRENT_LAG_BOUND = 0.030


@pytest.fixture(scope="module")
def owned_page():
    """One ListOwnedObjects page of LISTED coins of ADDRESS, object ids 1 to
    LISTED in that order, and no next page. Its entries are one coin's entry
    with the id replaced (a repeated field's entries concatenate)."""
    object_pb = doubles.messages("object")
    placeholder = "%064x" % 0xFEED
    coin = object_pb.Object(
        object_id="0x" + placeholder, version=3, digest="not read", object_type="Coin",
        owner=object_pb.Owner(kind=object_pb.OWNER_KIND_ADDRESS, address=ADDRESS.removeprefix("0x")),
        contents=(1000).to_bytes(8, "little"), previous_transaction=base58(b"\x07" * 32))
    entry = state_pb.ListOwnedObjectsResponse(objects=[coin]).SerializeToString()
    assert entry.count(placeholder.encode()) == 1
    return b"".join(entry.replace(placeholder.encode(), b"%064x" % number) for number in range(1, LISTED + 1))


def assert_complete_listing(objects):
    assert type(objects) is list and len(objects) == LISTED, len(objects)
    for at in (0, 1, LISTED // 2, LISTED - 1):
        assert objects[at].id == "0x%064x" % (at + 1), (at, objects[at].id)
        assert objects[at].data.object_type == "Coin" and objects[at].owner.AddressOwner == ADDRESS[2:]


@pytest.mark.parametrize("clients, lag_bound", [(1, LAG_BOUND), (CONCURRENT_LISTINGS, CONCURRENT_LAG_BOUND)],
                         ids=["one-client", "%d-clients-at-once" % CONCURRENT_LISTINGS])
def test_large_results_leave_the_loop_free(fake_node, owned_page, clients, lag_bound):
    """Each client lists the LISTED objects of ADDRESS (one page); the loop
    keeps waking while their Python objects are made, and every listing
    arrives whole and in order."""
    fake_node.command(cmd="script", method=fake_node.path("ListOwnedObjects"),
                      actions=[{"messages": [owned_page.hex()], "repeat": True}])

    async def main():
        listers = [await warmed_client(fake_node.url) for _ in range(clients)]
        assert_complete_listing(await listers[0].list_owned_objects(ADDRESS))
        async with Heartbeat(lag_bound=lag_bound) as beat:
            listings = await asyncio.gather(*(beat.call(client.list_owned_objects, ADDRESS) for client in listers))
        # Checked (and dropped) once the heartbeat has stopped, and not
        # returned through the runner, whose task repr would print them.
        assert len(listings) == clients
        for objects in listings:
            assert_complete_listing(objects)
        return beat

    def measure():
        return run(main)

    assert_the_loop_stays_free(measure)


# ---------------------------------------------------------------- an idle client

IDLE = 6.0


class CountingListener:
    """A plain TCP listener on 127.0.0.1 (a thread of its own) that accepts each
    connection and closes it at once, so every handshake fails; `accepted`
    holds the time.monotonic() of each connection."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.05)
        self.port = self.sock.getsockname()[1]
        self.accepted = []
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stopped.is_set():
            try:
                connection, _ = self.sock.accept()
            except OSError:  # the accept timed out (or the socket was closed)
                continue
            self.accepted.append(time.monotonic())
            connection.close()

    def close(self):
        self._stopped.set()
        self._thread.join(timeout=5)
        self.sock.close()


@pytest.mark.parametrize("scheme", ["http", "https"])
def test_an_idle_client_makes_no_connection_after_a_failed_call(scheme):
    """One call fails (its connection is accepted and closed); then the client
    stays idle for IDLE seconds and must not connect again."""
    listener = CountingListener()
    try:
        async def main():
            client = await vorn_sdk.VornClient("%s://127.0.0.1:%d" % (scheme, listener.port))
            error = await failure(client.get_balance(ADDRESS))
            failed_at = time.monotonic()
            await asyncio.sleep(IDLE)
            return error, failed_at

        error, failed_at = run(main)
    finally:
        listener.close()
    assert type(error) is RuntimeError and str(error).startswith(UNAVAILABLE), error
    before = [t for t in listener.accepted if t <= failed_at]
    after = ["%.2f s" % (t - failed_at) for t in listener.accepted if t > failed_at]
    assert before, "the failed call never reached the listener"
    assert after == [], "connections made by the idle client, after its failed call: %s" % after


# ---------------------------------------------------------------- the done-callback


class CallbackRefused(Exception):
    pass


class RefusingFuture(asyncio.Future):
    def add_done_callback(self, fn, *, context=None):
        raise CallbackRefused("this future takes no done-callback")


class RefusingLoop(asyncio.SelectorEventLoop):
    """asyncio's default loop, whose create_future makes a RefusingFuture while
    `refusing` is set (asyncio's own futures are left alone otherwise)."""

    refusing = False

    def create_future(self):
        if self.refusing:
            return RefusingFuture(loop=self)
        return super().create_future()


def signed_claim(key):
    """A small signed transaction of `key`'s own address."""
    _, target = object_id(0x3B)
    tx = bcs_writer.transaction_data(("ClaimRewards", {"target_id": target}), bytes.fromhex(key.address()),
                                     [GAS.value])
    return key.sign(tx)


REFUSED_OWNER = "0x" + "77" * 32
LATER_OWNER = "0x" + "88" * 32


@pytest.mark.parametrize("method, path", [("get_balance", "GetBalance"),
                                          ("execute_transaction", "ExecuteTransaction")])
def test_a_refused_done_callback_raises_at_the_call_and_sends_nothing(fake_node, method, path):
    """The client's connection is up (a first call was served), so a request
    that started would reach the node at once. The refused call raises the
    future's own error; within a second nothing of it reaches the node, neither
    as a request nor as a call cancelled before its request was read, while a
    later call on the same client is served."""
    key = vorn_sdk.Keypair.generate()
    arguments = {"get_balance": (REFUSED_OWNER,), "execute_transaction": (signed_claim(key),)}[method]
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=7), repeat=True)

    async def main():
        loop = asyncio.get_running_loop()
        client = await vorn_sdk.VornClient(fake_node.url)
        assert await client.get_balance(ADDRESS) == 7e-9
        fake_node.clear()
        fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=7), repeat=True)
        loop.refusing = True
        try:
            with pytest.raises(CallbackRefused):
                getattr(client, method)(*arguments)
        finally:
            loop.refusing = False
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            if fake_node.log(path) or fake_node.abandoned(path):
                break
            await asyncio.sleep(0.05)
        assert await client.get_balance(LATER_OWNER) == 7e-9

    run(main, loop_factory=RefusingLoop)
    owners = [entry["decoded"] for entry in fake_node.log("GetBalance")]
    assert len(owners) == 1 and LATER_OWNER[2:] in owners[0], "requests that reached the node: %s" % owners
    if path != "GetBalance":
        assert fake_node.log(path) == [], "the refused call reached the node"
    assert fake_node.abandoned(path) == [], "the refused call was sent (and cancelled before the node read it)"
