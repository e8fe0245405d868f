"""os.fork() after a client was used: the parent keeps working, the child
fails fast with a clear RuntimeError and exits without hanging."""
import json
import textwrap

import pytest

from vorn_testkit import doubles, preloaded, sanitizers

pytestmark = pytest.mark.timeout(120)

SCRIPT = textwrap.dedent(r"""
    import asyncio, os, sys
    sys.path[:0] = [sys.argv[1], sys.argv[3]]
    import vorn_sdk
    from vorn_testkit.preloaded import wait_for_child

    URL = sys.argv[4]
    ADDRESS = "0x" + "ab" * 32

    async def balance(client):
        return await client.get_balance(ADDRESS)

    async def first():
        client = await vorn_sdk.VornClient(URL)
        return client, await balance(client)

    client, got = asyncio.run(first())
    assert got == 1.5, got

    pid = os.fork()
    if pid == 0:
        # The child: synchronous helpers work, network calls fail at once.
        assert vorn_sdk.VornClient.to_shannons(1.5) == 1_500_000_000
        errors = []
        async def child():
            for make in (lambda: balance(client), lambda: vorn_sdk.VornClient(URL)):
                try:
                    await make()
                except RuntimeError as error:
                    errors.append(str(error))
        asyncio.run(child())
        print("CHILD", len(errors), errors[0] == errors[1], errors[0], flush=True)
        sys.exit(0)  # a normal interpreter exit, with the inherited client alive

    status = wait_for_child(pid, 30)
    if status is None:
        print("CHILD HUNG", flush=True)
        sys.exit(3)
    print("CHILD STATUS", status, flush=True)
    print("PARENT", asyncio.run(balance(client)), flush=True)
""")


def test_fork_leaves_the_parent_working_and_the_child_failing_fast(fake_node):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    done = preloaded.run_script(SCRIPT, fake_node.url, timeout=90)
    lines = done.stdout.splitlines()
    assert done.returncode == 0, (done.stdout, done.stderr)
    child = next(line for line in lines if line.startswith("CHILD "))
    assert child.startswith("CHILD 2 True vorn_sdk cannot make network calls in a process forked"), child
    assert "CHILD STATUS 0" in lines
    assert "PARENT 1.5" in lines
    # The child made no call: only the parent's two reached the node.
    assert len(fake_node.log("GetBalance")) == 2


# In the child, every asynchronous method is called with too many arguments:
# the refusal comes before any argument is read, except where CPython itself
# checks the count first, for the methods that take no parameters.
EXTRA_ARGUMENTS_SCRIPT = textwrap.dedent(r"""
    import asyncio, inspect, json, os, sys
    sys.path[:0] = [sys.argv[1], sys.argv[3]]
    import vorn_sdk
    from vorn_testkit.preloaded import wait_for_child

    async def main():
        client = await vorn_sdk.VornClient(sys.argv[4])
        pid = os.fork()
        if pid == 0:
            outcomes = {}
            for name in dir(vorn_sdk.VornClient):
                method = getattr(vorn_sdk.VornClient, name)
                if name.startswith("_") or inspect.signature(method).parameters.get("self") is None:
                    continue  # the static helpers are synchronous
                try:
                    method(client, *range(20)).close()
                    outcomes[name] = ["no error", ""]
                except Exception as error:
                    outcomes[name] = [type(error).__name__, str(error)]
            print(json.dumps(outcomes), flush=True)
            os._exit(0)
        print("CHILD STATUS", wait_for_child(pid, 30), flush=True)

    asyncio.run(main())
""")


def test_a_forked_child_refuses_calls_before_reading_arguments_but_for_cpythons_count(fake_node):
    done = preloaded.run_script(EXTRA_ARGUMENTS_SCRIPT, fake_node.url, timeout=90)
    assert done.returncode == 0, (done.stdout, done.stderr)
    outcomes_line, status = done.stdout.splitlines()
    assert status == "CHILD STATUS 0"
    outcomes = json.loads(outcomes_line)
    without_parameters = {name for name, (kind, text) in outcomes.items()
                          if (kind, text) == ("TypeError", "VornClient.%s() takes no arguments (20 given)" % name)}
    assert len(without_parameters) == 13, sorted(without_parameters)
    assert {"scoring_health", "advance_epoch", "get_latest_checkpoint"} <= without_parameters
    refusal = "vorn_sdk cannot make network calls in a process forked"
    for name, (kind, text) in outcomes.items():
        if name not in without_parameters:
            assert kind == "RuntimeError" and text.startswith(refusal), (name, kind, text)


