"""Whether one client's large reply holds back another client's small ones.
Not a test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/reply_isolation.py

Two clients in one asyncio loop, each talking to a node process of its own
(the native node, bench/native_node.cc, when built; the Python fake node
otherwise), so neither node is what is measured. Client B calls get_balance
back to back and each round trip is a sample. Client A calls
list_owned_objects over and over; its node answers every call with one page
of about 4 MB (as many coins as fit under gRPC's 4 MiB reply limit, no next
page), so each call is one large unary reply that the module decodes,
converts and turns into Python objects. B is measured with A idle and then
with A busy; the table gives B's median, p99 and max round trip in each
phase and their ratio (busy / idle), how many of B's calls took over 50 ms,
and what one page of A costs: its round trip and the CPU time of each group
of the process's threads per page (/proc/self/task). A busy max (or p99) far
above idle, near the time of one page, means B's small replies waited behind
A's large one somewhere in the client.

Each round measures both phases on the same clients; every figure is the
median over the rounds, and each round's own figures are printed too.
Environment: VORN_BENCH_SECONDS (each phase of a round, default 3),
VORN_BENCH_ROUNDS (default 3, at least 3).
"""
import asyncio
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

# The page is built with the pure-Python protobuf runtime, as in the tests; it
# must be chosen before google.protobuf is imported.
os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")

import task_counters  # noqa: E402
from node_processes import ADDRESS, NODE_CLASSES, native_available  # noqa: E402
from vorn_testkit import doubles, paths  # noqa: E402
from vorn_testkit.encodings import base58  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402

SECONDS = float(os.environ.get("VORN_BENCH_SECONDS", "3"))
ROUNDS = max(3, int(os.environ.get("VORN_BENCH_ROUNDS", "3")))
WARMUP = 300
LIST_OWNED = "/vorn.rpc.StateService/ListOwnedObjects"
REPLY_LIMIT = 4 * 1024 * 1024  # gRPC's default limit on a reply message
REPLY_ROOM = 1024  # the page stays this far under the limit
FIGURES = ("median", "p99", "max")
HELD_MS = 50  # a round trip over this counts as held back


def coin_entry(number):
    """One coin of the page as the bytes of a ListOwnedObjectsResponse that
    holds only it: pages are these entries one after the other, since a
    repeated field's entries concatenate."""
    state_pb, object_pb = doubles.messages("state_service"), doubles.messages("object")
    object_id = number.to_bytes(32, "big")
    wire = object_pb.Object(
        object_id=object_id.hex(), version=3, digest="not read", object_type="Coin",
        owner=object_pb.Owner(kind=object_pb.OWNER_KIND_ADDRESS, address=ADDRESS.removeprefix("0x")),
        contents=(1000).to_bytes(8, "little"), previous_transaction=base58(b"\x07" * 32))
    return state_pb.ListOwnedObjectsResponse(objects=[wire]).SerializeToString()


def large_page():
    """(page bytes, coins in it): distinct coins up to just under the limit."""
    size = len(coin_entry(1))  # every coin's entry has this size (fixed-width ids)
    count = (REPLY_LIMIT - REPLY_ROOM) // size
    return b"".join(coin_entry(number) for number in range(1, count + 1)), count


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def figures(samples_ns):
    """{figure: ms} of round-trip samples in ns."""
    return {"median": statistics.median(samples_ns) / 1e6, "p99": percentile(samples_ns, 0.99) / 1e6,
            "max": max(samples_ns) / 1e6, "held": sum(sample > HELD_MS * 1e6 for sample in samples_ns)}


async def balances(client, seconds):
    """Round trips (ns) of get_balance calls back to back for `seconds`."""
    samples = []
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        start = time.perf_counter_ns()
        await client.get_balance(ADDRESS)
        samples.append(time.perf_counter_ns() - start)
    return samples


async def pages(client, expected, running):
    """Round trips (ns) of list_owned_objects calls back to back while
    `running` is set."""
    samples = []
    while running.is_set():
        start = time.perf_counter_ns()
        objects = await client.list_owned_objects(ADDRESS)
        samples.append(time.perf_counter_ns() - start)
        if len(objects) != expected:
            raise RuntimeError(f"a page of {len(objects)} objects, not {expected}")
    return samples


