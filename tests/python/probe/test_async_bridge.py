"""The road of an asynchronous call: the awaitable of the running loop, the
operation on the runtime, the completion on the caller's loop, errors and
panics through the awaitable, cancellation, several loops in several threads,
and an interpreter that exits while calls are in flight. Driven through the
test-only module vorn_sdk_probe, whose wait_then(kind, ms) is an operation that
waits on the runtime and then ends as `kind` says."""
import asyncio
import os
import subprocess
import sys
import textwrap
import threading
import time
import types

import pytest

vorn_sdk_probe = pytest.importorskip("vorn_sdk_probe")

pytestmark = pytest.mark.timeout(60)


def counts():
    started, cancelled, finished = vorn_sdk_probe.operation_counts()
    return types.SimpleNamespace(started=started, cancelled=cancelled, finished=finished)


def wait_until(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.005)
    return predicate()


@pytest.mark.parametrize("kind, expected", [
    ("none", None), ("float", 1.5), ("text", "téxt"), ("bytes", b"\x01\x02\x03"),
    ("record", types.SimpleNamespace(epoch=7)), ("made", (1, 2)),
])
def test_results_reach_the_awaiting_code(kind, expected):
    async def main():
        future = vorn_sdk_probe.wait_then(kind, 5)
        assert isinstance(future, asyncio.Future) and future.get_loop() is asyncio.get_running_loop()
        return await future

    result = asyncio.run(main())
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("kind, exc, message", [
    ("value_error", ValueError, "bad address"),
    ("runtime_error", RuntimeError, "gRPC error: unavailable"),
    ("made_fails", RuntimeError, "no client"),
])
def test_body_errors_come_through_the_awaitable(kind, exc, message):
    async def main():
        future = vorn_sdk_probe.wait_then(kind, 1)  # the call itself does not raise
        with pytest.raises(exc) as err:
            await future
        return err.value

    error = asyncio.run(main())
    assert type(error) is exc and str(error) == message


def test_a_fault_inside_an_operation_is_a_task_panic():
    async def main():
        with pytest.raises(Exception) as err:
            await vorn_sdk_probe.wait_then("fault", 1)
        return err.value

    error = asyncio.run(main())
    assert type(error).__name__ == "TaskPanic" and type(error).__module__ == "vorn_sdk"
    assert isinstance(error, Exception) and "boom: fault" in str(error)


def test_without_a_running_loop_nothing_starts():
    before = counts().started
    with pytest.raises(RuntimeError) as err:
        vorn_sdk_probe.wait_then("none", 0)
    assert "no running event loop" in str(err.value)
    time.sleep(0.05)
    assert counts().started == before


def test_cancelling_the_awaiting_task_cancels_the_operation():
    before = counts()

    async def main():
        task = asyncio.ensure_future(vorn_sdk_probe.wait_then("float", 30_000))
        await asyncio.sleep(0.05)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task

    asyncio.run(main())
    assert wait_until(lambda: counts().cancelled == before.cancelled + 1)
    assert counts().finished == before.finished


def test_cancelling_the_future_itself_skips_the_result():
    async def main():
        future = vorn_sdk_probe.wait_then("float", 30_000)
        await asyncio.sleep(0.01)
        assert future.cancel()
        await asyncio.sleep(0.05)
        assert future.cancelled()
        # The next call still completes.
        return await vorn_sdk_probe.wait_then("float", 1)

    assert asyncio.run(main()) == 1.5


def test_a_result_arriving_after_cancellation_is_dropped():
    async def main():
        future = vorn_sdk_probe.wait_then("float", 0)
        future.cancel()  # before the operation's completion reaches the loop
        await asyncio.sleep(0.1)
        return future

    future = asyncio.run(main())
    assert future.cancelled()


def test_many_calls_at_once_all_complete():
    async def main():
        return await asyncio.gather(*(vorn_sdk_probe.wait_then(kind, i % 7) for i, kind in
                                      enumerate(["float", "record", "bytes"] * 100)))

    results = asyncio.run(main())
    assert results == [1.5, types.SimpleNamespace(epoch=7), b"\x01\x02\x03"] * 100


