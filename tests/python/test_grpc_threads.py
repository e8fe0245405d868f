"""gRPC's own threads, as the first client starts them: how many run after
it, and that a start is judged by whether the thread was created, never by
how soon it ran. gRPC's threads are made slow through the preloaded library
tests/cpp/preload/thread_faults.c (gRPC starts its threads through libgpr),
in a process of each case's own."""
import json
import os

import pytest

from vorn_testkit import doubles, preloaded, sanitizers

pytestmark = pytest.mark.timeout(240)

SCRIPT = r"""
import asyncio, collections, ctypes, json, os, sys, time
sys.path.insert(0, sys.argv[1])
faults = ctypes.CDLL(sys.argv[2])
import vorn_sdk

URL, SKIP, CREATE_MS, RUN_MS = sys.argv[4], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
BOUND = float(sys.argv[8])
ADDRESS = "0x" + "ab" * 32

def report(what, value):
    print(json.dumps([what, value]), flush=True)

async def outcome(call):
    try:
        return repr(await asyncio.wait_for(call, BOUND))
    except Exception as error:
        return f"{type(error).__name__}: {error}"

async def main():
    faults.vorn_slow_library_thread_starts(b"libgpr", SKIP, CREATE_MS, RUN_MS)
    started = time.monotonic()
    first = await vorn_sdk.VornClient(URL)
    report("first", await outcome(first.get_balance(ADDRESS)))
    report("first call took", time.monotonic() - started)
    report("gRPC starts seen", faults.vorn_slow_library_thread_starts_seen())
    second = await vorn_sdk.VornClient(URL)
    report("second", await outcome(second.get_balance(ADDRESS)))
    report("first again", await outcome(first.get_balance(ADDRESS)))
    # The threads held run, and name themselves, within the hold.
    deadline = time.monotonic() + BOUND
    while True:
        names = collections.Counter()
        for task in os.listdir("/proc/self/task"):
            try:
                with open(f"/proc/self/task/{task}/comm") as comm:
                    names[comm.read().strip()] += 1
            except FileNotFoundError:
                pass
        if "grpc-starting" not in names or time.monotonic() > deadline:
            break
        await asyncio.sleep(0.1)
    report("threads", dict(names))

asyncio.run(main())
sys.stdout.flush()
os._exit(0)
"""

CPUS = os.sysconf("SC_NPROCESSORS_CONF")  # gRPC counts the configured CPUs, not the usable ones


POOL = min(max(CPUS, 2), 32)
# gRPC's starts before its executors grow: when initialised, an executor's
# first thread each and its timer thread; then its event engine's pool and
# timer thread.
STARTS_BEFORE_GROWTH = 3 + POOL + 1


@pytest.mark.parametrize("resolver, skip, create_ms, run_ms", [
    # Each thread the executors add runs 6 s after it was created, as in a
    # process stopped or starved across the first call: longer than any
    # wait for it.
    (None, STARTS_BEFORE_GROWTH, 0, 6000),
    ("native", STARTS_BEFORE_GROWTH, 0, 6000),
    # Each of gRPC's starts takes 50 ms: the first call starts some 30 threads
    # slowly.
    (None, 0, 50, 0),
], ids=["held", "held native", "slow starts"])
def test_gRPCs_threads_that_run_late_are_waited_for_not_given_up(fake_node, monkeypatch, resolver, skip, create_ms,
                                                                 run_ms):
    """Every call works; then each of gRPC's executors runs two threads per
    configured CPU, and its other threads are those it starts first."""
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    url = fake_node.url
    if resolver is None:
        monkeypatch.delenv("GRPC_DNS_RESOLVER", raising=False)
    else:
        monkeypatch.setenv("GRPC_DNS_RESOLVER", resolver)
        url = url.replace("127.0.0.1", "localhost")
    bound = 60 if sanitizers.preloaded() else 30
    done = preloaded.run_script(SCRIPT, url, skip, create_ms, run_ms, bound, timeout=4 * bound)
    assert done.returncode == 0, (done.stdout, done.stderr[-3000:])
    reported = dict(json.loads(line) for line in done.stdout.splitlines())
    assert reported["first"] == reported["second"] == reported["first again"] == "1.5", reported
    assert reported["gRPC starts seen"] > 0
    threads = reported["threads"]
    # The executors' threads all start with the first client, and no other
    # start of gRPC's is left behind.
    executor = 2 * CPUS
    assert threads.get("default-executo") == executor, threads
    assert threads.get("resolver-execut") == (executor if resolver == "native" else 1), threads
    assert threads.get("grpc_global_tim", 0) in (1, 2), threads
    assert threads.get("timer_manager") == 1, threads
    assert POOL <= threads.get("event_engine", 0) <= POOL + 2, threads
    assert "grpc-starting" not in threads, threads
