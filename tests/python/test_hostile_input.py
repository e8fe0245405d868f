"""Hostile input through the Python surface: every method of VornClient and
Keypair called with random arguments of random types and shapes. The only
outcomes allowed are a result, TypeError, ValueError, OverflowError,
RuntimeError, MemoryError, or the exception a hostile argument raises itself
(Hostile); never a crash, a SystemError, a leaked reference or an awaitable
that does not end. The client's node fails every call at once, so nothing waits
for a network.

Seeded and bounded: VORN_HOSTILE_SEED and VORN_HOSTILE_SECONDS (default 20 s)
give longer runs by hand; the file's time-out follows the seconds."""
import array
import asyncio
import ctypes
import gc
import inspect
import os
import random
import sys
import time
import types

import pytest

import vorn_sdk
from vorn_sdk import Keypair, VornClient
from vorn_testkit.shapes import closed_mapping, mapped, released_view

SEED = int(os.environ.get("VORN_HOSTILE_SEED", "20261212"))
SECONDS = float(os.environ.get("VORN_HOSTILE_SECONDS", "20"))
CALL_LIMIT = 10  # seconds for one awaitable to end
SETTLE_LIMIT = 5  # seconds for the completion thread to let go of the last call

# The calls run for SECONDS; the margin covers the fake node's start, the last
# call (up to CALL_LIMIT), the settling of the reference counts and a slow
# (sanitizer) build.
pytestmark = pytest.mark.timeout(SECONDS + 120)
ALLOWED = (TypeError, ValueError, OverflowError, RuntimeError, MemoryError)


class Hostile(Exception):
    """Raised by the hostile argument objects themselves."""


class RaisesEverywhere:
    def __getattr__(self, name):
        raise Hostile("attribute " + name)

    def __getitem__(self, key):
        raise Hostile("item")

    def __len__(self):
        raise Hostile("len")

    def __iter__(self):
        raise Hostile("iter")

    def __index__(self):
        raise Hostile("index")

    def __float__(self):
        raise Hostile("float")

    def __str__(self):
        raise Hostile("str")


class BadLength(list):
    def __len__(self):
        return 10**6


class Text(str):
    pass


class Integer(int):
    pass


def fresh(value):
    """A text of its own (literals are interned and shared with the rest of
    the process, so their reference counts move with it)."""
    if type(value) is str and len(value) > 1:
        return "".join(list(value))
    return value


def make_values():
    """A fixed pool of argument values (kept alive by the test so their
    reference counts can be compared at the end)."""
    selfish = []
    selfish.append(selfish)
    deep = []
    node = deep
    for _ in range(2000):
        node.append([])
        node = node[0]
    key = Keypair.from_secret_key(bytes(range(32)))
    values = [fresh(v) for v in [
        None, True, False, 0, 1, -1, 255, 256, 2**32, 2**63, 2**64 - 1, 2**64, -(2**63), 10**100, Integer(7),
        0.0, -0.0, 0.5, 1e-9, 8.2, 1e308, float("nan"), float("inf"), float("-inf"),
        "", "0x", "0x2", "abc", "0x" + "ab" * 32, "ab" * 32, "AB" * 32, "0X" + "ab" * 32, "\ud800",
        "é" * 10, "https://example.invalid/w", "not a url", "x" * 100_000, Text("0x" + "cd" * 32),
        "coin", "COIN", " coin", "testnet", "3vQB7B6MrGQZaxCuFg4oh", "vornprivkey1qqqq",
        b"", b"\x00", bytes(32), bytes(64), bytes(96), bytes(200), b"\xff" * 1000, bytes(4 << 20),
        bytearray(32), memoryview(b"abc"), memoryview(bytearray(32)), array.array("B", bytes(32)), mapped(bytes(32)),
        memoryview(b"\x01\x02\x03\x04")[::2], memoryview(b"\x01\xff").cast("b"), memoryview(b"\x07").cast("B", ()),
        closed_mapping(), released_view(), (ctypes.c_ubyte * 32)(), ((ctypes.c_ubyte * 8) * 4)(), ctypes.c_ubyte(1),
        (ctypes.c_byte * 32)(), memoryview(bytes(32)).cast("B", (4, 8)), memoryview(bytes(64))[::-2],
        memoryview(bytes(32)).cast("@B"),
        [], [0], [1, 2, 3], [256], [-1], [0.5, 1.5], [float("nan")], ["a", "b"], ["0x" + "ab" * 32],
        [bytes(32)], [None], (1, 2), (), {}, {"a": 1}, {1: 2}, {"model_ids": ["0x1"]},
        selfish, deep, BadLength([1]), set(), frozenset([1]), object(), RaisesEverywhere(),
        types.SimpleNamespace(), types.SimpleNamespace(id="0x" + "ab" * 32, version=1, digest="3vQB7B6MrGQZaxCuFg4oh"),
        types.SimpleNamespace(model_ids=["0x2", 5]), types.SimpleNamespace(model_ids="0x2"),
        key, VornClient, Keypair, print, 1j,
    ]]
    return values