def test_several_loops_in_several_threads():
    outcomes = []

    def run():
        async def main():
            return await asyncio.gather(*(vorn_sdk_probe.wait_then("float", 2) for _ in range(50)))
        outcomes.append(asyncio.run(main()))

    threads = [threading.Thread(target=run) for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert len(outcomes) == 6 and all(r == [1.5] * 50 for r in outcomes)


def test_completions_for_a_closed_loop_do_not_hold_back_the_others():
    # Calls abandoned by a loop that closed end among the calls of a live loop:
    # the failed completions are reported, the live loop's still arrive. The
    # abandoned calls end well after their loop has closed (asyncio does not
    # guard call_soon_threadsafe against a close running at the same time).
    script = textwrap.dedent("""
        import asyncio, threading
        import vorn_sdk_probe

        def abandon():
            async def main():
                return [vorn_sdk_probe.wait_then("record", 30 + i % 30) for i in range(200)]
            asyncio.run(main())

        async def main():
            thread = threading.Thread(target=abandon)
            thread.start()
            thread.join()
            calls = (vorn_sdk_probe.wait_then(kind, 25 + i % 30) for i, kind in enumerate(["float", "bytes"] * 100))
            results = await asyncio.wait_for(asyncio.gather(*calls), 20)
            await asyncio.sleep(0.2)  # the abandoned calls have ended too
            return results

        assert asyncio.run(main()) == [1.5, b"\\x01\\x02\\x03"] * 100
        print("delivered")
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, timeout=30)
    assert done.returncode == 0 and done.stdout == b"delivered\n", done.stderr.decode()[-2000:]
    assert b"Event loop is closed" in done.stderr


def test_the_result_is_set_in_the_callers_context():
    import contextvars

    marker = contextvars.ContextVar("marker", default="unset")

    async def main():
        marker.set("caller")
        seen = []
        future = vorn_sdk_probe.wait_then("none", 1)
        future.add_done_callback(lambda f: seen.append(marker.get()), context=contextvars.copy_context())
        await future
        return seen

    assert asyncio.run(main()) == ["caller"]


@pytest.mark.parametrize("kind, expected", [("record", types.SimpleNamespace(epoch=7)), ("bytes", b"\x01\x02\x03")])
def test_on_uvloop(kind, expected):
    uvloop = pytest.importorskip("uvloop")
    before = counts()

    async def main():
        results = await asyncio.gather(*(vorn_sdk_probe.wait_then(kind, 1) for _ in range(20)))
        with pytest.raises(ValueError):
            await vorn_sdk_probe.wait_then("value_error", 1)
        task = asyncio.ensure_future(vorn_sdk_probe.wait_then("none", 30_000))
        await asyncio.sleep(0.05)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        return results

    loop = uvloop.new_event_loop()
    try:
        assert loop.run_until_complete(main()) == [expected] * 20
    finally:
        loop.close()
    assert wait_until(lambda: counts().cancelled >= before.cancelled + 1)


EXIT_SCRIPTS = {
    # The loop closes with calls still running; their completions meet a
    # closed loop, then the interpreter exits. Half end at once, half well
    # after the close: asyncio does not guard call_soon_threadsafe against a
    # close running at the same time.
    "closed_loop": """
        async def main():
            futures = [vorn_sdk_probe.wait_then("record", i % 5 if i % 2 else 40 + i % 50) for i in range(200)]
            await asyncio.sleep(0.01)
        asyncio.run(main())
    """,
    # A loop in another thread keeps completing calls while the main thread exits.
    "busy_thread": """
        def spin():
            async def forever():
                while True:
                    await asyncio.gather(*(vorn_sdk_probe.wait_then("record", 0) for _ in range(20)))
            asyncio.run(forever())
        threading.Thread(target=spin, daemon=True).start()
        time.sleep(0.2)
    """,
}


@pytest.mark.parametrize("name", sorted(EXIT_SCRIPTS))
def test_exiting_with_calls_in_flight_is_clean(name):
    script = "import asyncio, threading, time\nimport vorn_sdk_probe\n" + textwrap.dedent(EXIT_SCRIPTS[name])
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, timeout=30)
        assert done.returncode == 0, done.stderr.decode()[-2000:]
        assert b"Fatal" not in done.stderr


def test_import_starts_nothing():
    script = textwrap.dedent("""
        import os, sys
        threads = len(os.listdir("/proc/self/task"))
        import vorn_sdk_probe
        assert "asyncio" not in sys.modules, "asyncio imported"
        assert len(os.listdir("/proc/self/task")) == threads, "threads started"
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, timeout=30)
    assert done.returncode == 0, done.stderr.decode()


def test_loop_future_and_context_references_are_released():
    async def main():
        loop = asyncio.get_running_loop()
        await vorn_sdk_probe.wait_then("none", 0)
        await asyncio.sleep(0.01)
        before = sys.getrefcount(loop)
        await asyncio.gather(*(vorn_sdk_probe.wait_then("record", 0) for _ in range(300)))
        cancelled = [vorn_sdk_probe.wait_then("none", 30_000) for _ in range(30)]
        for future in cancelled:
            future.cancel()
        del cancelled, future
        deadline = time.monotonic() + 10
        while sys.getrefcount(loop) != before and time.monotonic() < deadline:
            await asyncio.sleep(0.01)
        return before, sys.getrefcount(loop)

    before, after = asyncio.run(main())
    assert after == before
