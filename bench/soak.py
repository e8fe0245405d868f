"""Soak: 8 clients, each keeping 64 calls in flight, mixing queries
(get_balance, get_epoch), owned-object listings and
sign-and-execute (transfer_coin, with its coin choice and checkpoint wait)
against fake full nodes (one per client), for a few minutes. Every call must
complete with the expected result; at the end resident memory and open file
descriptors must be flat against the warmed-up start, and every client's lock
free (one more call on each completes at once). Not a test: run by hand,
bounded and local.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/soak.py [seconds=180] [clients=8] [in_flight=64]

Exits 1 when a check fails.
"""
import asyncio
import os
import pathlib
import random
import resource
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit
os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")

from task_counters import rss_kib  # noqa: E402
from vorn_testkit import paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit import doubles  # noqa: E402  (pure-Python protobuf; the nodes run grpcio in their own processes)
from vorn_testkit.transactions import Coin, listing  # noqa: E402

KEY = vorn_sdk.Keypair.from_secret_key(bytes(range(32)))
SENDER = bytes.fromhex(KEY.address().removeprefix("0x"))
OWNER = "0x" + "ab" * 32
RECIPIENT = "0x" + "cd" * 32
OBJECTS = 12


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def prepare(node):
    """Replies that stay for every call: a balance, an epoch, and a listing of
    twelve coins (OWNER's objects, and the sender's coins for the coin choice)."""
    state = doubles.messages("state_service")
    ledger = doubles.messages("ledger_service")
    node.reply("GetBalance", state.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    system = doubles.messages("system_state")
    node.reply("GetEpoch", ledger.GetEpochResponse(epoch=system.Epoch(epoch=7)), repeat=True)
    coins = [Coin(0x41 + i, 5 + i, SENDER) for i in range(OBJECTS)]
    node.reply("ListOwnedObjects", listing(*coins), repeat=True)


async def one_call(client, kind):
    if kind == "balance":
        assert await client.get_balance(OWNER) == 1.5
    elif kind == "epoch":
        epoch = await client.get_epoch()
        assert epoch.epoch == 7, epoch
    elif kind == "listing":
        objects = await client.list_owned_objects(OWNER)
        assert len(objects) == OBJECTS, len(objects)
    else:
        assert await client.transfer_coin(KEY, RECIPIENT, 0.001) is None


async def worker(client, rng, deadline, counts):
    while time.monotonic() < deadline:
        kind = rng.choice(["balance", "balance", "epoch", "listing", "execute"])
        await asyncio.wait_for(one_call(client, kind), 60)
        counts[kind] = counts.get(kind, 0) + 1


async def run_clients(nodes, clients, seconds, in_flight, counts):
    deadline = time.monotonic() + seconds
    rng = random.Random(1)
    await asyncio.gather(*(worker(client, random.Random(rng.random()), deadline, counts)
                           for client in clients for _ in range(in_flight)))


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 180
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    in_flight = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    nodes = [doubles.FakeNode() for _ in range(count)]
    try:
        for node in nodes:
            prepare(node)

        async def session():
            clients = [await vorn_sdk.VornClient(node.url) for node in nodes]
            counts = {}
            # Warm up, then measure from here.
            await run_clients(nodes, clients, min(10.0, seconds / 10), in_flight, counts)
            start = (rss_kib(), open_fds())
            counts.clear()
            began = time.monotonic()
            await run_clients(nodes, clients, seconds, in_flight, counts)
            elapsed = time.monotonic() - began
            # No lock left held: one more call on each client completes at once.
            for client in clients:
                await asyncio.wait_for(client.get_balance(OWNER), 5)
            end = (rss_kib(), open_fds())
            return counts, elapsed, start, end

        counts, elapsed, start, end = asyncio.run(session())
    finally:
        for node in nodes:
            node.stop()
    total = sum(counts.values())
    print(f"{count} clients x {in_flight} in flight for {elapsed:.0f} s: {total} calls "
          f"({total / elapsed:.0f}/s): " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    print(f"resident memory {start[0]} KiB -> {end[0]} KiB; open descriptors {start[1]} -> {end[1]}; "
          f"max RSS {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss} KiB")
    failed = []
    if end[1] > start[1]:
        failed.append("descriptors grew")
    if end[0] - start[0] > 16 * 1024:
        failed.append("resident memory grew by more than 16 MiB")
    if failed:
        print("FAILED: " + "; ".join(failed))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