# The child is forked while one of the parent's threads holds a lock that the
# call just made had taken first (its client's queue: the full node's for
# get_balance, the scoring service's for scoring_health), through the
# preloaded library tests/cpp/preload/thread_faults.c. The child inherits
# that lock locked for good: each asynchronous call must be refused before it
# takes any lock, and an inherited future cancelled and dropped in the child
# must not reach the runtime either.
HELD_LOCK_SCRIPT = textwrap.dedent(r"""
    import asyncio, ctypes, json, os, sys, time
    sys.path[:0] = [sys.argv[1], sys.argv[3]]
    faults = ctypes.CDLL(sys.argv[2])
    import vorn_sdk
    from vorn_testkit.preloaded import wait_for_child

    URL, SIDE, ROUNDS = sys.argv[4], sys.argv[5], int(sys.argv[6])
    ADDRESS = "0x" + "ab" * 32

    async def in_child(client, inherited):
        outcomes = []
        for name, make in (("ordered", lambda: client.get_balance(ADDRESS)),
                           ("service", lambda: client.scoring_health()),
                           ("constructor", lambda: vorn_sdk.VornClient(URL))):
            began = time.monotonic()
            try:
                make().close()
                outcome = "no error"
            except RuntimeError as error:
                outcome = str(error)
            outcomes.append([name, outcome, time.monotonic() - began])
        # The inherited future's done-callback: cancel() schedules it, and the
        # loop runs it before this coroutine goes on (callbacks run in the
        # order they were scheduled). That turn of the loop polls the selector
        # the parent shares, without waiting; the parent meanwhile waits for
        # this child outside its loop, so no wake-up of its own is taken.
        inherited.cancel()
        await asyncio.sleep(0)
        del inherited
        print(json.dumps(outcomes), flush=True)
        os._exit(0)

    async def main():
        client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
        assert await client.get_balance(ADDRESS) == 1.5
        assert await client.scoring_health() is True
        for kind in ("ordered", "service"):
            for _ in range(ROUNDS):
                faults.vorn_hold_at_fork()
                call = client.get_balance(ADDRESS) if kind == "ordered" else client.scoring_health()
                inherited = asyncio.ensure_future(call)
                assert faults.vorn_wait_until_held(5000) == 1, "no thread took the lock"
                pid = os.fork()
                if pid == 0:
                    await in_child(client, inherited)
                held = faults.vorn_holders_at_last_fork()
                status = wait_for_child(pid, 10)
                if status is None:
                    print("HUNG", kind, flush=True)
                    return
                print("ROUND", kind, held, status, flush=True)
                # The parent's call goes on once the lock is let go.
                assert await asyncio.wait_for(inherited, 10) in (1.5, True)

    asyncio.run(main())
""")


@pytest.mark.skipif(sanitizers.under_thread_sanitizer(),
                    reason="ThreadSanitizer takes the module's mutex calls itself: the library sees none of them")
def test_a_child_forked_while_a_lock_is_held_refuses_every_call_at_once(fake_node, side_process):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    side_process.clear()
    rounds = 5
    done = preloaded.run_script(HELD_LOCK_SCRIPT, fake_node.url, side_process.url, rounds, timeout=100)
    assert done.returncode == 0, (done.stdout, done.stderr)
    lines = done.stdout.splitlines()
    assert not [line for line in lines if line.startswith("HUNG")], lines
    rounds_seen = [line.split() for line in lines if line.startswith("ROUND")]
    assert len(rounds_seen) == 2 * rounds, lines
    # Every fork found the lock held, and every child exited by itself.
    assert all(held == "1" and status == "0" for _, _, held, status in rounds_seen), (rounds_seen, done.stderr)
    children = [json.loads(line) for line in lines if line.startswith("[")]
    assert len(children) == 2 * rounds
    for outcomes in children:
        assert [name for name, _, _ in outcomes] == ["ordered", "service", "constructor"]
        for name, outcome, seconds in outcomes:
            assert outcome.startswith("vorn_sdk cannot make network calls in a process forked"), (name, outcome)
            assert seconds < 1.0, (name, seconds)


