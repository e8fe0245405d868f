"""Whether https clients failing against a down node hold back other clients.
Not a test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/failing_tls_clients.py

Each call of a client whose node refuses connections fails on a fresh
channel, whose TLS set-up parses the trust roots again when the channel is
given its roots (with GRPC_DEFAULT_SSL_ROOTS_FILE_PATH naming other roots
than the compiled bundle): 20 to 35 ms of CPU each. FAILING https clients call
a refusing port back to back while another client, to another refusing port,
makes calls that start on the runtime's workers (its channel is never
connected): a 16 MiB simulate_transaction (decoded, checked and encoded
there) and a small get_balance, each timed from the call to its failure,
alone and beside the failing clients. Also one failing client's calls per
second, alone and beside the others. And a new https client's first call
alone, and right after CANCELLED other new https clients' first calls were
made and cancelled at once: their queued set-ups, which nobody waits for any
more, are skipped.

Two cases, each in a process of its own (gRPC reads the roots file once per
process): GRPC_DEFAULT_SSL_ROOTS_FILE_PATH naming a file that holds the
compiled bundle (as where it names the system's bundle), and a file of other
roots (the same bundle, one byte longer). Environment: VORN_BENCH_FAILING
(default 20), VORN_BENCH_SECONDS (the rate's measurement, default 2).
"""
import asyncio
import contextlib
import os
import pathlib
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from vorn_testkit import paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit.client import ADDRESS  # noqa: E402
from vorn_testkit.heartbeat import failure  # noqa: E402
from vorn_testkit.transactions import add_validator  # noqa: E402

FAILING = int(os.environ.get("VORN_BENCH_FAILING", "20"))
SECONDS = float(os.environ.get("VORN_BENCH_SECONDS", "2"))
BIG = 16 << 20
BIG_CALLS = 10
SMALL_CALLS = 50
CANCELLED = 200
BURSTS = 5


def big_transaction():
    """An AddValidator transaction whose public key is 16 MiB."""
    return add_validator(BIG)[1]


def refusing_port(held):
    sock = held.enter_context(socket.socket())
    sock.bind(("127.0.0.1", 0))  # bound, never listening
    return sock.getsockname()[1]


async def timed(count, call):
    """The times (s) of `count` calls made one after the other, each to its failure."""
    times = []
    for _ in range(count):
        start = time.perf_counter()
        await failure(call(), RuntimeError)
        times.append(time.perf_counter() - start)
    return times


async def rate(client, seconds):
    calls, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        await failure(client.get_balance(ADDRESS), RuntimeError)
        calls += 1
    return calls / (time.perf_counter() - start)


async def measure():
    tx = big_transaction()
    with contextlib.ExitStack() as held:
        tls_port, other_port = refusing_port(held), refusing_port(held)
        other = await vorn_sdk.VornClient("http://127.0.0.1:%d" % other_port)
        await failure(other.get_balance(ADDRESS), RuntimeError)
        row = {"big alone": await timed(BIG_CALLS, lambda: other.simulate_transaction(tx)),
               "small alone": await timed(SMALL_CALLS, lambda: other.get_balance(ADDRESS))}
        one = await vorn_sdk.VornClient("https://127.0.0.1:%d" % tls_port)
        row["rate alone"] = await rate(one, SECONDS)
        clients = [await vorn_sdk.VornClient("https://127.0.0.1:%d" % tls_port) for _ in range(FAILING)]
        stop, counts = asyncio.Event(), [0] * FAILING

        async def fail_again_and_again(index, client):
            while not stop.is_set():
                await failure(client.get_balance(ADDRESS), RuntimeError)
                counts[index] += 1

        tasks = [asyncio.create_task(fail_again_and_again(i, c)) for i, c in enumerate(clients)]
        await asyncio.sleep(0.5)
        before, start = sum(counts), time.perf_counter()
        row["big beside"] = await timed(BIG_CALLS, lambda: other.simulate_transaction(tx))
        row["small beside"] = await timed(SMALL_CALLS, lambda: other.get_balance(ADDRESS))
        row["rate beside"] = (sum(counts) - before) / (time.perf_counter() - start) / FAILING
        stop.set()
        await asyncio.gather(*tasks)
        row["first alone"], row["first after burst"] = await after_cancelled_burst("https://127.0.0.1:%d" % tls_port)
    return row


async def after_cancelled_burst(url):
    """A new https client's first call (to its failure), alone, and made right
    after CANCELLED new https clients' first calls were made and cancelled at
    once (their set-ups queued, or skipped when the roots are given to each
    channel); BURSTS times each."""
    async def first_call():
        client = await vorn_sdk.VornClient(url)
        start = time.perf_counter()
        await failure(client.get_balance(ADDRESS), RuntimeError)
        return time.perf_counter() - start

    alone, after = [], []
    for _ in range(BURSTS):
        alone.append(await first_call())
        clients = [await vorn_sdk.VornClient(url) for _ in range(CANCELLED)]
        calls = [client.get_balance(ADDRESS) for client in clients]
        for call in calls:
            call.cancel()
        after.append(await first_call())
        await asyncio.gather(*calls, return_exceptions=True)
    return alone, after


def print_row(case, row):
    def ms(times):
        return "%7.1f %7.1f" % (1e3 * statistics.median(times), 1e3 * max(times))

    print("%-16s %s  %s  %s  %s  %8.0f %8.1f  %s  %s" % (
        case, ms(row["big alone"]), ms(row["big beside"]), ms(row["small alone"]), ms(row["small beside"]),
        row["rate alone"], row["rate beside"], ms(row["first alone"]), ms(row["first after burst"])))


def compiled_bundle():
    source = (paths.BUILD_DIR / "src" / "net" / "compiled_roots.cc").read_bytes()
    start = source.index(b'R"vorn_pem(') + len(b'R"vorn_pem(')
    return source[start:source.index(b')vorn_pem"', start)]


def main():
    if len(sys.argv) == 2:  # one case, in this process
        print_row(sys.argv[1], asyncio.run(measure()))
        return
    print("%d failing https clients; times in ms (median, max) from the call to its failure" % FAILING)
    print("%-16s %-15s  %-15s  %-15s  %-15s  %8s %8s  %-15s  %-15s" % (
        "roots file", "16 MiB alone", "16 MiB beside", "small alone", "small beside", "rate", "beside",
        "first alone", "after %d cancelled" % CANCELLED))
    with tempfile.TemporaryDirectory() as folder:
        for case, text_after in (("compiled bundle", b""), ("other roots", b"\n")):
            roots = pathlib.Path(folder) / ("%s.pem" % case.replace(" ", "-"))
            roots.write_bytes(compiled_bundle() + text_after)
            env = dict(os.environ, GRPC_DEFAULT_SSL_ROOTS_FILE_PATH=str(roots))
            subprocess.run([sys.executable, __file__, case], env=env, check=True, timeout=600)
    print("rate: one failing client's calls per second alone; beside: each failing client's, beside the others")
    print("first: a new https client's first call, alone, and right after %d new https clients' first calls were"
          " cancelled at once (%d times each)" % (CANCELLED, BURSTS))


if __name__ == "__main__":
    main()
