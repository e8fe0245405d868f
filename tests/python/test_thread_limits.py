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

    def write(name, value):
        # Into the pids cgroup GROUP (each script sets it).
        with open(os.path.join(GROUP, name), "w") as file:
            file.write(str(value))
"""

SCRIPT = textwrap.dedent(COMMON + r"""
    GROUP, LIMIT, URL, SIDE, BOUND = sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6])
    CONTENT = bytes(2 << 20)  # hashed on the hashing threads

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
FAILED_START = re.compile(r"RuntimeError: vorn_sdk could not start (its thread vorn-[a-z]+: "
                          r"Resource temporarily unavailable|gRPC's threads: Resource temporarily unavailable "
                          r"\(gRPC needs room for \d+ threads\))")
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


# A load like a busy program's, run at a thread limit and again once the limit
# is raised: CLIENTS constructors (every other one with the scoring service,
# which the constructor connects), BALANCES get_balance spread over them,
# CONTENTS scored contents of 2 MiB, and DEAD constructors whose scoring
# service refuses connections. gRPC adds threads of its own as such a load
# grows; a start the limit refuses must not leave a call without an outcome.
# Each phase starts all its calls at once and waits for them within BOUND; a
# call still running then is counted, not awaited.
LOAD_SCRIPT = textwrap.dedent(COMMON + r"""
    GROUP, SCENARIO, ROOM = sys.argv[2], sys.argv[3], int(sys.argv[4])
    URL, SIDE, DEAD, BOUND = sys.argv[5], sys.argv[6], sys.argv[7], float(sys.argv[8])
    CLIENTS, BALANCES, CONTENTS, DEAD_CLIENTS, BURST = 40, 400, 20, 4, 32
    CONTENT = bytes(2 << 20)
    pending = []  # calls that outlived their bound, kept from being collected

    def limit_to_running_plus(room):
        with open(os.path.join(GROUP, "pids.current")) as current:
            write("pids.max", int(current.read()) + room)

    async def outcomes(phase, kind, calls):
        # Starts every call, waits for all of them within BOUND and reports
        # how many ended how: "ok", the error's text, or "still running".
        tasks = []
        for call in calls:
            try:
                tasks.append(asyncio.ensure_future(call()))
            except RuntimeError as error:
                report(phase, kind, f"RuntimeError: {error}", 1)
        if not tasks:
            return []
        done, running = await asyncio.wait(tasks, timeout=BOUND)
        pending.extend(running)
        ended = collections.Counter()
        for task in done:
            error = task.exception()
            ended["ok" if error is None else f"{type(error).__name__}: {error}"] += 1
        ended["still running"] += len(running)
        for outcome, count in ended.items():
            if count:
                report(phase, kind, outcome, count)
        return [task.result() for task in tasks if task in done and task.exception() is None]

    async def load(phase):
        plain = [lambda: vorn_sdk.VornClient(URL) for _ in range(CLIENTS // 2)]
        scoring = [lambda: vorn_sdk.VornClient(URL, scoring_url=SIDE) for _ in range(CLIENTS - CLIENTS // 2)]
        dead = [lambda: vorn_sdk.VornClient(URL, scoring_url=DEAD) for _ in range(DEAD_CLIENTS)]
        clients = await outcomes(phase, "constructor", plain)
        scorers = await outcomes(phase, "scoring constructor", scoring)
        await outcomes(phase, "dead constructor", dead)
        users = clients + scorers
        balances = [(lambda c=users[i % len(users)]: c.get_balance(ADDRESS)) for i in range(BALANCES)] if users else []
        contents = [(lambda c=scorers[i % len(scorers)]: c.score("d", [], [], data=CONTENT))
                    for i in range(CONTENTS)] if scorers else []
        await outcomes(phase, "get_balance", balances)
        await outcomes(phase, "content", contents)

    async def burst(phase, first):
        # BURST scoring constructors at once while the first client goes on
        # asking its balance.
        asking = True
        async def ask():
            answers = []
            while asking:
                answers.append(await outcomes(phase, "first client", [lambda: first.get_balance(ADDRESS)]))
                await asyncio.sleep(0.1)
            return answers
        asker = asyncio.ensure_future(ask())
        await outcomes(phase, "scoring constructor", [lambda: vorn_sdk.VornClient(URL, scoring_url=SIDE)] * BURST)
        asking = False
        await asyncio.wait({asker}, timeout=BOUND)
        await outcomes(phase, "first client", [lambda: first.get_balance(ADDRESS)])

    async def main():
        warm_up = threading.Thread(target=lambda: None)  # see SCRIPT
        warm_up.start()
        warm_up.join()
        write("cgroup.procs", os.getpid())
        if SCENARIO == "before":
            limit_to_running_plus(ROOM)
            await load("limited")
        else:
            first = await vorn_sdk.VornClient(URL)
            await first.get_balance(ADDRESS)
            limit_to_running_plus(ROOM)
            if SCENARIO == "after":
                await load("limited")
            else:
                await burst("limited", first)
        write("pids.max", "max")
        if SCENARIO == "burst":
            await burst("raised", first)
        else:
            await load("raised")
        report("threads", thread_names())

    asyncio.run(main())
    sys.stdout.flush()
    os._exit(0)
""")

