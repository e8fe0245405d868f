"""Calls on a connection that cannot be made: a closed port, a server that
sends bytes that are not HTTP/2 and closes, a node or side service stopped
between calls and started again, and a node that stops answering during a
call. Every refused attempt fails its call at once with a RuntimeError (the
next call tries again, calls made together included), a server that is back
is used at once, and a node frozen during a call fails it after the
keep-alive time-out."""
import asyncio
import os
import signal
import socket
import threading
import time

import pytest

import vorn_sdk
from vorn_testkit import doubles
from vorn_testkit.client import ADDRESS, run

pytestmark = pytest.mark.timeout(120)

# Generous upper limits: a refused attempt fails in milliseconds, where a
# call that waited for gRPC's backoff would take 5 s.
ONE_FAILURE = 1.0
GATHERED_FAILURES = 2.0


def closed_port():
    """A port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class GarbageServer:
    """Accepts connections, sends bytes that are not HTTP/2 and closes."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.listener.settimeout(0.1)
        self.port = self.listener.getsockname()[1]
        self.accepted = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.accepted += 1
            with connection:
                try:
                    connection.sendall(b"\x17\x03\x01 this is not HTTP/2 \xff\xfe\r\n" * 8)
                except OSError:
                    pass

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=10)
        self.listener.close()


async def timed(awaitable):
    """(seconds, the RuntimeError's text or None when it succeeded)."""
    start = time.monotonic()
    try:
        await asyncio.wait_for(awaitable, 30)
        text = None
    except RuntimeError as error:
        text = str(error)
    return time.monotonic() - start, text


async def fails_fast(client, method, *args):
    """Three calls one after the other, then three together: each fails with
    a RuntimeError, well under a second."""
    for _ in range(3):
        elapsed, text = await timed(getattr(client, method)(*args))
        assert text, (method, "succeeded")
        assert elapsed < ONE_FAILURE, (method, elapsed, text)
    start = time.monotonic()
    outcomes = await asyncio.gather(*(timed(getattr(client, method)(*args)) for _ in range(3)))
    assert all(text for _, text in outcomes), outcomes
    assert time.monotonic() - start < GATHERED_FAILURES, outcomes
    return [text for _, text in outcomes]


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_every_call_to_a_closed_port_fails_at_once_and_leaves_nothing_open():
    url = "http://127.0.0.1:%d" % closed_port()

    async def main():
        client = await vorn_sdk.VornClient(url)
        texts = await fails_fast(client, "get_balance", ADDRESS)
        assert all("Unavailable" in text for text in texts), texts
        # Many calls, on one client and on several at once.
        before = open_descriptors()
        clients = [await vorn_sdk.VornClient(url) for _ in range(20)]
        for _ in range(3):
            start = time.monotonic()
            outcomes = await asyncio.gather(
                *(timed(c.get_balance(ADDRESS)) for c in clients for _ in range(10)))
            assert all(text for _, text in outcomes)
            assert time.monotonic() - start < 5.0
        del clients
        await fails_fast(client, "get_balance", ADDRESS)
        return before

    before = run(main, timeout=60)
    assert open_descriptors() <= before + 10


def test_a_server_that_sends_garbage_and_closes_fails_every_call_at_once():
    garbage = GarbageServer()

    async def main():
        client = await vorn_sdk.VornClient("http://127.0.0.1:%d" % garbage.port)
        await fails_fast(client, "get_balance", ADDRESS)
        await fails_fast(client, "get_epoch")

    try:
        run(main, timeout=60)
    finally:
        garbage.stop()
    assert garbage.accepted >= 12  # one attempt per call at least


def test_a_node_stopped_between_calls_fails_them_at_once_and_is_used_again_when_back():
    node = doubles.FakeNode()
    port = node.port
    balances = doubles.messages("state_service")

    async def served(client):
        node.reply("GetBalance", balances.GetBalanceResponse(balance=3_000_000_000), repeat=True)
        start = time.monotonic()
        assert await asyncio.wait_for(client.get_balance(ADDRESS), 20) == 3.0
        assert time.monotonic() - start < ONE_FAILURE

    async def main():
        nonlocal node
        client = await vorn_sdk.VornClient(node.url)
        await served(client)
        for _ in range(2):
            node.stop()
            await fails_fast(client, "get_balance", ADDRESS)
            await fails_fast(client, "get_latest_checkpoint")
            node = doubles.FakeNode("--port", str(port))
            await served(client)
            outcomes = await asyncio.gather(*(client.get_balance(ADDRESS) for _ in range(3)))
            assert outcomes == [3.0] * 3

    try:
        run(main, timeout=90)
    finally:
        node.stop()


SIDE_METHODS = {
    "scoring_health": (),
    "request_faucet": (ADDRESS,),
    "advance_epoch": (),
}


def test_side_services_stopped_fail_every_call_at_once_and_are_used_again_when_back(fake_node):
    side = doubles.SideServices()
    port = side.port
    url = "http://127.0.0.1:%d" % port

    async def main():
        nonlocal side
        client = await vorn_sdk.VornClient(fake_node.url, scoring_url=url, admin_url=url, faucet_url=url)
        for method, args in SIDE_METHODS.items():
            await asyncio.wait_for(getattr(client, method)(*args), 20)
        side.stop()
        for method, args in SIDE_METHODS.items():
            await fails_fast(client, method, *args)
        side = doubles.SideServices("--port", str(port))
        for method, args in SIDE_METHODS.items():
            start = time.monotonic()
            await asyncio.wait_for(getattr(client, method)(*args), 20)
            assert time.monotonic() - start < ONE_FAILURE, method

    try:
        run(main, timeout=90)
    finally:
        side.stop()


@pytest.mark.timeout(60)
def test_a_node_frozen_during_a_call_fails_it_unavailable_after_the_keep_alive_time_out():
    node = doubles.FakeNode()
    node.script("GetBalance", {"delay": 50})

    async def main():
        client = await vorn_sdk.VornClient(node.url)
        call = asyncio.ensure_future(client.get_balance(ADDRESS))
        await asyncio.sleep(0.5)
        os.kill(node.process.pid, signal.SIGSTOP)
        try:
            return await timed(call)
        finally:
            os.kill(node.process.pid, signal.SIGCONT)

    try:
        elapsed, text = run(main, timeout=50)
    finally:
        os.kill(node.process.pid, signal.SIGCONT)
        node.process.kill()
        node.process.wait(timeout=10)
    assert text and "Unavailable" in text, text
    assert 20 < elapsed < 40, (elapsed, text)
