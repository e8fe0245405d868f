"""The heartbeat of the event-loop tests: a coroutine on the loop under test
that sleeps TICK at a time and keeps the largest gap between two of its
wake-ups, beside calls timed up to the return of their awaitables. Both are
corrected for freezes of the machine's processors (vorn_testkit/sentinels.py):
a shared virtual machine's host stops a processor for 50 to 200 ms now and
then, which no test can tell from a stall by its clock alone. A measurement is
made up to ATTEMPTS times until one stays within the bounds: on a loaded
machine a thread is now and then kept waiting for a processor for a few tens
of milliseconds (which the correction leaves in, as it would a processor taken
by the module's own threads; the failure message says how much of the gap it
was), but never in every attempt, while work that a call does on the loop's
thread shows in each. The collector is paused while the
heartbeat runs (unless told otherwise, as the benchmark of the collector's
share is), so that a full collection of the test process's objects never
counts as the loop's lag."""
import asyncio
import collections
import contextlib
import gc
import os
import socket
import threading
import time

import pytest

import vorn_sdk
from vorn_testkit import sanitizers, sentinels
from vorn_testkit.client import ADDRESS

# Generous bounds: a call does little more than read its arguments at the
# call, and the heartbeat wakes every millisecond.
CALL_BOUND = 0.005
LAG_BOUND = 0.020
TICK = 0.001
# Gaps longer than this are kept, with their processors, for the correction.
GAP_FLOOR = 0.002
ATTEMPTS = 3


class Heartbeat:
    """Used as `async with Heartbeat() as beat:` on the loop under test: a task
    that wakes every TICK and keeps the largest gap between two wake-ups
    (`lag`); beat.call(...) times the synchronous part of a call.

    Each gap and each call also notes its thread at its start and at its end
    (ThreadNotes: the processor, the thread's own processor time, its run
    delay, its migrations); once the heartbeat has stopped, what the freezes
    the sentinels saw took from the thread (sentinels.charged) is taken off:
    `corrected_lag` and `corrected_calls` are what the bounds apply to, and
    figures() gives both with the freezes seen. Where the sentinels cannot
    run, the corrected figures are the raw ones, and figures() says why. A
    stall of the loop's own thread is not covered: a freeze is taken off only
    for time the thread was runnable and could not run (waiting on a frozen
    processor, or stopped with its process), never for time it ran,
    slept or was blocked, whatever held its processor meanwhile. A freeze of
    every processor at once counts as one of the thread's only where the
    process is recorded stopped whole meanwhile (sentinels.recorded_stops)."""

    def __init__(self, call_bound=CALL_BOUND, lag_bound=LAG_BOUND, pause_collector=True, correct=True):
        self.call_bound = call_bound
        self.pause_collector = pause_collector
        self.lag_bound = lag_bound
        self.lag = 0.0
        self.corrected_lag = 0.0
        self.calls = []
        self.corrected_calls = []
        self.corrected_gaps = []
        self.freezes = []
        self._correct = correct
        self._sentinels = None
        self._gaps = []  # a Spanned of each gap over GAP_FLOOR
        self._timed_calls = []  # a Spanned of each call
        self._waited = None  # of the largest corrected gap: the time its thread was runnable, not running
        self._running = True
        self._task = None
        self._collector_was_on = False

    async def __aenter__(self):
        if self._correct:
            self._sentinels = sentinels.shared()
        if self.pause_collector:
            gc.collect()
            self._collector_was_on = gc.isenabled()
            gc.disable()
        started = asyncio.Event()
        self._task = asyncio.create_task(self._beat(started))
        await started.wait()
        return self

    async def __aexit__(self, *exc_info):
        self._running = False
        try:
            await self._task
        finally:
            if self._collector_was_on:
                gc.enable()
        self._apply_correction()

    async def _beat(self, started):
        with ThreadNotes() as notes:
            last = notes()
            started.set()
            while self._running:
                await asyncio.sleep(TICK)
                now = notes()
                if now.at - last.at > GAP_FLOOR:
                    self._gaps.append(spanned(last, now))
                self.lag = max(self.lag, now.at - last.at)
                last = now

    def call(self, method, *args, **kwargs):
        """method(*args, **kwargs), timed until it returns its awaitable."""
        with ThreadNotes() as notes:
            first = notes()
            awaitable = method(*args, **kwargs)
            last = notes()
        self._timed_calls.append(spanned(first, last))
        self.calls.append(last.at - first.at)
        return awaitable

    def _apply_correction(self):
        """The corrected figures, from the freezes of the processors each gap and call ran on."""
        spans = self._gaps + self._timed_calls
        every = ()
        if self._sentinels is not None and self._sentinels.usable and spans:
            every = self._sentinels.cpus
            freezes = self._sentinels.freezes(set(every), max(span.end for span in spans))
        else:
            freezes = []
        # Those shown: of the processors the spans began or ended on.
        self.freezes = [(cpu, low, high) for cpu, low, high in freezes
                        if any(cpu in (span.first_cpu, span.last_cpu) and low < span.end and high > span.start
                               for span in spans)]
        # (raw, corrected, run delay) of each gap over GAP_FLOOR
        stopped = sentinels.recorded_stops()
        self.corrected_gaps = [(gap.end - gap.start, charged(gap, freezes, every, stopped), gap.waited)
                               for gap in self._gaps]
        self.corrected_lag, self._waited = max([gap[1:] for gap in self.corrected_gaps]
                                               + [(min(self.lag, GAP_FLOOR), None)], key=lambda gap: gap[0])
        self.corrected_calls = [charged(call, freezes, every, stopped) for call in self._timed_calls]
        test = os.environ.get("PYTEST_CURRENT_TEST", "").split(" ")[0].rpartition("::")[2]
        over = not (self.corrected_lag < self.lag_bound
                    and max(self.corrected_calls, default=0.0) <= self.call_bound)
        MEASURED.append((test, self.lag, self.corrected_lag, self.freezes, self._waited,
                         over and "slowest call %.1f ms" % (1e3 * max(self.corrected_calls, default=0.0))))

    def figures(self):
        text = "%d calls, the slowest returned its awaitable in %.1f ms (%.1f ms raw); largest heartbeat gap " \
            "%.1f ms (%.1f ms raw%s)" % (
                len(self.calls), 1e3 * max(self.corrected_calls, default=0.0), 1e3 * max(self.calls, default=0.0),
                1e3 * self.corrected_lag, 1e3 * self.lag,
                "" if self._waited is None else "; the loop's thread waited for a processor %.1f ms of it, "
                "runnable" % (1e3 * self._waited))
        if not self._correct:
            return text + "; not corrected for freezes"
        if self._sentinels is None or not self._sentinels.usable:
            return text + "; not corrected for freezes: %s" % (self._sentinels.why if self._sentinels else "none")
        return text + "; freezes of the loop's processors meanwhile: %s" % (describe_freezes(self.freezes) or "none")

    def within_bounds(self):
        """The slowest call returned within its bound, the loop never stalled for the lag bound (both corrected)."""
        assert self.calls, "no call was timed"
        return max(self.corrected_calls) <= self.call_bound and self.corrected_lag < self.lag_bound