# What a call may end with at a thread limit, beside success: a thread that
# could not start, named with its cause, or gRPC's threads that cannot run
# again until the process restarts.
RESTART = re.compile(r"RuntimeError: vorn_sdk could not start gRPC's threads: .*the process must restart")
LIMIT_ERROR = re.compile(FAILED_START.pattern + "|" + RESTART.pattern)
REFUSED = re.compile(r"RuntimeError: Error initializing RPC client: transport error: cannot connect to (127\.0\.0\.1|localhost):\d+")
# A connection attempt that gRPC (1.51) fails with an errno read after other
# calls made since connect(): ENOENT, which connect() never gives. Seen now and
# then under this load, with or without a thread refused.
MISREAD_CONNECT = re.compile(r'RuntimeError: status: Unavailable, message: "failed to connect to all addresses; '
                             r'last error: UNKNOWN: ipv4:127\.0\.0\.1:\d+: No such file or directory".*')


@pytest.fixture
def refusing_url():
    """The URL of a local port that refuses connections (bound, not listening)."""
    import socket

    with socket.socket() as bound:
        bound.bind(("127.0.0.1", 0))
        yield f"http://127.0.0.1:{bound.getsockname()[1]}"


@pytest.mark.parametrize("scenario, room, resolver", [
    ("before", 20, None), ("before", 30, None), ("before", 40, None),
    ("after", 0, None), ("after", 4, None), ("after", 8, None), ("after", 12, None),
    ("burst", 0, None), ("burst", 4, None), ("burst", 8, None),
    ("before", 20, "native"), ("before", 45, "native"), ("before", 55, "native"),
    ("after", 0, "native"), ("burst", 0, "native"),
    # Any value but "ares" (or none) has gRPC resolve with the system.
    ("after", 0, "system")])
def test_every_call_under_load_ends_at_a_thread_limit_and_works_once_it_is_raised(
        fake_node, side_process, pids_group, refusing_url, scenario, room, resolver):
    """`before`: the limit is set before the first call, `room` threads above
    those running; `after`: lowered after a first client's call, and `burst`:
    the same, with 32 scoring constructors at once beside that first client.
    `resolver`: GRPC_DNS_RESOLVER, whose native resolver (any value but
    "ares") looks names up on gRPC's resolver executor; the nodes are then
    named "localhost". Every
    case ends: gRPC's executors, which would lose the closures they hand a
    thread that did not start, start all theirs with the first client, and
    what gRPC adds later (pool and timer threads) carries on without a thread
    it could not start."""
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    side_process.clear()
    # Past the constructor's 20 s connect bound, freeze or sanitizer included.
    bound = 45 if sanitizers.preloaded() else 30
    urls = [fake_node.url, side_process.url, refusing_url]
    if resolver is not None:
        urls = [url.replace("127.0.0.1", "localhost") for url in urls]
    command = [sys.executable, "-c", LOAD_SCRIPT, str(paths.MODULE_DIR), str(pids_group), scenario, str(room),
               *urls, str(bound)]
    environment = dict(os.environ)
    environment.pop("GRPC_DNS_RESOLVER", None)
    if resolver is not None:
        environment["GRPC_DNS_RESOLVER"] = resolver
    done = subprocess.run(command, capture_output=True, text=True, timeout=12 * bound + 60, env=environment)
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    assert done.returncode == 0, (lines, done.stderr[-3000:])
    counts = [line for line in lines if line[0] != "threads"]
    assert not [line for line in counts if line[2] == "still running"], lines
    restart = any(RESTART.fullmatch(line[2]) for line in counts)
    for phase, kind, outcome, _ in counts:
        if kind == "dead constructor" and REFUSED.fullmatch(outcome) or MISREAD_CONNECT.fullmatch(outcome):
            continue
        if phase == "limited":
            assert outcome == "ok" or LIMIT_ERROR.fullmatch(outcome), lines
        else:
            assert outcome == "ok" or restart and RESTART.fullmatch(outcome), lines
    if not restart:
        raised = {(kind, outcome) for phase, kind, outcome, _ in counts if phase == "raised"}
        assert ("get_balance" if scenario != "burst" else "first client", "ok") in raised, lines

