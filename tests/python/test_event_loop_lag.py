"""The event loop's thread never pays for a call's heavy work.

A heartbeat, a coroutine on the same loop that sleeps one millisecond at a
time, records the largest gap between two of its wake-ups while vorn calls run
beside it, and each call is timed up to the return of its awaitable (the part
of `client.method(...)` that runs before `await`). The bounds are generous: a
call returns its awaitable within CALL_BOUND (LARGE_INPUT_CALL_BOUND for a call
given 16 MiB, whose bytes it copies) and the loop never stalls for
LAG_BOUND or more. What is measured:

  * TLS set-up: a channel's trust roots are read off the loop's thread, for
    refused calls, the first call of a new client and a constructor that
    connects its faucet;
  * large inputs: a 16 MiB transaction is decoded, checked and encoded off the
    loop's thread (simulate, execute, and a builder that runs to its end);
  * a large download: the body of a 256 MiB download becomes `bytes` without
    holding the interpreter for the copy.

And two behaviours found beside them:

  * a client whose call failed makes no further connections while it is idle;
  * the awaitable's done-callback is registered before anything is sent: when
    the loop's future refuses it, the call raises and nothing reaches the node.

The heavy inputs are made before the heartbeat starts, and each client has
made one plain call first (the runtime's threads and the channel library are
started once per process), so the heartbeat sees only the calls under test.
The collector is paused while the heartbeat runs, so that a full collection
of the test process's objects never counts as the loop's lag. A measurement
is made up to ATTEMPTS times until one stays within the bounds: on a loaded
machine a thread is now and then kept waiting for a processor for a few tens
of milliseconds, but never in every attempt, while work that a call does on
the loop's thread shows in each."""
import asyncio
import contextlib
import gc
import socket
import statistics
import threading
import time

import pytest

import vorn_sdk
from vorn_testkit import bcs_writer, doubles, paths, sanitizers
from vorn_testkit.client import ADDRESS, run
from vorn_testkit.transactions import Ref, address, object_id

pytestmark = pytest.mark.timeout(60)

# Generous bounds: the calls do little more than copy their arguments at the
# call, and the heartbeat wakes every millisecond.
CALL_BOUND = 0.005
# A call copies its arguments' bytes at the call (the operation owns its
# inputs): 16 MiB costs 3 to 4 ms alone, most of it the first touch of the
# copy's fresh pages, and 13 to 17 ms after the rest of the suite has run
# (the copy then lands on fresh pages every time). Its body's work on them
# (100 ms and more for a 16 MiB transaction) is what must not be on the loop.
LARGE_INPUT_CALL_BOUND = 0.020
LAG_BOUND = 0.020
TICK = 0.001
ATTEMPTS = 3

state_pb = doubles.messages("state_service")


class Heartbeat:
    """Used as `async with Heartbeat() as beat:` on the loop under test: a task
    that wakes every TICK and keeps the largest gap between two wake-ups
    (`lag`); beat.call(...) times the synchronous part of a call."""

    def __init__(self, call_bound=CALL_BOUND):
        self.call_bound = call_bound
        self.lag = 0.0
        self.calls = []
        self._running = True
        self._task = None
        self._collector_was_on = False

    async def __aenter__(self):
        gc.collect()
        self._collector_was_on = gc.isenabled()
        gc.disable()
        started = asyncio.Event()
        self._task = asyncio.create_task(self._beat(started))
        await started.wait()
        return self

    async def __aexit__(self, *exc_info):
        self._running = False
        try:
            await self._task
        finally:
            if self._collector_was_on:
                gc.enable()

    async def _beat(self, started):
        last = time.perf_counter()
        started.set()
        while self._running:
            await asyncio.sleep(TICK)
            now = time.perf_counter()
            self.lag = max(self.lag, now - last)
            last = now

    def call(self, method, *args, **kwargs):
        """method(*args, **kwargs), timed until it returns its awaitable."""
        start = time.perf_counter()
        awaitable = method(*args, **kwargs)
        self.calls.append(time.perf_counter() - start)
        return awaitable

    def figures(self):
        return "%d calls, the slowest returned its awaitable in %.1f ms; largest heartbeat gap %.1f ms" % (
            len(self.calls), 1e3 * max(self.calls, default=0.0), 1e3 * self.lag)

    def within_bounds(self):
        """The slowest call returned within its bound, the loop never stalled for LAG_BOUND."""
        assert self.calls, "no call was timed"
        return max(self.calls) <= self.call_bound and self.lag < LAG_BOUND


