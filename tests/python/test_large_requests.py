"""A request too large for the socket's buffers holds up nothing but itself.

gRPC finishes writing such a request on a poller of its own threads, which
polls in rounds of up to 10 s until no write of any connection waits: no thread
of the module's (the loop's, the I/O workers, the completion threads) may sit
in it. So 16 MiB requests made one after another to a local node each end as
soon as the node has read and answered them, and while one waits at a receiver
that pauses, another client's calls to another node are answered as usual."""
import asyncio
import time

import pytest

from vorn_testkit import doubles
from vorn_testkit.client import ADDRESS, run
from vorn_testkit.heartbeat import Span, failure, warmed_client, within_attempts
from vorn_testkit.transactions import add_validator

pytestmark = pytest.mark.timeout(900)

REQUEST = 16 << 20
IN_A_ROW = 8
# Of each 16 MiB call, what is not the node's own work on the request once
# read (the Python node logs it as text: a second, ten on a loaded machine):
# the client's and the node's reading, 0.1 to 0.3 s. A call whose write or
# whose outcome waits on a poller round waits 8 to 10 s for each round (the
# node meanwhile for the rest of the request, or the client for the answer):
# half a round tells one.
ROW_BOUND = 5.0
# Another client's call beside an upload held at a paused receiver: a round
# trip to the local node, far below the pause.
OTHER_BOUND = 0.300
PAUSE = 3.0
NODE_ERROR = "simulation refused here"

execution_pb = doubles.messages("transaction_execution_service")
state_pb = doubles.messages("state_service")


@pytest.fixture(scope="module")
def large_tx():
    """A TransactionData of 16 MiB (an AddValidator with a 16 MiB public key)."""
    return add_validator(REQUEST)[1]


@pytest.fixture
def node(fake_node):
    """The fake node, refusing every simulation once it has read its request,
    and answering every balance."""
    fake_node.fail("SimulateTransaction", 9, NODE_ERROR, repeat=True)
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=7_000_000_000), repeat=True)
    return fake_node


def node_refused(error):
    return type(error) is RuntimeError and NODE_ERROR in str(error)


class Timed:
    """A call timed by the test (`span`) with the node's log entry of it: its
    `share`, the call's time less the node's work on the request once read
    (from its "arrived" to its "answered")."""

    def __init__(self, span, entry):
        self.span = span
        self.entry = entry
        self.node_work = entry["answered"] - entry["arrived"]
        self.share = span.corrected - self.node_work

    def __str__(self):
        return "%.2f s (the call %.2f s; the node reading the request %.2f s, working on it %.2f s)" % (
            self.share, self.span.corrected, self.entry["arrived"] - self.entry["started"], self.node_work)


def test_large_requests_one_after_another_each_end_once_the_node_has_read_them(node, large_tx):
    def measure():
        async def main():
            client = await warmed_client(node.url)
            calls = []
            for _ in range(IN_A_ROW):
                span = Span()
                error = await failure(client.simulate_transaction(large_tx))
                span.stop()
                assert node_refused(error), error
                calls.append(Timed(span, node.log("SimulateTransaction", with_bytes=False)[-1]))
            return calls

        return run(main, timeout=IN_A_ROW * 60)

    within_attempts(measure, lambda calls: max(call.share for call in calls) <= ROW_BOUND,
                    lambda calls: "; ".join(map(str, calls)),
                    "a 16 MiB request took over %s s besides the node's work on it" % ROW_BOUND)


def test_another_clients_calls_do_not_wait_for_an_upload_held_by_its_receiver(node, large_tx):
    # The other client asks a node of its own: the fake node reads a 16 MiB
    # request in Python, which would hold up its other answers.
    other_node = doubles.FakeNode()
    other_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=7_000_000_000), repeat=True)
    proxy = doubles.PausingProxy(node.port)
    try:
        def measure():
            async def main():
                uploader = await warmed_client(proxy.url)
                other = await warmed_client(other_node.url)
                proxy.pause(after=1 << 20, seconds=PAUSE)
                upload = asyncio.ensure_future(failure(uploader.simulate_transaction(large_tx)))
                deadline = time.monotonic() + 30
                while not proxy.paused():
                    assert time.monotonic() < deadline, "the upload never reached the proxy's pause"
                    await asyncio.sleep(0.01)
                spans = []
                while not upload.done() and time.monotonic() < deadline:
                    span = Span()
                    assert await other.get_balance(ADDRESS) == 7
                    spans.append(span.stop())
                    await asyncio.sleep(0.02)
                assert node_refused(await asyncio.wait_for(upload, 30))
                start, end = proxy.paused()
                assert end is not None and end - start >= PAUSE
                return spans

            return run(main, timeout=120)

        # Calls made all through the pause, each within the bound.
        def slowest(spans):
            return max((span.corrected for span in spans), default=0)

        within_attempts(measure, lambda spans: len(spans) >= 10 and slowest(spans) <= OTHER_BOUND,
                        lambda spans: "%d calls, slowest %.3f s" % (len(spans), slowest(spans)),
                        "another client's get_balance took over %s s beside a held upload" % OTHER_BOUND)
    finally:
        proxy.stop()
        other_node.stop()
