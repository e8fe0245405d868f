"""The heartbeat of the event-loop tests (vorn_testkit/heartbeat.py) measures
the loop, not the machine: a stall made on the loop's thread is measured
whole, and a freeze of the process's processors is taken off. No call of the
module is made: the loop is asyncio's own.

A freeze is made from outside: the test process (a subprocess here, so that
pytest itself is never stopped) and its sentinels are stopped with SIGSTOP
and continued with SIGCONT FREEZE later, by a helper process, which records
each stop before it continues the process (sentinels.recorded_stops). The
sentinels are stopped first and continued last, as a frozen processor stops
and restarts every thread on it at once."""
import asyncio
import contextlib
import fcntl
import json
import os
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

from vorn_testkit import paths, sanitizers, sentinels
from vorn_testkit.client import run
from vorn_testkit.heartbeat import Heartbeat, within_attempts

pytestmark = pytest.mark.timeout(120)

# How close a stall's measured length comes to the stall.
MEASURED_WITHIN = 0.003
FREEZE = 0.100
# Left of a FREEZE once corrected: the heartbeat's tick, and the few
# microseconds between the signals to the processes.
FREEZE_LEFT_BOUND = 0.005
# The synchronous call frozen meanwhile: so much work of its thread.
FROZEN_CALL = 0.300
PHASE = 0.6
# The frozen process's nice value (where it may take it): other processes on a
# loaded machine keep its loop's thread waiting for a processor little once
# it is continued.
FROZEN_NICE = -20
SUBPROCESS_LIMIT = 60


def sleep(seconds):
    time.sleep(seconds)


def work(seconds):
    """`seconds` of the thread's own processor time: none while it waits for a processor."""
    end = time.thread_time() + seconds
    while time.thread_time() < end:
        pass


@pytest.mark.parametrize("stall", [0.015, 0.040], ids=["15ms", "40ms"])
@pytest.mark.parametrize("how", [sleep, work], ids=["sleep", "work"])
def test_a_stall_on_the_loops_thread_is_measured_whole(stall, how):
    """A callback that stalls the loop's thread for `stall`, asleep or working
    (so much of its own processor time, as the module's own stalls cost
    it), shows as a corrected gap of the stall, within MEASURED_WITHIN, and
    of the time the thread waited for a processor meanwhile, which it may
    have on a loaded machine; a call that stalls as long is timed so too.
    Work is timed by its processor time: a freeze of its processor
    lengthens it on the clock, and is taken off."""
    async def main():
        loop = asyncio.get_running_loop()
        # The heartbeat's own bounds are not the test's: set above the stalls.
        async with Heartbeat(call_bound=1.0, lag_bound=1.0) as beat:
            await asyncio.sleep(0.05)
            loop.call_soon(how, stall)
            await asyncio.sleep(0.1)
            beat.call(how, stall)
            await asyncio.sleep(0.05)
        return beat

    def measured(corrected, waited):
        return stall - MEASURED_WITHIN <= corrected <= stall + (waited or 0.0) + MEASURED_WITHIN

    def met(beat):
        _, gap, gap_waited = max(beat.corrected_gaps, key=lambda gap: gap[1], default=(0.0, 0.0, None))
        return measured(gap, gap_waited) and measured(beat.corrected_calls[0], beat._timed_calls[0].waited)

    within_attempts(lambda: run(main), met, lambda beat: beat.figures(),
                    "a stall of %.0f ms was not measured within %.0f ms" % (1e3 * stall, 1e3 * MEASURED_WITHIN),
                    timed=True)


