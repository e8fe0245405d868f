"""Which of a client's own calls wait behind one of its content calls. Not a
test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/same_client_beside_content.py

One client of the tests' fake full node and of the scoring double makes a
content call of 256 MiB of `bytes`: `score` (the scoring service) or
`commit_model_update` (the full node). 20 ms later the same client makes a
`get_balance` (the full node) and a `scoring_health` (the scoring service),
each timed from its call to its end, and the content call is timed from its
call to its end. Each small call is also timed alone, with no content call
under way, in the same round. The table gives the median and the largest of
ROUNDS. Environment: VORN_BENCH_ROUNDS (default 7).
"""
import asyncio
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from vorn_testkit import doubles, paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit.client import ADDRESS, signing_node  # noqa: E402
from vorn_testkit.transactions import object_id  # noqa: E402

ROUNDS = int(os.environ.get("VORN_BENCH_ROUNDS", "7"))
CONTENT = 256 << 20
MODEL, _ = object_id(0x71)
URL = "https://w.example/m.bin"
SCORED_MODEL = {"url": "https://m/1", "checksum": "c1", "size": 10}


async def timed(awaitable):
    """The milliseconds from now until `awaitable` has ended."""
    began = time.perf_counter()
    await awaitable
    return 1e3 * (time.perf_counter() - began)


async def measure(node, side):
    key = signing_node(node)
    node.reply("GetBalance", doubles.messages("state_service").GetBalanceResponse(balance=7), repeat=True)
    client = await vorn_sdk.VornClient(node.url, scoring_url=side.url)
    await client.get_balance(ADDRESS)
    await client.scoring_health()
    content = bytes(range(256)) * (CONTENT // 256)
    small = {"get_balance": lambda: client.get_balance(ADDRESS), "scoring_health": client.scoring_health}
    content_calls = {
        "score": lambda: client.score("https://data", [SCORED_MODEL], [0.5], data=content),
        "commit_model_update": lambda: client.commit_model_update(key, MODEL, URL, content),
    }
    rows = {(beside, name): [] for beside in [None, *content_calls] for name in small}
    own = {name: [] for name in content_calls}
    for _ in range(ROUNDS):
        for name, make in small.items():
            rows[None, name].append(await timed(make()))
        for beside, make_content in content_calls.items():
            content_call = asyncio.ensure_future(timed(make_content()))
            await asyncio.sleep(0.02)
            times = await asyncio.gather(*(timed(make()) for make in small.values()))
            for name, took in zip(small, times):
                rows[beside, name].append(took)
            own[beside].append(await content_call)
    return rows, own


def main():
    node = doubles.FakeNode()
    side = doubles.SideServices()
    load = os.getloadavg()[0]
    try:
        rows, own = asyncio.run(measure(node, side))
    finally:
        node.stop()
        side.stop()

    def ms(times):
        return "%8.1f %8.1f" % (statistics.median(times), max(times))

    print("one client; content calls of %d MiB; load average %.1f at the start; %d rounds" % (
        CONTENT >> 20, load, ROUNDS))
    print("%-52s %-17s" % ("ms from the call to its end", "  median      max"))
    for (beside, name), times in rows.items():
        where = "alone" if beside is None else "20 ms into its %s" % beside
        print("%-52s %s" % ("%s, %s" % (name, where), ms(times)))
    for name, times in own.items():
        print("%-52s %s" % ("the %s itself" % name, ms(times)))
    print("load average %.1f at the end" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
