"""How long a client's connections stay open once the program drops its last
reference to the client. Not a test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/client_end.py

Each round makes a client of the tests' fake full node and of the scoring,
administration and faucet doubles (connected by the constructor), makes one
full-node call (which connects the full node), then drops the client and
collects garbage, and times from there until this process holds no
established TCP connection to any of the doubles' ports (read from
/proc/net/tcp and /proc/self/fd, every 5 ms, for at most 10 s). Once with no
call in flight, once with a get_balance in flight that the node answers after
DELAY seconds (the call goes on; the table gives when it ended too).
Environment: VORN_BENCH_ROUNDS (default 5).
"""
import asyncio
import gc
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from vorn_testkit import doubles, paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402
from vorn_testkit.client import ADDRESS  # noqa: E402

ROUNDS = int(os.environ.get("VORN_BENCH_ROUNDS", "5"))
DELAY = 0.5  # the node's answer to the call in flight
LIMIT = 10.0
ESTABLISHED = "01"


def own_socket_inodes():
    inodes = set()
    for name in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink("/proc/self/fd/" + name)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    return inodes


def connections_to(ports):
    """Established TCP connections of this process whose remote port is one of `ports`."""
    inodes = own_socket_inodes()
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                remote_port = int(fields[2].rsplit(":", 1)[1], 16)
                if fields[3] == ESTABLISHED and remote_port in ports and fields[9] in inodes:
                    count += 1
    return count


async def closed_after(ports):
    """Seconds until no connection to `ports` is left (None past LIMIT)."""
    start = time.perf_counter()
    while connections_to(ports):
        if time.perf_counter() - start > LIMIT:
            return None
        await asyncio.sleep(0.005)
    return time.perf_counter() - start


async def measure(node, side):
    ports = {node.port, side.port}
    balance = doubles.messages("state_service").GetBalanceResponse(balance=1)
    rows = []
    for in_flight in (False, True):
        open_counts, times, ended = [], [], []
        for _ in range(ROUNDS):
            node.clear()
            node.reply("GetBalance", balance, repeat=True)
            client = await vorn_sdk.VornClient(node.url, scoring_url=side.url, admin_url=side.url,
                                               faucet_url=side.url)
            await client.get_balance(ADDRESS)
            open_counts.append(connections_to(ports))
            call = None
            if in_flight:
                node.clear()
                node.script("GetBalance", {"reply": balance, "delay": DELAY})
                call = asyncio.ensure_future(client.get_balance(ADDRESS))
                await asyncio.sleep(0.05)  # the request has reached the node
            del client
            gc.collect()
            start = time.perf_counter()
            if call is not None:
                assert await call == 1e-9
                ended.append(time.perf_counter() - start)
            closed = await closed_after(ports)
            times.append(None if closed is None else time.perf_counter() - start)
        rows.append(("a call in flight" if in_flight else "no call in flight", open_counts, times, ended))
    return rows


def main():
    node = doubles.FakeNode()
    side = doubles.SideServices()
    try:
        rows = asyncio.run(measure(node, side))
    finally:
        side.stop()
        node.stop()
    print("a client of a full node and of the scoring, administration and faucet services,")
    print("one call made, then its last reference dropped")
    print("%d rounds; load average %.1f; the call in flight is answered %.1f s after it is made"
          % (ROUNDS, os.getloadavg()[0], DELAY))
    print("%-22s %-18s %s" % ("", "connections open", "closed after the drop (ms): median, max"))
    for name, counts, times, ended in rows:
        if None in times:
            closed = "still open after %.0f s in %d rounds" % (LIMIT, times.count(None))
        else:
            closed = "%.0f, %.0f" % (1e3 * statistics.median(times), 1e3 * max(times))
        if ended:
            closed += " (the call ended after %.0f)" % (1e3 * statistics.median(ended))
        print("%-22s %-18s %s" % (name, ",".join(map(str, counts)), closed))


if __name__ == "__main__":
    main()
