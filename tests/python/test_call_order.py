"""Calls on one VornClient reach the full node in the order the Python code made
them: each call takes its place in the client's lock queue when it is made, on
the calling thread, not when a runtime worker gets round to its body. A call
cancelled while it waits for its turn gives its place up."""
import asyncio
import time

import pytest

import vorn_sdk
from vorn_testkit import doubles, execution
from vorn_testkit.client import run
from vorn_testkit.transactions import Coin, listing, object_reply, requests

pytestmark = pytest.mark.timeout(120)

state_pb = doubles.messages("state_service")
CALLS = 20
ROUNDS = 5


def owners(node, method):
    """The owner field of each request of `method`, in arrival order (64 hex digits)."""
    message_class = {"GetBalance": state_pb.GetBalanceRequest,
                     "ListOwnedObjects": state_pb.ListOwnedObjectsRequest}[method]
    return [request.owner.removeprefix("0x") for request in requests(node, method, message_class)]


def owner(i):
    return "%064x" % (0x1000 + i)


def test_gathered_balance_calls_reach_the_node_in_call_order(fake_node):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        for round_number in range(ROUNDS):
            fake_node.clear()
            fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=7), repeat=True)
            made = [owner(round_number * CALLS + i) for i in range(CALLS)]
            results = await asyncio.gather(*(client.get_balance("0x" + o) for o in made))
            assert results == [7e-9] * CALLS
            assert owners(fake_node, "GetBalance") == made, "round %d" % round_number

    run(main, timeout=100)


def test_listings_between_balance_calls_leave_their_order_alone(fake_node):
    """A listing takes its place too (one read permit, held only while it copies
    the client; its pages go out beside later calls): the balance calls around
    it still reach the node in call order, and every listing is served."""
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        for _ in range(ROUNDS):
            fake_node.clear()
            fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=1), repeat=True)
            fake_node.reply("ListOwnedObjects", state_pb.ListOwnedObjectsResponse(), repeat=True)
            balances, listings, awaitables = [], [], []
            for i in range(CALLS):
                o = owner(i)
                if i % 3 == 1:
                    awaitables.append(client.list_owned_objects("0x" + o))
                    listings.append(o)
                else:
                    awaitables.append(client.get_balance("0x" + o))
                    balances.append(o)
            await asyncio.gather(*awaitables)
            assert owners(fake_node, "GetBalance") == balances
            assert sorted(owners(fake_node, "ListOwnedObjects")) == listings

    run(main, timeout=100)


def test_two_signing_calls_issued_back_to_back_reach_the_node_in_issue_order(fake_node):
    """Both awaitables are made before either is awaited. withdraw_stake first
    reads the staked object under the full node's lock, so its first request
    shows the order of the calls' turns; the later steps (coin listing, signing,
    execution) queue as usual, and both transactions are executed."""
    key = vorn_sdk.Keypair.from_secret_key(bytes(range(32)))
    sender = bytes.fromhex(key.address())
    staked = [Coin(0x51 + n, 0, sender, version=8, object_type="StakedVorn", contents=bytes([n + 1]) * 10)
              for n in range(2)]
    ledger_pb = doubles.messages("ledger_service")
    execution_pb = doubles.messages("transaction_execution_service")

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        for round_number in range(2 * ROUNDS):
            fake_node.clear()
            fake_node.reply("ListOwnedObjects", listing(Coin(0x41, 50, sender)), repeat=True)
            # One reply per read, in the order the calls must arrive.
            fake_node.script("GetObject", *({"reply": object_reply(s)} for s in staked))
            a = client.withdraw_stake(key, "0x" + staked[0].id.hex())
            b = client.withdraw_stake(key, "0x" + staked[1].id.hex())
            assert await a is None
            assert await b is None
            read = [r.object_id for r in requests(fake_node, "GetObject", ledger_pb.GetObjectRequest)]
            assert [execution.hex32(i) for i in read] == [s.id for s in staked], round_number
            executed = requests(fake_node, "ExecuteTransaction", execution_pb.ExecuteTransactionRequest)
            assert len(executed) == 2
            checks = fake_node.command(cmd="executions")["executions"]
            assert all(c["problems"] == [] for c in checks), checks

    run(main, timeout=100)


@pytest.mark.parametrize("cancel_at", ["at once", "while queued"])
def test_a_queued_call_cancelled_before_its_turn_never_reaches_the_node(fake_node, cancel_at):
    """The first call is held at the node; the second is cancelled while it
    waits for its turn, the third is served once the first is done."""
    fake_node.script("GetBalance", {"delay": 1.0, "reply": state_pb.GetBalanceResponse(balance=1)})
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=3), repeat=True)

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        a = client.get_balance("0x" + owner(1))
        b = client.get_balance("0x" + owner(2))
        c = client.get_balance("0x" + owner(3))
        if cancel_at == "while queued":
            await asyncio.sleep(0.3)
        b.cancel()
        with pytest.raises(asyncio.CancelledError):
            await b
        assert await a == 1e-9
        assert await c == 3e-9

    run(main)
    time.sleep(0.2)
    assert owners(fake_node, "GetBalance") == [owner(1), owner(3)]


def test_a_cancelled_place_does_not_hold_back_calls_made_after_it(fake_node):
    """Many calls, every other one cancelled at once: the rest all complete, in
    order, and the client still serves a call afterwards."""
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=2), repeat=True)

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        made = [client.get_balance("0x" + owner(i)) for i in range(CALLS)]
        for awaitable in made[1::2]:
            awaitable.cancel()
        results = await asyncio.gather(*made, return_exceptions=True)
        for i, result in enumerate(results):
            if i % 2:
                assert isinstance(result, asyncio.CancelledError)
            else:
                assert result == 2e-9
        assert await asyncio.wait_for(client.get_balance("0x" + owner(99)), 10) == 2e-9

    run(main)
    arrived = owners(fake_node, "GetBalance")
    assert arrived[-1] == owner(99)
    kept = arrived[:-1]
    # A cancelled call whose turn had come at once may still have been sent.
    assert [o for o in kept if int(o, 16) % 2 == 0] == [owner(i) for i in range(0, CALLS, 2)]
