"""Whether other clients wait while content is hashed. Not a test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/hashing_beside_other_clients.py

One client makes HASHING content calls (commit_model_update, 256 MiB of
`bytes` each, against the tests' fake full node), which hash their content
before anything is sent. 20 ms after they start, another client's call is
timed from the call to its end:

- "64 KiB call": simulate_transaction given 64 KiB, which starts on the
  runtime's workers (decoded, checked and encoded there), to a refusing port;
- "constructor": `await VornClient(url)`;
- "first call": the first get_balance of a client made before the hashing
  started, whose connection is made on the runtime's workers, to a refusing
  port.

Each is timed alone and beside the hashing calls, in interleaved rounds; the
table gives the median and the largest of ROUNDS. Also the hashing calls' own
time, from their start until all have ended, as the median over the rounds.
The collector stays at its defaults. Environment: VORN_BENCH_ROUNDS (default
7), VORN_BENCH_HASHING (default 4).
"""
import asyncio
import os
import pathlib
import socket
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from vorn_testkit import doubles, paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit.client import ADDRESS, signing_node  # noqa: E402
from vorn_testkit.heartbeat import failure  # noqa: E402
from vorn_testkit.transactions import add_validator, object_id  # noqa: E402

ROUNDS = int(os.environ.get("VORN_BENCH_ROUNDS", "7"))
HASHING = int(os.environ.get("VORN_BENCH_HASHING", "4"))
CONTENT = 256 << 20
SMALL = 64 << 10
MODEL, _ = object_id(0x71)
URL = "https://w.example/m.bin"


def small_transaction():
    """An AddValidator transaction whose public key is 64 KiB."""
    return add_validator(SMALL, zeros=True)[1]


async def measure(node, url):
    content = bytes(range(256)) * (CONTENT // 256)
    tx = small_transaction()
    key = signing_node(node)
    hashing = await vorn_sdk.VornClient(node.url)
    other = await vorn_sdk.VornClient(url)
    await failure(other.get_balance(ADDRESS), RuntimeError)

    async def simulate():
        return lambda: failure(other.simulate_transaction(tx), RuntimeError)

    async def construct():
        return lambda: vorn_sdk.VornClient(url)

    async def first_call():
        client = await vorn_sdk.VornClient(url)  # made before the hashing starts
        return lambda: failure(client.get_balance(ADDRESS), RuntimeError)

    async def timed(prepare, beside_hashing):
        """The time of one call made by prepare()'s callable, alone or 20 ms
        after HASHING content calls have started; and the content calls'
        time, from their start until all have ended."""
        call = await prepare()
        calls = []
        if beside_hashing:
            began = time.perf_counter()
            calls = [asyncio.ensure_future(hashing.commit_model_update(key, MODEL, URL, content))
                     for _ in range(HASHING)]
            await asyncio.sleep(0.02)
        start = time.perf_counter()
        await call()
        took = time.perf_counter() - start
        await asyncio.gather(*calls)
        return took, (time.perf_counter() - began if calls else None)

    probes = {"64 KiB call": simulate, "constructor": construct, "first call": first_call}
    alone = {name: [] for name in probes}
    beside = {name: [] for name in probes}
    hashed = []
    for _ in range(ROUNDS):
        for name, prepare in probes.items():
            alone[name].append((await timed(prepare, False))[0])
            took, hashing_time = await timed(prepare, True)
            beside[name].append(took)
            hashed.append(hashing_time)
    return alone, beside, hashed


def main():
    node = doubles.FakeNode()
    try:
        with socket.socket() as refusing:
            refusing.bind(("127.0.0.1", 0))  # bound, never listening
            url = "http://127.0.0.1:%d" % refusing.getsockname()[1]
            alone, beside, hashed = asyncio.run(measure(node, url))
    finally:
        node.stop()

    def ms(times):
        return "%7.1f %7.1f" % (1e3 * statistics.median(times), 1e3 * max(times))

    print("%d content calls of %d MiB hashing on one client; load average %.1f; %d rounds" % (
        HASHING, CONTENT >> 20, os.getloadavg()[0], ROUNDS))
    print("another client's %-12s %-15s  %-15s" % ("", "alone", "beside hashing"))
    print("%-29s %-15s  %-15s" % ("", "median    max", "median    max"))
    for name in alone:
        print("%-29s %s  %s" % (name, ms(alone[name]), ms(beside[name])))
    print("the content calls, start to all ended: median %.0f ms (max %.0f)" % (
        1e3 * statistics.median(hashed), 1e3 * max(hashed)))


if __name__ == "__main__":
    main()