# A call made where no loop runs is refused by asyncio before anything of the
# module starts: no thread of the module runs after it, and a child forked
# then is no forked child to the module (its parent made no call where a
# loop runs).
NO_LOOP_SCRIPT = textwrap.dedent(r"""
    import asyncio, json, os, sys
    sys.path[:0] = [sys.argv[1], sys.argv[3]]
    import vorn_sdk
    from vorn_testkit.preloaded import wait_for_child

    URL = sys.argv[4]
    ADDRESS = "0x" + "ab" * 32

    def module_threads():
        names = []
        for task in os.listdir("/proc/self/task"):
            with open(f"/proc/self/task/{task}/comm") as comm:
                names.append(comm.read().strip())
        return sorted(name for name in names if name.startswith("vorn-"))

    def report(what, outcome):
        print(json.dumps([what, outcome]), flush=True)

    try:
        vorn_sdk.VornClient(URL)
        report("call", "no error")
    except RuntimeError as error:
        report("call", str(error))
    report("threads", module_threads())

    pid = os.fork()
    if pid == 0:
        async def child():
            client = await vorn_sdk.VornClient(URL)
            return await client.get_balance(ADDRESS)
        try:
            report("child", asyncio.run(child()))
        except RuntimeError as error:
            report("child", str(error))
        os._exit(0)
    report("child status", wait_for_child(pid, 30))
""")


def test_a_call_without_a_loop_starts_no_thread_and_a_child_forked_then_makes_calls(fake_node):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    done = preloaded.run_script(NO_LOOP_SCRIPT, fake_node.url, timeout=90)
    assert done.returncode == 0, (done.stdout, done.stderr)
    reported = dict(json.loads(line) for line in done.stdout.splitlines())
    assert reported["call"] == "no running event loop"
    assert reported["threads"] == []
    assert reported["child"] == 1.5
    assert reported["child status"] == 0
    assert len(fake_node.log("GetBalance")) == 1


# Reading an argument runs Python code that forks (an int-like's __index__),
# and the child goes on with the call: it is refused with the fork text, at
# once. With `held`, one of the parent's threads holds the client's queue (the
# full node's, or the scoring service's) at the fork, through the preloaded
# library: a child that reserved its turn there would wait for ever.
ARGUMENT_FORK_SCRIPT = textwrap.dedent(r"""
    import asyncio, ctypes, json, os, sys, time
    sys.path[:0] = [sys.argv[1], sys.argv[3]]
    faults = ctypes.CDLL(sys.argv[2])
    import vorn_sdk
    from vorn_testkit.preloaded import wait_for_child

    URL, SIDE, KIND, HELD = sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7] == "held"
    ADDRESS = "0x" + "ab" * 32
    OBJECT = "0x" + "cd" * 32
    PARENT = os.getpid()

    class ForksWhenRead:
        children = []

        def __index__(self):
            pid = os.fork()
            if pid != 0:
                self.children.append(pid)
            return 7

    def report(what, outcome):
        print(json.dumps([what, outcome]), flush=True)

    def call(client, number):
        if KIND == "ordered":
            return client.get_object_with_version(OBJECT, number)
        return client.score("d", [], [], data_checksum="c", data_size=1, seed=number)

    def holding_call(client):
        return client.get_balance(ADDRESS) if KIND == "ordered" else client.scoring_health()

    async def main():
        client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
        assert await holding_call(client) in (1.5, True)
        holding = None
        if HELD:
            faults.vorn_hold_at_fork()
            holding = asyncio.ensure_future(holding_call(client))
            assert faults.vorn_wait_until_held(5000) == 1, "no thread took the lock"
        began = time.monotonic()
        made = None
        try:
            made = call(client, ForksWhenRead())
            outcome = "no error"
        except RuntimeError as error:
            outcome = str(error)
        if os.getpid() != PARENT:
            report("child", [outcome, time.monotonic() - began])
            os._exit(0)
        report("child status", wait_for_child(ForksWhenRead.children[0], 10))
        # The parent's calls go on.
        for pending in (holding, made):
            if pending is not None:
                await asyncio.wait([pending], timeout=10)
                report("parent call done", pending.done())

    asyncio.run(main())
""")


@pytest.mark.parametrize("kind", ["ordered", "service"])
@pytest.mark.parametrize("held", [
    "free",
    pytest.param("held", marks=pytest.mark.skipif(
        sanitizers.under_thread_sanitizer(),
        reason="ThreadSanitizer takes the module's mutex calls itself: the library sees none of them")),
])
def test_a_child_forked_while_an_argument_is_read_is_refused_at_once(fake_node, side_process, kind, held):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    side_process.clear()
    done = preloaded.run_script(ARGUMENT_FORK_SCRIPT, fake_node.url, side_process.url, kind, held, timeout=90)
    assert done.returncode == 0, (done.stdout, done.stderr)
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    reported = dict(lines)
    assert reported["child status"] == 0, lines
    outcome, seconds = reported["child"]
    assert outcome.startswith("vorn_sdk cannot make network calls in a process forked"), outcome
    assert seconds < 1.0, seconds
    assert [done for what, done in lines if what == "parent call done"] == [True] * (2 if held == "held" else 1)