FROZEN = r"""
import asyncio, json, os, sys, time
from vorn_testkit.heartbeat import Heartbeat

def work(seconds):
    # seconds of the thread's own processor time: a stopped process does none
    end = time.thread_time() + seconds
    while time.thread_time() < end:
        pass

def say(**what):
    print(json.dumps(what), flush=True)

async def main():
    try:  # the loop's thread at %(nice)r, so that other processes keep it waiting for a processor little
        os.setpriority(os.PRIO_PROCESS, 0, %(nice)r)
    except PermissionError:
        pass
    async with Heartbeat() as beat:
        if not beat._sentinels.usable:
            say(unusable=beat._sentinels.why)
            return
        say(pids=[os.getpid()] + beat._sentinels.pids)
        await asyncio.sleep(%(phase)r)
    # the longest gap (the freeze's), as corrected, and what every sentinel saw meanwhile
    raw, corrected, _ = max(beat.corrected_gaps)
    gap = max(beat._gaps, key=lambda gap: gap.end - gap.start)
    seen = ["cpu %%d: %%.1f to %%.1f ms" %% (cpu, 1e3 * (low - gap.start), 1e3 * (high - gap.start))
            for cpu, low, high in beat._sentinels.freezes(set(beat._sentinels.cpus), gap.end)
            if low < gap.end and high > gap.start]
    say(lag=raw, corrected=corrected, figures=beat.figures() + "; every processor's freezes in the gap: "
        + (", ".join(seen) or "none"))
    async with Heartbeat() as beat:
        say(pids=[os.getpid()] + beat._sentinels.pids)
        beat.call(work, %(call)r)
        await asyncio.sleep(0.05)
    say(call=beat.calls[0], corrected=beat.corrected_calls[0], figures=beat.figures())

asyncio.run(main())
""" % {"phase": PHASE, "call": FROZEN_CALL, "nice": FROZEN_NICE}

FREEZER = r"""
import os, signal, sys, time
try:  # above the sentinels: its signals follow each other at once, and on time, on a loaded machine
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(int(sys.argv[1])))
except OSError:
    pass
print("ready", flush=True)
# Each line read (DELAY PROCESS SENTINEL...): DELAY later, the sentinels and
# then the process are stopped, and continued in the other order %(freeze)r
# later, once the stop is recorded in the file sys.argv[2] names.
for line in iter(sys.stdin.readline, ""):
    delay, process, *sentinels = line.split()
    process, sentinels = int(process), [int(pid) for pid in sentinels]
    time.sleep(float(delay))
    for pid in sentinels + [process]:
        os.kill(pid, signal.SIGSTOP)
    stopped = time.monotonic()
    time.sleep(%(freeze)r)
    with open(sys.argv[2], "a") as stops:
        stops.write("%%r %%r\n" %% (stopped, time.monotonic()))
    for pid in [process] + sentinels:
        os.kill(pid, signal.SIGCONT)
    print("continued", flush=True)
""" % {"freeze": FREEZE}


def frozen_figures(folder):
    """Runs FROZEN in a subprocess, freezing it (and its sentinels) once in
    each heartbeat from a FREEZER process (started first, so that its own
    start, slow on a loaded machine, does not delay a freeze), which records
    the stops in a file of `folder`: the figures of both, or the reason the
    sentinels cannot run."""
    stops = str(folder / "stops")
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(paths.SUPPORT), str(paths.MODULE_DIR)]))
    environment[sentinels.STOPS] = stops
    freezer = subprocess.Popen([sys.executable, "-S", "-E", "-c", FREEZER, str(sentinels.PRIORITY + 1), stops],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               env=sanitizers.environment_without_sanitizers())
    frozen = None
    deadline = time.monotonic() + SUBPROCESS_LIMIT
    stopped = set()
    try:
        assert freezer.stdout.readline().strip() == "ready"
        frozen = subprocess.Popen([sys.executable, "-c", FROZEN], stdout=subprocess.PIPE, text=True, env=environment)
        figures = []
        for line in frozen.stdout:
            said = json.loads(line)
            if "unusable" in said:
                return said
            if "pids" in said:
                stopped.update(said["pids"])
                # The first freeze comes in the middle of the idle heartbeat,
                # the second in the middle of the call.
                delay = PHASE / 3 if not figures else FROZEN_CALL / 3
                freezer.stdin.write(" ".join(str(word) for word in [delay] + said["pids"]) + "\n")
                freezer.stdin.flush()
                assert freezer.stdout.readline().strip() == "continued"
            else:
                figures.append(said)
            assert time.monotonic() < deadline
        assert frozen.wait(timeout=max(0.0, deadline - time.monotonic())) == 0
        return figures
    finally:
        freezer.kill()
        freezer.wait(timeout=10)
        if frozen is not None and frozen.poll() is None:
            frozen.kill()
            frozen.wait(timeout=10)
        for pid in stopped:  # should the freezer have failed between its signals
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGCONT)