class _ThreadFile:
    """A file of /proc/thread-self, open while used as a context manager by
    the thread it describes; `_read()` gives its text, None where the kernel
    has no such file."""
    PATH = None
    SIZE = 128

    def __enter__(self):
        try:
            self._fd = os.open(self.PATH, os.O_RDONLY)
        except OSError:
            self._fd = None
        return self

    def __exit__(self, *exc_info):
        if self._fd is not None:
            os.close(self._fd)

    def _read(self):
        return None if self._fd is None else os.pread(self._fd, self.SIZE, 0)


class Migrations(_ThreadFile):
    """Called, how many times the calling thread has been moved from one
    processor to another (se.nr_migrations of /proc/thread-self/sched); None
    where the kernel does not say."""
    PATH = "/proc/thread-self/sched"
    SIZE = 16384

    def __call__(self):
        text = self._read()
        at = -1 if text is None else text.find(b"se.nr_migrations")
        if at < 0:
            return None
        return int(text[at:text.index(b"\n", at)].rpartition(b":")[2])


class RunDelay(_ThreadFile):
    """Called, the time the calling thread has spent runnable but waiting for a
    processor (the second figure of /proc/thread-self/schedstat), in seconds;
    None where the kernel does not say."""
    PATH = "/proc/thread-self/schedstat"

    def __call__(self):
        text = self._read()
        return None if text is None else int(text.split()[1]) / 1e9