def assert_the_loop_stays_free(measure):
    """measure() runs the calls under a Heartbeat (checking their outcomes) and
    returns it; passes once an attempt stays within the bounds."""
    if sanitizers.under_thread_sanitizer():
        # ThreadSanitizer checks every memory access of the module's code, which
        # then takes several times as long (a call given 16 MiB returns in 49 to
        # 68 ms): the bounds would measure the sanitizer, so only the outcomes
        # (checked by measure) count there.
        measure()
        return
    seen = []
    for _ in range(ATTEMPTS):
        beat = measure()
        if beat.within_bounds():
            return
        seen.append(beat.figures())
    pytest.fail("the loop's thread paid for the calls' work in each of %d attempts:\n  %s"
                % (ATTEMPTS, "\n  ".join(seen)), pytrace=False)


async def failure(awaitable):
    """The exception the awaitable ends with (it must end with one)."""
    try:
        result = await awaitable
    except Exception as error:  # noqa: BLE001 - returned to the test
        return error
    raise AssertionError("the call succeeded: %r" % (result,))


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


@contextlib.contextmanager
def refusing_port():
    """A port that refuses connections on 127.0.0.1 (and on ::1 where that port
    is free too): bound for the test's whole length, never listening."""
    with contextlib.ExitStack() as held:
        v4 = held.enter_context(socket.socket(socket.AF_INET, socket.SOCK_STREAM))
        v4.bind(("127.0.0.1", 0))
        port = v4.getsockname()[1]
        try:
            v6 = held.enter_context(socket.socket(socket.AF_INET6, socket.SOCK_STREAM))
            v6.bind(("::1", port))
        except OSError:
            pass  # no IPv6 loopback, or that port is taken there: localhost then resolves to 127.0.0.1 alone
        yield port


async def warmed_client(url):
    """A client of `url` that has made one call (which may fail): the runtime
    and the channel library have started before any heartbeat."""
    client = await vorn_sdk.VornClient(url)
    with contextlib.suppress(RuntimeError):
        await client.get_balance(ADDRESS)
    return client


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
# runtime's workers (its channel is not connected); when every refused TLS
# call parsed the whole roots bundle there (20 to 35 ms of CPU each), the
# median was 390 to 560 ms. The median, not the slowest: the failing calls'
# own work (a fresh channel and a refused connection each) still shares the
# workers, and now and then one of the other client's calls waits behind it.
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
    """The times of the other client's calls, from the call to its outcome."""

    def __init__(self):
        self.times = []

    def figures(self):
        return "%d calls, median %.1f ms, slowest %.1f ms" % (
            len(self.times), 1e3 * statistics.median(self.times), 1e3 * max(self.times))

    def within_bounds(self):
        return statistics.median(self.times) <= BESIDE_FAILING_BOUND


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
                start = time.perf_counter()
                errors.append(await failure(other.get_balance(ADDRESS)))
                measured.times.append(time.perf_counter() - start)
            stop.set()
            for failed in await asyncio.gather(*tasks):
                errors.extend(failed)
            return measured, errors

        assert_the_failing_calls_leave_the_loop_free(main, UNAVAILABLE)


# ---------------------------------------------------------------- large inputs

BIG = 16 << 20
SENDER, SENDER_BYTES = address(0x5E)
GAS = Ref(0xF0, 77)
VALIDATOR_FIELDS = ["pubkey_bytes", "network_pubkey_bytes", "worker_pubkey_bytes", "proof_of_possession",
                    "net_address", "p2p_address", "primary_address", "proxy_address"]


@pytest.fixture(scope="module")
def big_validator():
    """The arguments of an AddValidator whose public key is 16 MiB, its
    transaction's bytes (as the builder makes them) and those bytes signed."""
    arguments = {name: b"" for name in VALIDATOR_FIELDS}
    arguments["pubkey_bytes"] = bytes(range(256)) * (BIG // 256)
    tx = bcs_writer.transaction_data(("AddValidator", arguments), SENDER_BYTES, [GAS.value])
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
            async with Heartbeat(LARGE_INPUT_CALL_BOUND) as beat:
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
    if sanitizers.under_address_sanitizer():
        # The bytes object is allocated with the interpreter lock held (it must
        # be); AddressSanitizer's allocator poisons the shadow of 256 MiB there,
        # about 26 ms, where the process's own allocator takes 0.03 ms.
        pytest.skip("under AddressSanitizer allocating 256 MiB alone takes longer than the lag bound")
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

        assert_the_loop_stays_free(measure)
    finally:
        proxy.stop()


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