def test_a_freeze_of_the_process_and_its_sentinels_is_not_charged_to_the_loop(tmp_path):
    """The idle heartbeat's longest gap holds the freeze; corrected, it stays
    under FREEZE_LEFT_BOUND (other gaps are left to the other tests: on a
    loaded machine the loop's thread may wait for a processor a few
    milliseconds now and then); the freeze is taken off the frozen call's time,
    and none of the call's own work."""
    figures = frozen_figures(tmp_path)
    if "unusable" in figures:
        pytest.skip("the sentinels cannot run here: %s" % figures["unusable"])
    idle, call = figures
    assert idle["lag"] >= FREEZE * 0.9, "the freeze missed the heartbeat: %s" % idle["figures"]
    assert idle["corrected"] < FREEZE_LEFT_BOUND, idle["figures"]
    # The call's own work is FROZEN_CALL of its thread's processor time, which
    # other processes on a loaded machine may stretch: the correction takes
    # off the freeze (and any other freeze seen), and none of the work.
    taken_off = call["call"] - call["corrected"]
    assert taken_off >= FREEZE * 0.9, call["figures"]
    assert call["corrected"] >= FROZEN_CALL, call["figures"]


# A processor held from above the sentinels' priority, as the kernel's own
# real-time work may: its sentinel records a freeze, while the loop's thread,
# which ran there, goes on with its stall on another processor (moved by the
# scheduler, or moved off first).
HOLD = 0.040
HELD_STALL = 0.030  # of the loop's thread's own processor time
HELD_ROUNDS = 20
HOLDER_LIMIT = 10.0  # seconds a holder waits for its next round, and for its answer
# The loop's thread's nice value meanwhile, so that other processes on a
# loaded machine do not stretch its stall past the hold.
HELD_NICE = -20

HOLDER = r"""
import fcntl, os, select, sys, time
priority, limit, path = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
try:
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(priority))
except OSError as error:
    print("unusable: %s" % error, flush=True)
    sys.exit()
allowed = os.sched_getaffinity(0)
lock = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)

def state(tid):
    with open("/proc/%d/stat" % tid) as stat:
        return stat.read().rpartition(")")[2].split()[0]

def spin(cpu, seconds):
    os.sched_setaffinity(0, {cpu})
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pass

print("ready", flush=True)
# Each line read is a command:
#   hold CPU SECONDS        CPU held so long, spinning there
#   lock                    the lock (an flock of PATH) taken
#   block CPU TID SECONDS [AFTER]
#                           once thread TID sleeps (on the lock, or not), CPU
#                           held so long, then (AFTER seconds later, by
#                           default at once) the lock let go, if taken
# Ends at the end of its input, or after `limit` seconds without a line.
while select.select([0], [], [], limit)[0]:
    line = os.read(0, 128).split()
    if not line:
        break
    if line[0] == b"lock":
        fcntl.flock(lock, fcntl.LOCK_EX)
        print("locked", flush=True)
        continue
    if line[0] == b"block":
        deadline = time.monotonic() + limit
        while state(int(line[2])) not in ("S", "D") and time.monotonic() < deadline:
            time.sleep(0.0002)  # never spinning at real-time priority where the thread may run
    spin(int(line[1]), float(line[2] if line[0] == b"hold" else line[3]))
    if line[0] == b"block":
        time.sleep(float(line[4]) if len(line) > 4 else 0.0)
        fcntl.flock(lock, fcntl.LOCK_UN)
    os.sched_setaffinity(0, allowed)
    print("held", flush=True)
"""