# What a span's start or end notes of the thread timed: the time
# (time.monotonic), its processor, its own processor time (time.thread_time),
# its run delay (RunDelay) and its count of migrations (Migrations), the last
# two None where the kernel does not say.
Note = collections.namedtuple("Note", "at cpu ran waited moves")
# A span of a thread between two Notes: its start and end, the processors it
# ran on at each, and over it the thread's processor time, its run delay and
# how many times it was moved (None where unknown).
Spanned = collections.namedtuple("Spanned", "start end first_cpu last_cpu ran waited moves")


class ThreadNotes:
    """Used as a context manager by the thread it notes (its /proc/thread-self
    files open meanwhile): called, a Note of that thread, now."""

    def __enter__(self):
        self._run_delay = RunDelay().__enter__()
        self._migrations = Migrations().__enter__()
        return self

    def __exit__(self, *exc_info):
        self._migrations.__exit__(*exc_info)
        self._run_delay.__exit__(*exc_info)

    def __call__(self):
        return Note(time.monotonic(), sentinels.current_cpu(), time.thread_time(), self._run_delay(),
                    self._migrations())


def note():
    """A Note of the calling thread, now."""
    with ThreadNotes() as notes:
        return notes()


def _grown(before, after):
    return None if before is None or after is None else after - before


def spanned(first, last):
    """The Spanned between two Notes of one thread."""
    return Spanned(first.at, last.at, first.cpu, last.cpu, last.ran - first.ran, _grown(first.waited, last.waited),
                   _grown(first.moves, last.moves))


def charged(span, freezes, every, stopped):
    """What is left of a Spanned, less what the `freezes` of the processors
    `every` and the `stopped` spans of the process took from its thread
    (sentinels.charged)."""
    return sentinels.charged(span.start, span.end, span.first_cpu, span.last_cpu, freezes, span.ran, span.waited,
                             span.moves, every, stopped)


# Of each heartbeat of the process, for the session's summary
# (tests/python/conftest.py): its test, raw lag, corrected lag, the freezes
# taken off, how long the largest corrected gap's thread waited for a
# processor, and its slowest call where over its bounds (else False).
MEASURED = []


def session_summary():
    """Lines on the process's heartbeats and the freezes its sentinels saw:
    each measurement corrected for freezes or over its bounds (an attempt
    that failed, passed by another or not)."""
    lines = ["heartbeat: %d measurements, %d of them corrected for freezes, %d over their bounds" % (
        len(MEASURED), sum(1 for entry in MEASURED if entry[1] - entry[2] >= GAP_FLOOR),
        sum(1 for entry in MEASURED if entry[5]))]
    for test, raw, corrected, freezes, waited, over in MEASURED:
        if raw - corrected >= GAP_FLOOR or over:
            lines.append("  %s%s: largest gap %.1f ms raw, %.1f ms corrected%s; freezes %s" % (
                test, " (over its bounds; %s)" % over if over else "", 1e3 * raw, 1e3 * corrected,
                "" if waited is None else ", %.1f ms of it waiting for a processor" % (1e3 * waited),
                describe_freezes(freezes) or "none"))
    watch = sentinels.started()
    if watch is None or not watch.usable:
        lines.append("  not corrected: %s" % (watch.why if watch else "no sentinels"))
    else:
        count, longest = watch.seen()
        lines.append("  the sentinels saw %d freezes over %.0f ms on %d processors, the longest %.1f ms" % (
            count, 1e3 * sentinels.FREEZE_FLOOR, len(watch.cpus), 1e3 * longest))
    return "\n".join(lines)


def describe_freezes(freezes, shown=5):
    """'cpu 3: 84.2 ms, ...' for the `shown` longest (cpu, start, end) freezes, longest first."""
    longest = sorted(freezes, key=lambda freeze: freeze[1] - freeze[2])
    text = ", ".join("cpu %d: %.1f ms" % (cpu, 1e3 * (high - low)) for cpu, low, high in longest[:shown])
    return text + (" and %d shorter" % (len(longest) - shown) if len(longest) > shown else "")