async def measure(url_a, url_b, expected):
    """[{"idle": figures, "busy": figures, "page": figures, "pages": n,
    "calls": (idle, busy)}] of ROUNDS rounds on one pair of clients."""
    client_a = await vorn_sdk.VornClient(url_a)
    client_b = await vorn_sdk.VornClient(url_b)
    for _ in range(WARMUP):
        await client_b.get_balance(ADDRESS)
    await client_a.list_owned_objects(ADDRESS)
    rounds = []
    for _ in range(ROUNDS):
        idle = await balances(client_b, SECONDS)
        running = asyncio.Event()
        running.set()
        lister = asyncio.ensure_future(pages(client_a, expected, running))
        before = task_counters.cpu_seconds()
        await asyncio.sleep(0)  # A's first call is under way before B starts
        busy = await balances(client_b, SECONDS)
        running.clear()
        listed = await lister
        cpu = task_counters.cpu_between(before, task_counters.cpu_seconds())
        rounds.append({"idle": figures(idle), "busy": figures(busy), "page": figures(listed),
                       "pages": len(listed), "calls": (len(idle), len(busy)),
                       "cpu": {group: seconds / len(listed) * 1e3 for group, seconds in cpu.items()}})
    return rounds


def start_nodes(kind, page):
    """Node A answers every ListOwnedObjects call with `page`; node B every
    GetBalance call with a balance."""
    node_a = NODE_CLASSES[kind]()
    try:
        node_a.command(cmd="script", method=LIST_OWNED, actions=[{"messages": [page.hex()], "repeat": True}])
        node_b = NODE_CLASSES[kind]()
    except BaseException:
        node_a.stop()
        raise
    node_b.script_balance()
    return node_a, node_b


def report(rounds):
    """Prints one line per figure (the medians of the rounds, then each
    round's own); returns the medians as {figure: (idle, busy, ratio)} in ms."""
    medians = {}
    print(f"{'B get_balance round trip (ms)':<30}{'A idle':>9}{'A busy':>10}{'ratio':>9}   "
          "rounds (idle / busy, ratio)")
    for figure in FIGURES:
        idle = statistics.median(r["idle"][figure] for r in rounds)
        busy = statistics.median(r["busy"][figure] for r in rounds)
        ratio = statistics.median(r["busy"][figure] / r["idle"][figure] for r in rounds)
        medians[figure] = (idle, busy, ratio)
        each = " | ".join(f"{r['idle'][figure]:.3f} / {r['busy'][figure]:.3f}, "
                          f"{r['busy'][figure] / r['idle'][figure]:.1f}" for r in rounds)
        print(f"{figure:<30}{idle:9.3f}{busy:10.3f}{ratio:9.1f}   {each}")
    page = {figure: statistics.median(r["page"][figure] for r in rounds) for figure in ("median", "max")}
    held = {phase: statistics.median(r[phase]["held"] for r in rounds) for phase in ("idle", "busy")}
    print(f"B's calls per phase: idle {statistics.median(r['calls'][0] for r in rounds):.0f} "
          f"({held['idle']:.0f} over {HELD_MS} ms), busy {statistics.median(r['calls'][1] for r in rounds):.0f} "
          f"({held['busy']:.0f} over {HELD_MS} ms); A's pages per busy phase "
          f"{statistics.median(r['pages'] for r in rounds):.0f}, round trip median {page['median']:.1f} ms, "
          f"max {page['max']:.1f} ms; B's busy max is {medians['max'][1] / page['median']:.0%} of A's median page")
    groups = sorted({group for r in rounds for group in r["cpu"]})
    cpu = {group: statistics.median(r["cpu"].get(group, 0.0) for r in rounds) for group in groups}
    print("CPU ms per page of A while A is busy (by group of threads; B's calls included): "
          + ", ".join(f"{group} {ms:.1f}" for group, ms in sorted(cpu.items(), key=lambda item: -item[1])
                      if ms >= 0.5))
    return medians


def main():
    kind = "native" if native_available() else "python"
    page, count = large_page()
    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}; against two {kind} nodes; "
          f"A's page: {count} coins, {len(page)} bytes ({REPLY_LIMIT - len(page)} under the limit); "
          f"{SECONDS:g} s per phase; medians of {ROUNDS} interleaved rounds")
    node_a, node_b = start_nodes(kind, page)
    try:
        rounds = asyncio.run(measure(node_a.url, node_b.url, count))
    finally:
        node_a.stop()
        node_b.stop()
    return report(rounds)


if __name__ == "__main__":
    main()