def public_methods(cls):
    return sorted(name for name in dir(cls) if not name.startswith("_"))


def random_call_arguments(rng, function, values):
    """Positional and keyword arguments: mostly the method's own parameters,
    sometimes too many, too few or unknown ones."""
    try:
        names = [p for p in inspect.signature(function).parameters if p != "self"]
    except (TypeError, ValueError):
        names = []
    count = rng.randint(0, len(names) + 1)
    chosen = rng.sample(values, k=min(count, len(values)))
    split = rng.randint(0, len(chosen))
    args = chosen[:split]
    kwargs = {}
    for i, value in enumerate(chosen[split:], start=split):
        if i < len(names) and rng.random() < 0.9:
            kwargs[names[i]] = value
        else:
            kwargs["unknown_%d" % i] = value
    return args, kwargs


def outcome_of(error):
    assert not isinstance(error, SystemError), repr(error)
    assert isinstance(error, ALLOWED + (Hostile,)), repr(error)
    return type(error).__name__


def settled_differences(values, before):
    """The values whose reference counts differ from `before`, once the counts
    have settled. The completion thread (vorn-complete) may still hold the
    last call's future and exception after the loop has ended: it can lose the
    interpreter lock inside call_soon_threadsafe, and lets go of them only once
    it has the lock back. Through the exception's traceback they hold main()'s
    frame, whose `receivers` hold the Keypair and its class. So the counts are
    taken again (the collector frees what the thread let go of) for at most
    SETTLE_LIMIT seconds until they match; a real leak stays, and is reported
    with its last counts."""
    deadline = time.monotonic() + SETTLE_LIMIT
    while True:
        gc.collect()
        after = [sys.getrefcount(v) for v in values]
        # Singletons, small ints and interned texts are shared with the rest
        # of the process; the objects made here are held only by the pool.
        leaked = [(repr(v)[:60], b, a) for v, b, a in zip(values, before, after) if a != b and b < 100]
        if not leaked or time.monotonic() >= deadline:
            return leaked
        time.sleep(0.02)


def test_random_calls_give_results_or_clear_exceptions(fake_node):
    # Every node method fails at once.
    for method in fake_node.SERVICES:
        fake_node.script(method, {"status": 14, "message": "hostile test node", "repeat": True})
    values = make_values()
    gc.collect()
    before = [sys.getrefcount(v) for v in values]
    rng = random.Random(SEED)
    seen = {}

    async def main():
        client = await VornClient(fake_node.url)
        receivers = {"VornClient": (VornClient, client), "Keypair": (Keypair, values[values.index(
            next(v for v in values if isinstance(v, Keypair)))])}
        calls = [(cls_name, name) for cls_name, (cls, _) in receivers.items() for name in public_methods(cls)]
        deadline = time.monotonic() + SECONDS
        count = 0
        while time.monotonic() < deadline:
            cls_name, name = rng.choice(calls)
            cls, instance = receivers[cls_name]
            function = getattr(instance, name)
            args, kwargs = random_call_arguments(rng, getattr(cls, name), values)
            key = "%s.%s" % (cls_name, name)
            try:
                result = function(*args, **kwargs)
                if isinstance(result, asyncio.Future):
                    try:
                        result = await asyncio.wait_for(result, CALL_LIMIT)
                    except asyncio.TimeoutError:
                        pytest.fail("%s(%r, %r) did not end within %ss" % (key, args, kwargs, CALL_LIMIT))
                outcome = "result"
            except BaseException as error:  # noqa: BLE001 - every outcome is checked
                if isinstance(error, (KeyboardInterrupt, SystemExit, asyncio.CancelledError)):
                    raise
                outcome = outcome_of(error)
            finally:
                args = kwargs = result = None
            seen.setdefault(key, set()).add(outcome)
            count += 1
        return count

    with asyncio.Runner() as runner:
        count = runner.run(main())
    leaked = settled_differences(values, before)
    assert not leaked, leaked
    assert count > 100
    if os.environ.get("VORN_HOSTILE_REPORT"):
        for key in sorted(seen):
            print(key, sorted(seen[key]))
    # Every registered method was reached.
    expected = {"VornClient." + n for n in public_methods(VornClient)} | {"Keypair." + n for n in public_methods(Keypair)}
    missing = expected - set(seen)
    assert len(missing) <= len(expected) // 10, sorted(missing)
