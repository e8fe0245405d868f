"""VornClient(...): argument checks at the call, the awaitable that resolves
to a client, body failures through the awaitable, and cancellation."""
import asyncio
import gc
import inspect
import socket
import sys

import pytest

import vorn_sdk
from vorn_testkit import doubles
from vorn_testkit.client import ADDRESS, run

pytestmark = pytest.mark.timeout(60)


def test_the_class_reports_the_constructor_signature():
    assert str(inspect.signature(vorn_sdk.VornClient)) == (
        "(rpc_url=None, *, chain=None, scoring_url=None, admin_url=None, faucet_url=None)")


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((), {}, ValueError, "Either rpc_url or chain must be provided"),
    ((), {"scoring_url": "http://127.0.0.1:1"}, ValueError, "Either rpc_url or chain must be provided"),
    (("http://x:1",), {"chain": "testnet"}, ValueError,
     'Cannot provide rpc_url or faucet_url when chain="testnet"'),
    ((), {"chain": "testnet", "faucet_url": "http://x:1"}, ValueError,
     'Cannot provide rpc_url or faucet_url when chain="testnet"'),
    ((), {"chain": "localnet", "rpc_url": "http://x:1"}, ValueError,
     'Cannot provide rpc_url or faucet_url when chain="localnet"'),
    ((), {"chain": "TestNet"}, ValueError, 'Unknown chain "TestNet". Supported: "testnet", "localnet"'),
    ((), {"chain": ""}, ValueError, 'Unknown chain "". Supported: "testnet", "localnet"'),
    (("a", "b"), {}, TypeError, "VornClient.__new__() takes from 0 to 1 positional arguments but 2 were given"),
    ((), {"url": "x"}, TypeError, "VornClient.__new__() got an unexpected keyword argument 'url'"),
    (("a",), {"rpc_url": "b"}, TypeError, "VornClient.__new__() got multiple values for argument 'rpc_url'"),
    ((5,), {}, TypeError, "argument 'rpc_url': 'int' object cannot be converted to 'str'"),
    ((), {"chain": b"testnet"}, TypeError, "argument 'chain': 'bytes' object cannot be converted to 'str'"),
    (("http://x:1",), {"faucet_url": 1.5}, TypeError,
     "argument 'faucet_url': 'float' object cannot be converted to 'str'"),
])
def test_call_time_errors_are_raised_without_an_awaitable(args, kwargs, exc, text):
    # No running loop is needed: the call raises before it looks for one.
    with pytest.raises(exc) as err:
        vorn_sdk.VornClient(*args, **kwargs)
    assert str(err.value) == text


def test_without_a_running_loop_the_call_raises_asyncios_error():
    with pytest.raises(RuntimeError, match="no running event loop"):
        vorn_sdk.VornClient("http://127.0.0.1:1")


def test_a_full_node_url_alone_resolves_without_contacting_anything(fake_node):
    async def main():
        awaitable = vorn_sdk.VornClient(fake_node.url)
        assert isinstance(awaitable, asyncio.Future)
        client = await awaitable
        assert type(client) is vorn_sdk.VornClient
        return client

    run(main)
    assert fake_node.log() == []


@pytest.mark.parametrize("kwargs, text", [
    ({"rpc_url": "not a url"}, "Error initializing RPC client: "),
    ({"rpc_url": "http://127.0.0.1:1", "scoring_url": "http://127.0.0.1:1"}, "Error initializing RPC client: "),
    ({"rpc_url": "http://127.0.0.1:1", "admin_url": "http://127.0.0.1:1"}, "Error initializing RPC client: "),
])
def test_construction_failures_come_through_the_awaitable(kwargs, text):
    async def main():
        awaitable = vorn_sdk.VornClient(**kwargs)
        with pytest.raises(RuntimeError) as err:
            await awaitable
        return str(err.value)

    assert run(main).startswith(text)


@pytest.mark.parametrize("endpoint, text", [
    ("not a url", "invalid uri character"),
    ("", "empty string"),
    ("http://127.0.0.1:99999", "invalid port number"),
    ("http://127.0.0.1:1", "transport error: cannot connect to 127.0.0.1:1"),
])
def test_a_faucet_that_fails_gives_the_channel_text_alone(endpoint, text):
    async def failure(**kwargs):
        with pytest.raises(RuntimeError) as err:
            await vorn_sdk.VornClient("http://127.0.0.1:1", **kwargs)
        return str(err.value)

    async def main():
        return await failure(faucet_url=endpoint), await failure(scoring_url=endpoint)

    faucet, scoring = run(main)
    assert faucet == text
    # The scoring connect fails with the same channel text behind its prefix.
    assert scoring == "Error initializing RPC client: " + text


def test_a_cancelled_constructor_creates_no_client(fake_node):
    async def main():
        awaitable = vorn_sdk.VornClient(fake_node.url)
        awaitable.cancel()
        with pytest.raises(asyncio.CancelledError):
            await awaitable
        await asyncio.sleep(0.2)  # time for the body to end and its completion to run

    # Each instance holds a reference to its (heap) type; instances are not
    # tracked by the collector, so they are counted through the type.
    def clients():
        gc.collect()
        return sys.getrefcount(vorn_sdk.VornClient)

    before = clients()
    run(main)
    assert clients() == before


def test_the_client_serves_its_first_query(fake_node):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000))

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        return await client.get_balance(ADDRESS)

    assert run(main) == 1.5
    assert len(fake_node.log("GetBalance")) == 1


# The "localnet" preset's fixed loopback ports.
LOCALNET_PORTS = {"full node": 9000, "faucet": 9123, "scoring": 9124, "admin": 9125}


def port_is_taken(port):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # a closed connection's port is free
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


@pytest.fixture
def localnet():
    """Doubles on the preset's ports: {role: double}. Skips when a port is taken."""
    taken = ["%s %d" % (role, port) for role, port in LOCALNET_PORTS.items() if port_is_taken(port)]
    if taken:
        pytest.skip("localnet port taken on 127.0.0.1: " + ", ".join(taken))
    started = {}
    try:
        for role, port in LOCALNET_PORTS.items():
            kind = doubles.FakeNode if role == "full node" else doubles.SideServices
            started[role] = kind("--port", str(port))
    except RuntimeError as error:  # taken meanwhile: the double could not bind
        for double in started.values():
            double.stop()
        pytest.skip("localnet port taken on 127.0.0.1 (%s)" % error)
    yield started
    for double in started.values():
        double.stop()


def test_the_localnet_preset_reaches_each_service_on_its_loopback_port(localnet):
    balances = doubles.messages("state_service")
    localnet["full node"].reply("GetBalance", balances.GetBalanceResponse(balance=2_000_000_000))

    async def main():
        client = await vorn_sdk.VornClient(chain="localnet")
        return (await client.get_balance(ADDRESS), (await client.request_faucet(ADDRESS)).status,
                await client.scoring_health(), await client.advance_epoch())

    assert run(main) == (2.0, "success", True, 1)
    assert [e["method"] for e in localnet["full node"].log()] == ["/vorn.rpc.StateService/GetBalance"]
    side = doubles.SideServices
    for role, path in [("faucet", side.REQUEST_GAS), ("scoring", side.HEALTH), ("admin", side.ADVANCE_EPOCH)]:
        assert [e["method"] for e in localnet[role].log()] == [path], role
