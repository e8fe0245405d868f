"""How many threads a process runs once it has used the module: the module's
own by name, gRPC's, and the whole process. Not a test: prints a table, for a
program that sets a thread or pids limit.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/thread_count.py

Counted from /proc/self/task after each step, with default settings: a
client of the tests' fake full node and its first get_balance; a client with
the scoring service and a `score` of 2 MiB (hashed on the hashing threads);
a download from the tests' proxy; then a load, run twice: 40 clients made at
once (every other one with the scoring service), 400 get_balance and 20
scores of 2 MiB spread over them, and 4 constructors whose scoring service
refuses connections. The most threads seen at once while the loads ran (the
loop samples /proc/self/task every 2 ms) is the last row; a thread counts
under its creator's name until it names itself, so that row gives the whole
process's count alone. The threads of the test doubles run in
processes of their own and are not counted. Threads named by neither the
module nor gRPC (the interpreter's main thread, the threads that read the
doubles' output) are listed as "other".
"""
import asyncio
import collections
import os
import pathlib
import socket
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from vorn_testkit import doubles, paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit.client import ADDRESS  # noqa: E402

# The names gRPC gives the threads it starts for itself.
GRPC_NAMES = ("default-executo", "resolver-execu", "grpc_global_tim", "event_engine", "timer_manager")


def threads():
    names = collections.Counter()
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/comm") as comm:
            names[comm.read().strip()] += 1
    return names


def row(step, names):
    own = {name: count for name, count in sorted(names.items()) if name.startswith("vorn-")}
    grpc = sum(count for name, count in names.items() if name.startswith(GRPC_NAMES))
    other = sum(names.values()) - sum(own.values()) - grpc
    listed = ", ".join(f"{name} {count}" for name, count in own.items()) or "none"
    print(f"{step:<34} {sum(own.values()):>3} ({listed}); gRPC {grpc}; other {other}; "
          f"all {sum(names.values())}")


async def load(node, side, refusing):
    plain = await asyncio.gather(*[vorn_sdk.VornClient(node.url) for _ in range(20)])
    scoring = await asyncio.gather(*[vorn_sdk.VornClient(node.url, scoring_url=side.url) for _ in range(20)])
    await asyncio.gather(*[vorn_sdk.VornClient(node.url, scoring_url=refusing) for _ in range(4)],
                         return_exceptions=True)
    clients = plain + scoring
    await asyncio.gather(*[clients[i % len(clients)].get_balance(ADDRESS) for i in range(400)],
                         *[scoring[i % len(scoring)].score("d", [], [], data=bytes(2 << 20)) for i in range(20)])


async def most_threads(stop):
    most = 0
    while not stop.is_set():
        most = max(most, len(os.listdir("/proc/self/task")))
        await asyncio.sleep(0.002)
    return most


async def measure(node, side, proxy, refusing):
    row("imported", threads())
    client = await vorn_sdk.VornClient(node.url)
    await client.get_balance(ADDRESS)
    row("client, get_balance", threads())
    scoring = await vorn_sdk.VornClient(node.url, scoring_url=side.url)
    await scoring.score("d", [], [], data=bytes(2 << 20))
    row("+ scoring client, 2 MiB score", threads())
    downloads = await vorn_sdk.VornClient(proxy.url)
    await downloads.fetch_model("0x100")
    row("+ a download", threads())
    stop = asyncio.Event()
    sampler = asyncio.ensure_future(most_threads(stop))
    for round in (1, 2):
        await load(node, side, refusing)
        row(f"+ the load, run {round}", threads())
    stop.set()
    print(f"{'at most during the loads':<34} all {await sampler}")


def main():
    node = doubles.FakeNode()
    balances = doubles.messages("state_service")
    node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    side = doubles.SideServices()
    proxy = doubles.ProxyDouble(sized=["/model/"])
    print(f"{len(os.sched_getaffinity(0))} CPUs allowed; load average {os.getloadavg()[0]:.1f}")
    print(f"{'after':<34} module's own; gRPC's; other; all")
    refusing = socket.socket()  # bound, not listening: connections are refused
    refusing.bind(("127.0.0.1", 0))
    try:
        asyncio.run(measure(node, side, proxy, f"http://127.0.0.1:{refusing.getsockname()[1]}"))
    finally:
        refusing.close()
        node.stop()
        side.stop()
        proxy.stop()


if __name__ == "__main__":
    main()
