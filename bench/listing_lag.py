"""How long the event loop's thread stalls while large listings become Python
objects, with the interpreter's cyclic garbage collector on and paused. Not a
test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/listing_lag.py

A heartbeat, a coroutine on the loop that sleeps one millisecond at a time,
keeps the largest gap between two of its wake-ups while one client, or four
clients at once, list the LISTED coins of one owner (one page each, from the
native node when built, the Python fake node otherwise). The completion
thread makes a listing's objects in slices and hands the interpreter lock
back to the loop's thread about every 1.5 ms; but a collection that the
allocations trigger runs inside a slice, with the lock held, and cannot be
cut. Each row is one way of running the collector:

  paused             gc.disable() around the calls (what the heartbeat tests do)
  on                 the collector at its defaults, the bench's own heap
  on, larger heap    the same with HEAP_OBJECTS more objects held by the program
  on, larger heap, frozen   the same after gc.freeze() (at start-up, say)
  on, larger heap, thresholds   the same with gc.set_threshold(*RAISED)

The rows "pure Python" are a reference without the module: the same
objects (a SimpleNamespace per object, per `data` and per `owner`, fresh
texts) made in pure Python on the loop's thread with the collector at its
defaults, one listing in one step, four in one pass of the loop (as when four
replies are ready together). Figures are the median, min and max over ROUNDS
measurements made one after the other in one process (the collector's
counts carry over, as in a running program).

Environment: VORN_BENCH_ROUNDS (default 9, at least 3).
"""
import asyncio
import gc
import os
import pathlib
import statistics
import sys
import time
import types

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

# The page is built with the pure-Python protobuf runtime, as in the tests; it
# must be chosen before google.protobuf is imported.
os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")

from node_processes import ADDRESS, NODE_CLASSES, native_available  # noqa: E402
from vorn_testkit import doubles, paths  # noqa: E402
from vorn_testkit.encodings import base58  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit.heartbeat import TICK, Heartbeat  # noqa: E402

LISTED = 18_000  # as in tests/python/test_event_loop_lag.py
CONCURRENT = 4
ROUNDS = max(3, int(os.environ.get("VORN_BENCH_ROUNDS", "9")))
HEAP_OBJECTS = 1_000_000  # "a larger program heap": small dicts the program holds
RAISED = (50_000, 50, 100)
LIST_OWNED = "/vorn.rpc.StateService/ListOwnedObjects"
DIGEST = base58(b"\x07" * 32)


def owned_page():
    """One ListOwnedObjects page of LISTED coins of ADDRESS, object ids 1 to
    LISTED, no next page: one coin's entry with the id replaced (a repeated
    field's entries concatenate)."""
    state_pb, object_pb = doubles.messages("state_service"), doubles.messages("object")
    placeholder = "%064x" % 0xFEED
    coin = object_pb.Object(
        object_id="0x" + placeholder, version=3, digest="not read", object_type="Coin",
        owner=object_pb.Owner(kind=object_pb.OWNER_KIND_ADDRESS, address=ADDRESS.removeprefix("0x")),
        contents=(1000).to_bytes(8, "little"), previous_transaction=DIGEST)
    entry = state_pb.ListOwnedObjectsResponse(objects=[coin]).SerializeToString()
    return b"".join(entry.replace(placeholder.encode(), b"%064x" % number) for number in range(1, LISTED + 1))


def python_listing():
    """The objects of one listing made in pure Python, as the module gives them."""
    owner = ADDRESS.removeprefix("0x")
    contents = (1000).to_bytes(8, "little")
    return [types.SimpleNamespace(
        id="0x%064x" % number, version=3, digest=DIGEST[:-1] + DIGEST[-1],
        previous_transaction=DIGEST[:-1] + DIGEST[-1],
        data=types.SimpleNamespace(object_type="Co" + "in", version=3, contents=contents[:7] + contents[7:]),
        owner=types.SimpleNamespace(AddressOwner=owner[:-1] + owner[-1])) for number in range(1, LISTED + 1)]


async def module_lag(clients):
    """The largest gap (ms) while every client lists its page once."""
    async with Heartbeat(pause_collector=False) as beat:
        listings = await asyncio.gather(*(client.list_owned_objects(ADDRESS) for client in clients))
    if [len(objects) for objects in listings] != [LISTED] * len(clients):
        raise RuntimeError("listings of %s objects, not %d" % ([len(objects) for objects in listings], LISTED))
    return beat.lag * 1e3


async def python_lag(count):
    """The largest gap (ms) while `count` listings are made in pure Python in
    one pass of the loop."""
    loop = asyncio.get_running_loop()
    made = []
    async with Heartbeat(pause_collector=False) as beat:
        done = loop.create_future()

        def make():
            made.append(python_listing())
            if len(made) == count:
                done.set_result(None)

        for _ in range(count):
            loop.call_soon(make)
        await done
    return beat.lag * 1e3


def setting_up(row):
    """Sets the collector up for `row`; returns what undoes it."""
    gc.collect()
    if row == "paused":
        gc.disable()
        return gc.enable
    if "thresholds" in row:
        previous = gc.get_threshold()
        gc.set_threshold(*RAISED)
        return lambda: gc.set_threshold(*previous)
    if "frozen" in row:
        gc.freeze()
        return gc.unfreeze
    return lambda: None


ROWS = ("paused", "on", "pure Python, on", "on, larger heap", "on, larger heap, frozen",
        "on, larger heap, thresholds", "pure Python, on, larger heap")


async def measure(url):
    clients = [await vorn_sdk.VornClient(url) for _ in range(CONCURRENT)]
    for client in clients:  # connected, and the runtime's threads started
        await client.list_owned_objects(ADDRESS)
    heap = []
    results = {}
    for row in ROWS:
        if "larger heap" in row and not heap:
            heap = [{"n": n} for n in range(HEAP_OBJECTS)]
        undo = setting_up(row)
        try:
            for count in (1, CONCURRENT):
                lags = []
                for _ in range(ROUNDS):
                    if row.startswith("pure Python"):
                        lags.append(await python_lag(count))
                    else:
                        lags.append(await module_lag(clients[:count]))
                results[row, count] = lags
        finally:
            undo()
    return results


def main():
    kind = "native" if native_available() else "python"
    load = os.getloadavg()[0]
    print(f"{os.cpu_count()} CPUs, load average {load:.1f}; against a {kind} node; {LISTED} coins a listing; "
          f"largest heartbeat gap (ms, {TICK * 1e3:g} ms ticks), median [min - max] of {ROUNDS} in a row; "
          f"larger heap: {HEAP_OBJECTS} more dicts held; thresholds {RAISED}")
    node = NODE_CLASSES[kind](threads=CONCURRENT) if kind == "native" else NODE_CLASSES[kind]()
    try:
        node.command(cmd="script", method=LIST_OWNED, actions=[{"messages": [owned_page().hex()], "repeat": True}])
        results = asyncio.run(measure(node.url))
    finally:
        node.stop()
    print(f"{'collector':<32}{'1 listing':>24}{f'{CONCURRENT} listings at once':>28}")
    for row in ROWS:
        cells = []
        for count in (1, CONCURRENT):
            lags = results[row, count]
            cells.append(f"{statistics.median(lags):7.1f} [{min(lags):5.1f} - {max(lags):5.1f}]")
        print(f"{row:<32}{cells[0]:>24}{cells[1]:>28}")
    print(f"load average {os.getloadavg()[0]:.1f} at the end (was {load:.1f})")
    return results


if __name__ == "__main__":
    main()
