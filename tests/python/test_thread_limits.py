"""A real thread limit: a process whose first calls may start only `limit`
threads beyond those it runs (a pids cgroup, as a container or a systemd unit
sets one). Every call ends within its bound, with a RuntimeError naming the
thread that could not start and the cause, or succeeds; once the limit is
raised, new calls work and every thread of the module runs. gRPC's own threads
count against the same limit, so the low limits find gRPC's starts, the higher
ones the module's. Each case runs in a process of its own, which gives up on
the first call still running after its bound.

gRPC's threads are started once per process: a client made after the last
one was let go finds the same threads of gRPC's running, and starts none."""
import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap
import time

import pytest

from vorn_testkit import doubles, paths, sanitizers

pytestmark = pytest.mark.timeout(900)

# What both scripts start with: the module, and the process's threads.
COMMON = r"""
    import asyncio, collections, gc, json, os, sys, threading, time
    sys.path.insert(0, sys.argv[1])
    import vorn_sdk

    ADDRESS = "0x" + "ab" * 32

    def report(*line):
        print(json.dumps(line), flush=True)

    def threads():
        # {thread id: name} of the threads running now.
        found = {}
        for task in os.listdir("/proc/self/task"):
            try:
                with open(f"/proc/self/task/{task}/comm") as comm:
                    found[int(task)] = comm.read().strip()
            except FileNotFoundError:
                pass
        return found

    def thread_names():
        return dict(collections.Counter(threads().values()))
"""

SCRIPT = textwrap.dedent(COMMON + r"""
    GROUP, LIMIT, URL, SIDE, BOUND = sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6])
    CONTENT = bytes(2 << 20)  # hashed on the hashing threads

    def write(name, value):
        with open(os.path.join(GROUP, name), "w") as file:
            file.write(str(value))

    async def bounded(what, call):
        # Ends the process when the call has not ended within BOUND: a call
        # that never ends may hold threads that nothing can free.
        try:
            task = asyncio.ensure_future(call())
        except RuntimeError as error:
            report(what, "error", str(error))
            return None
        done, _ = await asyncio.wait({task}, timeout=BOUND)
        if not done:
            report(what, "still running after", BOUND)
            report("threads", thread_names())
            os._exit(3)
        if task.exception() is not None:
            error = task.exception()
            report(what, "error", f"{type(error).__name__}: {error}")
            return None
        report(what, "ok", repr(task.result()) if what.endswith("get_balance") else None)
        return task.result()

    async def calls(phase):
        client = await bounded(phase + " constructor", lambda: vorn_sdk.VornClient(URL))
        if client is not None:
            await bounded(phase + " get_balance", lambda: client.get_balance(ADDRESS))
        side = await bounded(phase + " side constructor", lambda: vorn_sdk.VornClient(URL, scoring_url=SIDE))
        if side is not None:
            await bounded(phase + " content", lambda: side.score("d", [], [], data=CONTENT))

    async def main():
        # One thread started and ended first: a sanitizer's runtime starts a
        # thread of its own at the process's first start.
        warm_up = threading.Thread(target=lambda: None)
        warm_up.start()
        warm_up.join()
        write("cgroup.procs", os.getpid())
        with open(os.path.join(GROUP, "pids.current")) as current:
            write("pids.max", int(current.read()) + LIMIT)
        await calls("limited")
        write("pids.max", "max")
        await calls("raised")
        report("threads", thread_names())

    asyncio.run(main())
    sys.stdout.flush()
    os._exit(0)  # the module's threads never end
""")

LIMITS = range(3, 21)
CALLS = ("constructor", "get_balance", "side constructor", "content")
FAILED_START = re.compile(r"RuntimeError: vorn_sdk could not start (its thread vorn-[a-z]+|gRPC's threads): "
                          r"Resource temporarily unavailable")
MODULE_THREADS = {"vorn-complete", "vorn-io", "vorn-grpc", "vorn-download", "vorn-hash"}


def pids_hierarchy():
    """The folder under which a pids cgroup can be made, or None."""
    version_1 = pathlib.Path("/sys/fs/cgroup/pids")
    if (version_1 / "cgroup.procs").exists():
        return version_1
    version_2 = pathlib.Path("/sys/fs/cgroup")
    try:
        if "pids" in (version_2 / "cgroup.subtree_control").read_text().split():
            return version_2
    except OSError:
        pass
    return None


@pytest.fixture
def pids_group():
    """A pids cgroup of the test's own (removed after it), or a skip."""
    hierarchy = pids_hierarchy()
    if hierarchy is None:
        pytest.skip("no pids cgroup controller to limit threads with")
    group = hierarchy / f"vorn-thread-limit-{os.getpid()}-{time.monotonic_ns()}"
    try:
        group.mkdir()
        (group / "pids.max").write_text("max")
    except OSError as error:
        if group.exists():
            group.rmdir()
        pytest.skip(f"cannot make a pids cgroup here ({error})")
    yield group
    for _ in range(100):  # the process's tasks leave the group as it is reaped
        try:
            group.rmdir()
            return
        except OSError:
            time.sleep(0.05)
    group.rmdir()


@pytest.mark.parametrize("limit", LIMITS)
def test_every_call_ends_at_a_thread_limit_and_works_once_it_is_raised(fake_node, side_process, pids_group, limit):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    side_process.clear()
    # A bound no call comes near, frozen CPU or sanitizer included, that a
    # call waiting for a thread that never started exceeds.
    bound = 30 if sanitizers.preloaded() else 10
    command = [sys.executable, "-c", SCRIPT, str(paths.MODULE_DIR), str(pids_group), str(limit), fake_node.url,
               side_process.url, str(bound)]
    done = subprocess.run(command, capture_output=True, text=True, timeout=8 * bound + 60)
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    assert done.returncode == 0, (lines, done.stderr[-3000:])
    outcomes = {line[0]: line[1:] for line in lines}
    for call in CALLS:
        outcome = outcomes.get("limited " + call)
        if outcome is not None and outcome[0] == "error":
            assert FAILED_START.fullmatch(outcome[1]), (call, outcome)
        assert outcomes["raised " + call][0] == "ok", (call, outcomes)
    assert outcomes["raised get_balance"] == ["ok", "1.5"]
    assert MODULE_THREADS <= set(outcomes["threads"][0]), outcomes["threads"]


ONCE_SCRIPT = textwrap.dedent(COMMON + r"""
    URL = sys.argv[2]

    def grpc_threads():
        # gRPC's threads: all but the module's and the interpreter's own.
        main = threading.get_native_id()
        return {task: name for task, name in threads().items() if task != main and not name.startswith("vorn-")}

    async def main():
        client = await vorn_sdk.VornClient(URL)
        await client.get_balance(ADDRESS)
        first = grpc_threads()
        del client
        gc.collect()
        # gRPC would end its engine's threads as the last channel goes.
        deadline = time.monotonic() + 2
        while grpc_threads() == first and time.monotonic() < deadline:
            await asyncio.sleep(0.02)
        between = grpc_threads()
        client = await vorn_sdk.VornClient(URL)
        await client.get_balance(ADDRESS)
        report(first, between, grpc_threads())

    asyncio.run(main())
    sys.stdout.flush()
    os._exit(0)
""")


def test_grpc_starts_its_threads_once_and_keeps_them_when_the_last_client_goes(fake_node):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    command = [sys.executable, "-c", ONCE_SCRIPT, str(paths.MODULE_DIR), fake_node.url]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    first, between, second = json.loads(done.stdout)
    assert first, "gRPC runs no thread of its own"
    assert between == first
    assert second == first