class Span:
    """A wall-clock span timed by a test on its own thread (`Span()` at its
    start, stop() at its end, both on that thread), such as a call awaited
    from the loop: its `raw` length and its `corrected` one, less what
    freezes took from the timing thread (noted at the start and at the end
    as the heartbeat's gaps are). The work timed may run on other threads
    too; a freeze of their processors alone is left in (the tests that time
    such spans make more than one attempt)."""

    def __init__(self):
        self._sentinels = sentinels.shared()
        self._thread = threading.get_ident()
        self._first = note()
        self.start = self._first.at
        self.end = None
        self._corrected = None

    def stop(self):
        last = note()
        self.end = last.at
        assert threading.get_ident() == self._thread, "a Span is stopped on the thread that started it"
        self._span = spanned(self._first, last)
        return self

    @property
    def raw(self):
        return self.end - self.start

    @property
    def corrected(self):
        if self._corrected is None:
            every = self._sentinels.cpus if self._sentinels.usable else ()
            freezes = self._sentinels.freezes(set(every), self.end)
            self.freezes = [(cpu, low, high) for cpu, low, high in freezes
                            if cpu in (self._span.first_cpu, self._span.last_cpu)
                            and low < self.end and high > self.start]
            self._corrected = charged(self._span, freezes, every, sentinels.recorded_stops())
        return self._corrected

    def __str__(self):
        if self.corrected == self.raw:
            return "%.1f ms" % (1e3 * self.raw)
        return "%.1f ms (%.1f ms raw; freezes %s)" % (1e3 * self.corrected, 1e3 * self.raw,
                                                      describe_freezes(self.freezes))


def within_attempts(measure, met, describe, failure, timed=None):
    """Runs measure() until met(its result), at most ATTEMPTS times, else fails
    with `failure` and describe() of each attempt's result. Where `timed` is
    false, measure() runs once, for the outcomes it checks only; by default it
    is false under any sanitizer: such bounds (a hash's time, a worker's
    turn) time the module's instrumented work, so they would measure the
    sanitizer's own cost."""
    if timed is None:
        timed = sanitizers.preloaded() is None
    if not timed:
        measure()
        return
    seen = []
    for _ in range(ATTEMPTS):
        result = measure()
        if met(result):
            return
        seen.append(describe(result))
    pytest.fail("%s in each of %d attempts:\n  %s" % (failure, ATTEMPTS, "\n  ".join(seen)), pytrace=False)


def assert_the_loop_stays_free(measure, timed=None):
    """measure() runs the calls under a Heartbeat (checking their outcomes) and
    returns it; passes once an attempt stays within the bounds.

    What is timed under a sanitizer: by default (`timed` None), everything
    but under ThreadSanitizer. ThreadSanitizer checks every memory access of
    the module's code, which then takes several times as long (a call given
    16 MiB returns in 49 to 68 ms): only the outcomes count there.
    AddressSanitizer slows the module's code two to three times, but by design
    little of it runs on the loop's thread, and corrected for freezes its
    figures stay within the bounds (largest gaps of 2 to 15 ms, calls up to
    6 ms), so the bounds are checked there too. Its allocator is the
    exception: it poisons the shadow of each block it hands out, with the
    interpreter lock held for an object's allocation, so a test whose result
    is one huge object (a 256 MiB download: gaps of 23 to 56 ms under it, 0.03
    ms for the allocation in the plain build) passes timed=False under it."""
    if timed is None:
        timed = not sanitizers.under_thread_sanitizer()
    within_attempts(measure, lambda beat: beat.within_bounds(), lambda beat: beat.figures(),
                    "the loop's thread paid for the calls' work", timed=timed)


async def failure(awaitable, kind=Exception):
    """The exception the awaitable ends with: it must end with one, of `kind`
    (an exception of another kind is passed on)."""
    try:
        result = await awaitable
    except kind as error:  # noqa: BLE001 - returned to the caller
        return error
    raise AssertionError("the call succeeded: %r" % (result,))


@contextlib.contextmanager
def refusing_port():
    """A port that refuses connections on 127.0.0.1 (and on ::1 where that port
    is free too): bound for the test's whole length, never listening."""
    with contextlib.ExitStack() as held:
        v4 = held.enter_context(socket.socket(socket.AF_INET, socket.SOCK_STREAM))
        v4.bind(("127.0.0.1", 0))
        port = v4.getsockname()[1]
        try:
            v6 = held.enter_context(socket.socket(socket.AF_INET6, socket.SOCK_STREAM))
            v6.bind(("::1", port))
        except OSError:
            pass  # no IPv6 loopback, or that port is taken there: localhost then resolves to 127.0.0.1 alone
        yield port


async def warmed_client(url, **kwargs):
    """A client of `url` (and `kwargs`) that has made one call (which may
    fail): the runtime and the channel library have started before any
    heartbeat."""
    client = await vorn_sdk.VornClient(url, **kwargs)
    with contextlib.suppress(RuntimeError):
        await client.get_balance(ADDRESS)
    return client
