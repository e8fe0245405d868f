"""In what order signing calls made together on one client reach the node. Not
a test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/call_order.py

Each round makes CALLS calls of one form on one client of the tests' fake full
node, every call with an address of its own, so that its requests can be told
apart: its first request (the owner of GetBalance or ListOwnedObjects) and, for
a signing call, its execution (the sender of ExecuteTransaction). The calls are
either made together (all awaitables made, then gathered) or awaited one after
the other:

- get_balance: one request, made under the client's lock;
- transfer_coin: lists the signer's coins (a listing: its pages are not sent
  under the lock), then executes;
- commit_model_update, 64 KiB: content hashed where the call's body runs;
- commit_model_update, 2 MiB: content hashed on the hashing threads.

For each form the table counts the rounds whose first requests, and whose
executions, reached the node in the order the calls were made. Environment:
VORN_BENCH_ROUNDS (default 6), VORN_BENCH_CALLS (default 8).
"""
import asyncio
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from vorn_testkit import doubles, paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit.client import signing_node  # noqa: E402
from vorn_testkit.transactions import object_id, requests  # noqa: E402

ROUNDS = int(os.environ.get("VORN_BENCH_ROUNDS", "6"))
CALLS = int(os.environ.get("VORN_BENCH_CALLS", "8"))
MODEL, _ = object_id(0x71)
URL = "https://w.example/m.bin"
RECIPIENT = "0x" + "ab" * 32
state_pb = doubles.messages("state_service")
execution_pb = doubles.messages("transaction_execution_service")


def hex64(text):
    return text.removeprefix("0x").lower()


def forms():
    """(name, function making one call of signer `key`, whether it signs)."""
    small = bytes(64 << 10)
    large = bytes(2 << 20)
    return [
        ("get_balance", lambda client, key: client.get_balance(key.address()), False),
        ("transfer_coin", lambda client, key: client.transfer_coin(key, RECIPIENT, 1e-9), True),
        ("commit_model_update, 64 KiB", lambda client, key: client.commit_model_update(key, MODEL, URL, small), True),
        ("commit_model_update, 2 MiB", lambda client, key: client.commit_model_update(key, MODEL, URL, large), True),
    ]


def first_requests(node, signs):
    """The owner of each call's first request, in arrival order."""
    method, message = (("ListOwnedObjects", state_pb.ListOwnedObjectsRequest) if signs
                       else ("GetBalance", state_pb.GetBalanceRequest))
    owners = []  # transfer_coin lists its signer's coins twice
    for request in requests(node, method, message):
        if hex64(request.owner) not in owners:
            owners.append(hex64(request.owner))
    return owners


async def one_round(node, client, call, signs, together):
    """(first requests in call order, executions in call order or None)."""
    signing_node(node)  # coins and executions; the listing serves every signer
    node.reply("GetBalance", state_pb.GetBalanceResponse(balance=1), repeat=True)
    keys = [vorn_sdk.Keypair.generate() for _ in range(CALLS)]
    made = [hex64(key.address()) for key in keys]
    if together:
        await asyncio.gather(*(call(client, key) for key in keys))
    else:
        for key in keys:
            await call(client, key)
    first = first_requests(node, signs)
    assert sorted(first) == sorted(made), first
    if not signs:
        return first == made, None
    executed = [hex64(r.transaction.sender)
                for r in requests(node, "ExecuteTransaction", execution_pb.ExecuteTransactionRequest)]
    assert sorted(executed) == sorted(made), executed
    return first == made, executed == made


async def measure(node):
    client = await vorn_sdk.VornClient(node.url)
    rows = []
    for name, call, signs in forms():
        for together in (True, False):
            kept = [await one_round(node, client, call, signs, together) for _ in range(ROUNDS)]
            executions = sum(execution for _, execution in kept) if signs else None
            rows.append((name, "together" if together else "in turn", sum(first for first, _ in kept), executions))
    return rows


def main():
    node = doubles.FakeNode()
    try:
        rows = asyncio.run(measure(node))
    finally:
        node.stop()
    print("%d calls a round, each with an address of its own; %d rounds; load average %.1f"
          % (CALLS, ROUNDS, os.getloadavg()[0]))
    print("rounds in call order:          made      first requests   executions")
    for name, how, first, executions in rows:
        executed = "%9d of %d" % (executions, ROUNDS) if executions is not None else "%14s" % "-"
        print("%-30s %-10s %6d of %d %s" % (name, how, first, ROUNDS, executed))


if __name__ == "__main__":
    main()
