"""A thread the module cannot start (EAGAIN, as at a process's thread limit):
the call gets a RuntimeError naming the thread and the cause, the threads that
did start serve on, the next call starts only the missing ones and works, and
no kind of thread ever numbers more than the module starts. The starts fail
through the preloaded library tests/cpp/preload/thread_faults.c, in a process
of each case's own."""
import json
import os
import textwrap

import pytest

from vorn_testkit import doubles, preloaded

pytestmark = pytest.mark.timeout(180)

SCRIPT = textwrap.dedent(r"""
    import asyncio, collections, ctypes, json, os, sys, threading
    sys.path.insert(0, sys.argv[1])
    faults = ctypes.CDLL(sys.argv[2])
    import vorn_sdk

    URL, SIDE, KIND, SKIP = sys.argv[4], sys.argv[5], sys.argv[6], int(sys.argv[7])
    ADDRESS = "0x" + "ab" * 32
    CONTENT = bytes(2 << 20)  # hashed on the hashing threads

    def name_of(task):
        with open(f"/proc/self/task/{task}/comm") as comm:
            return comm.read().strip()

    def report(what, outcome):
        print(json.dumps([what, outcome]), flush=True)

    async def main():
        # One thread started and ended first: ThreadSanitizer's runtime starts
        # a thread of its own at the process's first start, which would
        # otherwise be among the starts counted.
        warm_up = threading.Thread(target=lambda: None)
        warm_up.start()
        warm_up.join()
        if KIND == "runtime":
            # The runtime starts on the first call, from the calling thread.
            faults.vorn_fail_thread_starts(name_of(threading.get_native_id()).encode(), SKIP, 1)
            try:
                vorn_sdk.VornClient(URL, scoring_url=SIDE).close()
                report("failed call", "no error")
            except RuntimeError as error:
                report("failed call", str(error))
            client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
        else:
            # The hashing threads start in the body of the first call that
            # hashes large content, on a runtime worker.
            client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
            faults.vorn_fail_thread_starts(b"vorn-io", SKIP, 1)
            try:
                await client.score("d", [], [], data=CONTENT)
                report("failed call", "no error")
            except RuntimeError as error:
                report("failed call", str(error))
        report("starts left to fail", faults.vorn_thread_starts_left_to_fail())
        report("balance", await client.get_balance(ADDRESS))
        scored = await client.score("d", [], [], data=CONTENT)
        report("score", type(scored).__name__)
        names = collections.Counter(name_of(task) for task in os.listdir("/proc/self/task"))
        report("threads", {name: count for name, count in names.items() if name.startswith("vorn-")})

    asyncio.run(main())
""")

HASHING_THREADS = min(max(len(os.sched_getaffinity(0)) // 2, 1), 4)
EXPECTED_THREADS = {"vorn-complete": 1, "vorn-io": 2, "vorn-grpc": 1, "vorn-download": 1,
                    "vorn-hash": HASHING_THREADS}


# A content call fails only when no hashing thread runs: the first start
# failing fails it, a later one leaves the threads started to hash it (and the
# next call starts the missing one).
@pytest.mark.parametrize("kind, skip, thread", [
    ("runtime", 0, "vorn-complete"),
    ("runtime", 1, "vorn-io"),
    ("runtime", 2, "vorn-io"),
    ("hashing", 0, "vorn-hash"),
    ("hashing", HASHING_THREADS - 1, "vorn-hash" if HASHING_THREADS == 1 else None),
])
def test_a_thread_that_cannot_start_fails_its_call_and_the_next_call_works(fake_node, side_process, kind, skip,
                                                                           thread):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    side_process.clear()
    done = preloaded.run_script(SCRIPT, fake_node.url, side_process.url, kind, skip, timeout=120)
    assert done.returncode == 0, (done.stdout, done.stderr)
    reported = dict(json.loads(line) for line in done.stdout.splitlines())
    if thread is None:
        assert reported["failed call"] == "no error"
    else:
        assert reported["failed call"] == (f"vorn_sdk could not start its thread {thread}: "
                                           "Resource temporarily unavailable")
    assert reported["starts left to fail"] == 0
    assert reported["balance"] == 1.5
    assert reported["score"] == "SimpleNamespace"
    assert reported["threads"] == EXPECTED_THREADS