class Holder:
    """A HOLDER process at a real-time priority above the sentinels'."""

    def __init__(self, folder):
        self.path = str(folder / "lock")
        self.process = subprocess.Popen(
            [sys.executable, "-S", "-E", "-c", HOLDER, str(sentinels.PRIORITY + 1), str(HOLDER_LIMIT), self.path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=sanitizers.environment_without_sanitizers())

    def tell(self, *command):
        os.write(self.process.stdin.fileno(), (" ".join(str(word) for word in command) + "\n").encode())

    def says(self):
        ready, _, _ = select.select([self.process.stdout], [], [], HOLDER_LIMIT)
        return self.process.stdout.readline().strip() if ready else "no answer within %.0f s" % HOLDER_LIMIT

    def close(self):
        self.process.kill()
        self.process.wait(timeout=10)


@contextlib.contextmanager
def holder(folder):
    """A ready Holder; the test is skipped where it, or the sentinels, cannot run."""
    held = Holder(folder)
    try:
        said = held.says()
        if said.startswith("unusable"):
            pytest.skip("no real-time priority here: %s" % said)
        assert said == "ready", said
        if not sentinels.shared().usable:
            pytest.skip("the sentinels cannot run here: %s" % sentinels.shared().why)
        yield held
    finally:
        held.close()


def held_and_seen(held, cpu, began, hold):
    """The holder has answered (where there is one), and the sentinel of
    `cpu` saw the hold: a freeze of it, since the round `began`, at least
    nearly as long (which may have begun earlier: another holder at the same
    priority, of another test process on the machine, may have held that
    processor just before)."""
    if held is not None:
        said = held.says()
        assert said == "held", said
    seen = [(low, high) for _, low, high in sentinels.shared().freezes({cpu}, time.monotonic()) if high > began]
    assert any(high - max(low, began) >= 0.9 * hold for low, high in seen), \
        "the sentinel of processor %d saw no hold of %.0f ms: its freezes since the round began %s" % (
            cpu, 1e3 * hold, ", ".join("%.1f ms at %+.1f ms" % (1e3 * (high - low), 1e3 * (low - began))
                                       for low, high in seen) or "none")


@contextlib.contextmanager
def niced(value):
    """The calling thread at nice `value` meanwhile, where it may be."""
    thread = threading.get_native_id()
    before = os.getpriority(os.PRIO_PROCESS, thread)
    try:
        os.setpriority(os.PRIO_PROCESS, thread, value)
    except PermissionError:
        pass
    try:
        yield
    finally:
        os.setpriority(os.PRIO_PROCESS, thread, before)


async def beat_around(callback, waited):
    """Under a heartbeat, has the loop call callback(cpus) and waits `waited`
    more; returns the heartbeat and the processor the callback noted in cpus."""
    cpus = []
    async with Heartbeat(call_bound=1.0, lag_bound=1.0) as beat:
        await asyncio.sleep(0.02)
        asyncio.get_running_loop().call_soon(callback, cpus)
        await asyncio.sleep(waited + 0.02)
    return beat, cpus[0]


@pytest.mark.parametrize("moved_off", [False, True], ids=["preempted-there", "moved-off-first"])
def test_a_stall_beside_a_held_processor_is_measured_whole(moved_off, tmp_path):
    """The loop's thread does HELD_STALL of work in a callback while a holder,
    at a real-time priority above the sentinels', takes the processor the
    thread ran on for HOLD: the thread either waits there until the
    scheduler moves it, or has been moved off first (its affinity, for the
    stall, is every other processor). Either way it does its work elsewhere
    while the sentinel there records a freeze: the corrected gap holds the
    whole stall in each of HELD_ROUNDS rounds, and the hold was seen each
    time."""
    if moved_off and len(os.sched_getaffinity(0)) < 2:
        pytest.skip("one processor: the loop's thread cannot move off it")
    with holder(tmp_path) as held:
        def held_work(cpus):
            cpus.append(sentinels.current_cpu())
            allowed = os.sched_getaffinity(0)
            try:
                if moved_off:
                    os.sched_setaffinity(0, allowed - {cpus[-1]})
                held.tell("hold", cpus[-1], HOLD)
                work(HELD_STALL)
            finally:
                os.sched_setaffinity(0, allowed)

        hidden = []
        with niced(HELD_NICE):
            for _ in range(HELD_ROUNDS):
                began = time.monotonic()
                beat, cpu = run(beat_around, held_work, HOLD + HELD_STALL)
                held_and_seen(held, cpu, began, HOLD)
                if beat.corrected_lag < HELD_STALL - MEASURED_WITHIN:
                    hidden.append(beat.figures())
        assert not hidden, "a stall of %.0f ms was hidden in %d of %d rounds:\n  %s" % (
            1e3 * HELD_STALL, len(hidden), HELD_ROUNDS, "\n  ".join(hidden))


# The loop's thread asleep or blocked in a callback for BLOCKED while a holder
# above the sentinels' priority takes a processor: the processor it slept on
# for BLOCKED_HOLD (it sleeps through most of the hold, and may wait there for
# the rest), or, holding the lock the thread waits for, the thread's processor
# or another one for BLOCKED. Or, once it sleeps (or blocks on a lock let go
# BLOCKED after), holders take every processor for COMMON_HOLD; or the thread
# stops the sentinels for COMMON_HOLD of its sleep. Nothing of it is a freeze
# that took time from the thread while it could run, but for what it waited
# for the held processor once its sleep had ended.
BLOCKED = 0.030
BLOCKED_HOLD = 0.040
COMMON_HOLD = 0.020
BLOCKED_ROUNDS = 20
BLOCKED_SHAPES = ["asleep-while-held", "locked-by-a-holder-there", "locked-by-a-holder-elsewhere",
                  "asleep-while-every-processor-is-held", "locked-while-every-processor-is-held",
                  "asleep-while-the-sentinels-are-stopped"]


@pytest.mark.parametrize("shape", BLOCKED_SHAPES)
def test_a_blocked_loop_beside_a_held_processor_is_measured_whole(shape, tmp_path):
    """The loop's thread, in a callback, sleeps BLOCKED in a system call while
    a holder takes its processor for BLOCKED_HOLD, or waits for a lock (an
    flock) that a holder lets go once it has held the thread's processor, or
    another one, for BLOCKED since the thread began to wait; or sleeps or
    waits for the lock BLOCKED while holders take every processor for
    COMMON_HOLD; or sleeps BLOCKED, the sentinels stopped for COMMON_HOLD of
    it: the corrected gap holds the whole of BLOCKED in each of
    BLOCKED_ROUNDS rounds, and the hold (or stop) was seen each time."""
    allowed = sorted(os.sched_getaffinity(0))
    every = "every-processor" in shape
    if (shape.endswith("elsewhere") or every) and len(allowed) < 2:
        pytest.skip("one processor: the lock's holder cannot run on another, nor is any freeze every processor's")
    with contextlib.ExitStack() as stack:
        holders = [stack.enter_context(holder(tmp_path)) for _ in (allowed if every else allowed[:1])]
        held = holders[0]
        lock = os.open(held.path, os.O_RDWR | os.O_CREAT, 0o600)
        stack.callback(os.close, lock)
        pids = sentinels.shared().pids

        def blocked(cpus):
            cpu = sentinels.current_cpu()
            if every:
                cpus.append(cpu)
                for each, at in zip(holders, allowed):
                    each.tell("block", at, threading.get_native_id(), COMMON_HOLD,
                              BLOCKED - COMMON_HOLD if each is held and shape.startswith("locked") else 0)
            elif shape == "asleep-while-the-sentinels-are-stopped":
                cpus.append(cpu)
                try:
                    for pid in pids:
                        os.kill(pid, signal.SIGSTOP)
                    time.sleep(COMMON_HOLD)
                finally:
                    for pid in pids:
                        os.kill(pid, signal.SIGCONT)
                time.sleep(BLOCKED - COMMON_HOLD)
                return
            elif shape == "asleep-while-held":
                cpus.append(cpu)
                held.tell("hold", cpu, BLOCKED_HOLD)
            else:
                if shape.endswith("elsewhere"):
                    cpu = allowed[(allowed.index(cpu) + 1) % len(allowed)] if cpu in allowed else allowed[0]
                cpus.append(cpu)
                held.tell("block", cpu, threading.get_native_id(), BLOCKED)
            if shape.startswith("asleep"):
                time.sleep(BLOCKED)
            else:
                fcntl.flock(lock, fcntl.LOCK_EX)
                fcntl.flock(lock, fcntl.LOCK_UN)

        hidden = []
        for _ in range(BLOCKED_ROUNDS):
            if shape.startswith("locked"):
                held.tell("lock")
                said = held.says()
                assert said == "locked", said
            began = time.monotonic()
            beat, cpu = run(beat_around, blocked, BLOCKED_HOLD + BLOCKED)
            if every:
                for each, at in zip(holders, allowed):
                    held_and_seen(each, at, began, COMMON_HOLD)
            elif shape.endswith("stopped"):
                held_and_seen(None, cpu, began, COMMON_HOLD)
            else:
                held_and_seen(held, cpu, began, BLOCKED_HOLD if shape == "asleep-while-held" else BLOCKED)
            if beat.corrected_lag < BLOCKED - MEASURED_WITHIN:
                hidden.append(beat.figures())
    assert not hidden, "%s: %.0f ms asleep or blocked was hidden in %d of %d rounds:\n  %s" % (
        shape, 1e3 * BLOCKED, len(hidden), BLOCKED_ROUNDS, "\n  ".join(hidden))


# (span start, end, its first processor, its last, its own processor time,
# its run delay, its migrations, what is left of it[, the processors watched,
# by default EVERY[, the process's recorded stops, by default none]]): the
# freezes are those of FREEZES. Every processor is frozen at once from 3.1 to
# 3.2, which STOP records as a stop of the process in some rows.
EVERY = (0, 1, 2, 3)
FREEZES = [(0, 1.0, 1.5), (0, 1.2, 1.6), (1, 0.0, 10.0), (2, 1.4, 1.8), (0, 3.0, 3.2), (2, 2.9, 3.2), (3, 3.1, 3.3)]
STOP = [(3.1, 3.2)]
CHARGED = [
    (0.5, 2.0, 0, 0, 0.9, 0.6, 0, 0.9),  # unmoved, waiting through its processor's freezes: overlapping ones once
    (0.5, 2.0, 0, 0, 0.5, 0.4, 0, 1.5),  # asleep as long as the freezes: nothing
    (0.5, 2.0, 0, 0, 0.6, 0.5, 0, 1.3),  # the part of the freezes it cannot have slept through
    (0.5, 2.0, 0, 0, 1.4, 0.1, 0, 1.4),  # and never more than its run delay
    (0.5, 2.0, 0, 0, 0.9, None, 0, 1.5),  # its run delay unknown: nothing
    (0.5, 2.0, 0, 0, 0.9, 0.6, None, 1.5),  # its migrations unknown: nothing
    (0.5, 2.0, 0, 0, 0.9, 0.6, 2, 1.5),  # left its processor and came back: nothing
    (0.5, 2.0, 3, 3, 1.0, 0.5, 0, 1.5),  # no freeze of its processor
    (0.5, 2.0, 0, 1, 0.9, 0.6, 1, 0.9),  # moved once, the last processor frozen throughout: the first's freezes
    (0.5, 2.0, 0, 2, 1.0, 0.5, 1, 1.3),  # moved once: only what both froze at once
    (0.5, 2.0, 0, 2, 1.0, 0.5, 2, 1.5),  # moved twice, so it may have run on a third: nothing
    (0.5, 2.0, 0, 3, 1.0, 0.5, 1, 1.5),  # a freeze of one of them alone: nothing
    # Every processor frozen at once, no stop recorded (processors held above
    # the sentinels, or the sentinels stopped): nothing, whether the thread
    (2.5, 3.5, 3, 3, 0.2, 0.0, 0, 1.0),  # slept through it,
    (2.5, 3.5, 0, 0, 0.2, 0.1, 0, 1.0),  # was blocked through it on a processor frozen longer,
    (2.5, 3.5, 3, 3, 1.0, 0.0, 0, 1.0),  # or ran throughout, only the sentinels standing still
    # ... and recorded as a stop of the process:
    (3.09, 3.21, 3, 3, 0.0, 0.0, 0, 0.04, EVERY, STOP),  # idle: the stop, less the rest of the span it may have slept
    (2.5, 3.5, 0, 2, 0.9, None, None, 0.9, EVERY, STOP),  # working: the stop, run delay and migrations unknown
    (2.5, 3.5, 0, 0, 0.7, 0.2, 0, 0.8, EVERY, STOP),  # and of its processor's freeze beside, up to its run delay
    (2.5, 3.5, 3, 3, 0.0, 0.0, 0, 1.0, EVERY, STOP),  # blocked longer than the stop: nothing
    (2.5, 3.5, 3, 3, 0.9, 0.0, 0, 1.0, (3,), STOP),  # one processor of one: nothing
    (0.5, 2.0, 3, 3, 1.0, 0.0, 0, 1.5, EVERY, [(1.0, 1.5)]),  # a stop that no freeze of every processor shows
]


@pytest.mark.parametrize("start, end, first, last, ran, waited, moves, left, every, stopped",
                         [case + (EVERY, [])[len(case) - 8:] for case in CHARGED])
def test_a_freeze_is_taken_off_for_the_time_it_took_from_the_thread(start, end, first, last, ran, waited, moves,
                                                                     left, every, stopped):
    """charged() takes off a freeze of every processor at once only where the
    process was recorded stopped meanwhile, and of the processor an unmoved
    thread ran on (or, moved once, what its first and its last processors
    froze at once) no more than its run delay; of both, only the part the
    thread cannot have slept through."""
    assert sentinels.charged(start, end, first, last, FREEZES, ran, waited, moves, every, stopped) == \
        pytest.approx(left)
