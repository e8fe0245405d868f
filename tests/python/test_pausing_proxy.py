"""The pausing proxy (tests/doubles/pausing_proxy.py), with which the tests of
large requests hold an upload: a pause armed while another lasts begins once
that one is over and its bytes have come, each pause keeps its own record, and
the connection is read on after both."""
import socket
import time

import pytest

from vorn_testkit import doubles

pytestmark = pytest.mark.timeout(120)

PAUSE = 0.5
AFTER = 1000
# For the proxy to do what a few bytes ask of it: far beyond any wait of a
# loaded machine. Nothing here is bounded from above otherwise.
WAIT = 30


@pytest.fixture
def proxy():
    """A pausing proxy whose target listens and never accepts: the system
    completes each connection to it and holds the few bytes sent there."""
    with socket.socket() as target:
        target.bind(("127.0.0.1", 0))
        target.listen(4)
        server = doubles.PausingProxy(target.getsockname()[1])
        try:
            yield server
        finally:
            server.stop()


def wait_for_state(proxy, met, what):
    """The proxy's state once met(state), within WAIT."""
    deadline = time.monotonic() + WAIT
    while True:
        state = proxy.state()
        if met(state):
            return state
        assert time.monotonic() < deadline, "%s not within %s s: %s" % (what, WAIT, state)
        time.sleep(0.01)


def test_a_pause_armed_while_one_lasts_begins_after_it_and_the_connection_is_read_on(proxy):
    with socket.create_connection(("127.0.0.1", proxy.port)) as client:
        proxy.pause(after=AFTER, seconds=PAUSE)
        client.sendall(bytes(AFTER))
        wait_for_state(proxy, lambda state: state["paused"], "the first pause")
        proxy.pause(after=AFTER, seconds=PAUSE)
        assert proxy.paused() == []
        client.sendall(bytes(AFTER))  # held by the first pause, then counted by the second
        state = wait_for_state(proxy, lambda state: state["paused"] and state["paused"][1] is not None,
                               "the end of the second pause")
        (first_start, first_end), (second_start, second_end) = state["pauses"]
        assert first_end - first_start >= PAUSE
        assert second_start >= first_end
        assert second_end - second_start >= PAUSE
        assert state["paused"] == [second_start, second_end]
        client.sendall(bytes(AFTER))
        wait_for_state(proxy, lambda state: state["forwarded"] == 3 * AFTER, "the bytes sent after both pauses")
