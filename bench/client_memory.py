"""Memory held by VornClient.get_balance across many calls against the fake
full node (tests/doubles/fake_node.py in a subprocess): the resident set size
and the reference counts of the argument objects, read after a warm-up and
after the calls. Not a test, but exits 1 on a clear leak.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/client_memory.py

Rows: answered calls, calls the node fails with a status, and calls whose
address the body rejects (no request). Environment: VORN_BENCH_CALLS
(default 10000).
"""
import asyncio
import ctypes
import gc
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from node_processes import NodeProcess  # noqa: E402
from task_counters import rss_kib  # noqa: E402
from vorn_testkit import paths  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402

from node_processes import BALANCE, balance_reply  # noqa: E402

CALLS = int(os.environ.get("VORN_BENCH_CALLS", "10000"))
WARMUP = 1000
CONCURRENCY = 8
# A clear leak: the allocator's bytes in use or the resident set growing
# beyond these over the calls (the smallest allocation kept per call would
# add 32 bytes), or any change in the reference counts of the argument, the
# client and the loop, or in the number of objects the collector tracks beyond
# a little slack.
HEAP_LIMIT_PER_CALL = 16
RSS_LIMIT = 2 << 20
TRACKED_SLACK = 100


class MallocInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


def heap_bytes():
    """Bytes the C allocator has handed out and not taken back (glibc's
    mallinfo2): unlike the resident set, blind to fragmentation and freed
    memory kept for reuse, so a steady growth here is a leak."""
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallocInfo
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def fresh_address(pair):
    # Built at run time, so the string is not interned or shared with code.
    return "0x" + "".join(pair for _ in range(32))


async def calls(client, address, count, expect_error):
    async def one():
        try:
            await client.get_balance(address)
        except (ValueError, RuntimeError):
            if not expect_error:
                raise
        else:
            if expect_error:
                raise AssertionError("the call should have failed")

    # A few calls in flight at a time, as a busy program has them.
    for _ in range(count // CONCURRENCY):
        await asyncio.gather(*(one() for _ in range(CONCURRENCY)))


def snapshot(address, client, loop):
    gc.collect()
    return {"rss": rss_kib() * 1024, "heap": heap_bytes(), "address": sys.getrefcount(address), "client": sys.getrefcount(client),
            "loop": sys.getrefcount(loop), "tracked": len(gc.get_objects())}


async def measure(node, address, expect_error):
    client = await vorn_sdk.VornClient(node.url)
    loop = asyncio.get_running_loop()
    await calls(client, address, WARMUP, expect_error)
    node.clear_log()
    before = snapshot(address, client, loop)
    await calls(client, address, CALLS, expect_error)
    after = snapshot(address, client, loop)
    return before, after


# (name, action every GetBalance call gets, the address repeats this pair,
# whether the calls fail)
ROWS = [
    ("answered", {"messages": [balance_reply(BALANCE).hex()]}, "11", False),
    ("failed by the node", {"status": 5, "message": "no such owner"}, "22", True),
    ("rejected address", {"messages": [balance_reply(BALANCE).hex()]}, "zz", True),
]


def leaks_of(before, after):
    found = []
    grown = after["rss"] - before["rss"]
    if grown > RSS_LIMIT:
        found.append(f"resident set grew {grown / 1024:.0f} KiB")
    heap_grown = after["heap"] - before["heap"]
    if heap_grown > HEAP_LIMIT_PER_CALL * CALLS:
        found.append(f"heap in use grew {heap_grown / 1024:.0f} KiB")
    for key in ("address", "client", "loop"):
        if after[key] != before[key]:
            found.append(f"reference count of the {key} went from {before[key]} to {after[key]}")
    if after["tracked"] - before["tracked"] > TRACKED_SLACK:
        found.append(f"{after['tracked'] - before['tracked']} more objects tracked by the collector")
    return found


def main():
    node = NodeProcess()
    failed = False
    try:
        print(f"{CALLS} calls after {WARMUP} warm-up; growth in KiB and bytes per call")
        print(f"{'row':<20} {'heap in use':>18} {'resident set':>18}  {'refcounts before -> after':<38} "
              f"{'tracked':>7}")
        for name, action, pair, expect_error in ROWS:
            node.script_every_call(action)
            address = fresh_address(pair)
            before, after = asyncio.run(measure(node, address, expect_error))
            growth = "".join(f" {(after[k] - before[k]) / 1024:8.0f} {(after[k] - before[k]) / CALLS:7.1f} B"
                             for k in ("heap", "rss"))
            counts = ", ".join(f"{key} {before[key]}->{after[key]}" for key in ("address", "client", "loop"))
            print(f"{name:<20}{growth}  {counts:<38} {after['tracked'] - before['tracked']:>+7}")
            found = leaks_of(before, after)
            if found:
                failed = True
                print(f"  LEAK in {name}: {'; '.join(found)}")
    finally:
        node.stop()
    if failed:
        sys.exit(1)
    print("no leak")


if __name__ == "__main__":
    main()
