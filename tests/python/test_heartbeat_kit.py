"""The heartbeat of the event-loop tests (vorn_testkit/heartbeat.py) measures
the loop, not the machine: a stall made on the loop's thread is measured
whole, and a freeze of the process's processors is taken off. No call of the
module is made: the loop is asyncio's own.

A freeze is made from outside: the test process (a subprocess here, so that
pytest itself is never stopped) and its sentinels are stopped with SIGSTOP
and continued with SIGCONT FREEZE later, by a helper process. The sentinels
are stopped first and continued last, as a frozen processor stops and
restarts every thread on it at once."""
import asyncio
import contextlib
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
SUBPROCESS_LIMIT = 60


def sleep(seconds):
    time.sleep(seconds)


def spin(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pass


def work(seconds):
    """`seconds` of the thread's own processor time: none while it waits for a processor."""
    end = time.thread_time() + seconds
    while time.thread_time() < end:
        pass


@pytest.mark.parametrize("stall", [0.015, 0.040], ids=["15ms", "40ms"])
@pytest.mark.parametrize("how", [sleep, spin], ids=["sleep", "spin"])
def test_a_stall_on_the_loops_thread_is_measured_whole(stall, how):
    """A callback that stalls the loop's thread for `stall` (sleeping or
    spinning) shows as a corrected gap within MEASURED_WITHIN of it, and a
    call that stalls as long is timed as long."""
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

    def met(beat):
        return (abs(beat.corrected_lag - stall) <= MEASURED_WITHIN
                and abs(max(beat.corrected_calls) - stall) <= MEASURED_WITHIN)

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
    async with Heartbeat() as beat:
        if not beat._sentinels.usable:
            say(unusable=beat._sentinels.why)
            return
        say(pids=[os.getpid()] + beat._sentinels.pids)
        await asyncio.sleep(%(phase)r)
    # the longest gap (the freeze's), as corrected
    raw, corrected, _ = max(beat.corrected_gaps)
    say(lag=raw, corrected=corrected, figures=beat.figures())
    async with Heartbeat() as beat:
        say(pids=[os.getpid()] + beat._sentinels.pids)
        beat.call(work, %(call)r)
        await asyncio.sleep(0.05)
    say(call=beat.calls[0], corrected=beat.corrected_calls[0], figures=beat.figures())

asyncio.run(main())
""" % {"phase": PHASE, "call": FROZEN_CALL}

FREEZER = r"""
import os, signal, sys, time
process, *sentinels = [int(pid) for pid in sys.argv[2:]]
time.sleep(float(sys.argv[1]))
for pid in sentinels + [process]:
    os.kill(pid, signal.SIGSTOP)
time.sleep(%(freeze)r)
for pid in [process] + sentinels:
    os.kill(pid, signal.SIGCONT)
""" % {"freeze": FREEZE}


def frozen_figures():
    """Runs FROZEN in a subprocess, freezing it (and its sentinels) once in
    each heartbeat from a FREEZER process: the figures of both, or the reason
    the sentinels cannot run."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(paths.SUPPORT), str(paths.MODULE_DIR)]))
    frozen = subprocess.Popen([sys.executable, "-c", FROZEN], stdout=subprocess.PIPE, text=True, env=environment)
    deadline = time.monotonic() + SUBPROCESS_LIMIT
    stopped = set()
    try:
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
                subprocess.run([sys.executable, "-c", FREEZER, str(delay)] + [str(pid) for pid in said["pids"]],
                               check=True, timeout=10)
            else:
                figures.append(said)
            assert time.monotonic() < deadline
        assert frozen.wait(timeout=max(0.0, deadline - time.monotonic())) == 0
        return figures
    finally:
        if frozen.poll() is None:
            frozen.kill()
            frozen.wait(timeout=10)
        for pid in stopped:  # should a freezer have failed between its signals
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGCONT)


def test_a_freeze_of_the_process_and_its_sentinels_is_not_charged_to_the_loop():
    """The idle heartbeat's longest gap holds the freeze; corrected, it stays
    under FREEZE_LEFT_BOUND (other gaps are left to the other tests: on a
    loaded machine the loop's thread may wait for a processor a few
    milliseconds now and then); the freeze is taken off the frozen call's time,
    and none of the call's own work."""
    figures = frozen_figures()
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
import os, select, sys, time
hold, priority, limit = float(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
try:
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(priority))
except OSError as error:
    print("unusable: %s" % error, flush=True)
    sys.exit()
allowed = os.sched_getaffinity(0)
print("ready", flush=True)
# Each line read names a processor: held for `hold`, spinning there. Ends at
# the end of its input, or after `limit` seconds without a line.
while select.select([0], [], [], limit)[0]:
    line = os.read(0, 64)
    if not line:
        break
    os.sched_setaffinity(0, {int(line)})
    end = time.monotonic() + hold
    while time.monotonic() < end:
        pass
    os.sched_setaffinity(0, allowed)
    print("held", flush=True)
"""


def holder_says(holder):
    ready, _, _ = select.select([holder.stdout], [], [], HOLDER_LIMIT)
    return holder.stdout.readline().strip() if ready else "no answer within %.0f s" % HOLDER_LIMIT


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


@pytest.mark.parametrize("moved_off", [False, True], ids=["preempted-there", "moved-off-first"])
def test_a_stall_beside_a_held_processor_is_measured_whole(moved_off):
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
    holder = subprocess.Popen([sys.executable, "-S", "-E", "-c", HOLDER, str(HOLD), str(sentinels.PRIORITY + 1),
                               str(HOLDER_LIMIT)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=sanitizers.environment_without_sanitizers())
    try:
        said = holder_says(holder)
        if said.startswith("unusable"):
            pytest.skip("no real-time priority here: %s" % said)
        assert said == "ready", said
        if not sentinels.shared().usable:
            pytest.skip("the sentinels cannot run here: %s" % sentinels.shared().why)

        def held_work(cpus):
            cpus.append(sentinels.current_cpu())
            allowed = os.sched_getaffinity(0)
            try:
                if moved_off:
                    os.sched_setaffinity(0, allowed - {cpus[-1]})
                os.write(holder.stdin.fileno(), b"%d\n" % cpus[-1])
                work(HELD_STALL)
            finally:
                os.sched_setaffinity(0, allowed)

        async def main():
            cpus = []
            async with Heartbeat(call_bound=1.0, lag_bound=1.0) as beat:
                await asyncio.sleep(0.02)
                asyncio.get_running_loop().call_soon(held_work, cpus)
                await asyncio.sleep(HOLD + HELD_STALL + 0.02)
            return beat, cpus[0]

        hidden = []
        with niced(HELD_NICE):
            for _ in range(HELD_ROUNDS):
                began = time.monotonic()
                beat, cpu = run(main)
                said = holder_says(holder)
                assert said == "held", said
                assert any(low > began and high - low >= 0.9 * HOLD
                           for _, low, high in sentinels.shared().freezes({cpu}, time.monotonic())), \
                    "the sentinel of processor %d saw no hold" % cpu
                if beat.corrected_lag < HELD_STALL - MEASURED_WITHIN:
                    hidden.append(beat.figures())
        assert not hidden, "a stall of %.0f ms was hidden in %d of %d rounds:\n  %s" % (
            1e3 * HELD_STALL, len(hidden), HELD_ROUNDS, "\n  ".join(hidden))
    finally:
        holder.kill()
        holder.wait(timeout=10)


# (span start, end, its first processor, its last, its time off every
# processor, what is left of it[, whether it left its processor meanwhile]):
# the freezes are those of FREEZES.
FREEZES = [(0, 1.0, 1.5), (0, 1.2, 1.6), (1, 0.0, 10.0), (2, 1.4, 1.8)]
CHARGED = [
    (0.5, 2.0, 0, 0, 0.0, 0.9),  # one processor: its freezes whole, overlapping ones once
    (0.5, 2.0, 0, 0, 0.25, 1.25, True),  # one processor, left and come back to: as a freeze of one of two
    (0.5, 2.0, 3, 3, 1.5, 1.5),  # no freeze of its processor
    (0.5, 2.0, 0, 1, 0.0, 0.9),  # the last processor frozen throughout: the first's freezes whole
    (0.5, 2.0, 0, 2, 0.0, 1.3),  # running throughout: only what both froze at once
    (0.5, 2.0, 0, 2, 0.25, 1.05),  # and no more of the rest than it did not run
    (0.5, 2.0, 0, 2, 5.0, 0.7),  # and no more than the freezes
    (0.5, 2.0, 0, 3, 0.1, 1.4),
    (0.5, 2.0, 0, 3, None, 1.5),  # its time off the processors unknown: nothing of one processor's freeze
]


@pytest.mark.parametrize("start, end, first, last, idle, left, moved",
                         [case if len(case) == 7 else case + (False,) for case in CHARGED])
def test_a_freeze_is_taken_off_for_the_time_it_took_from_the_thread(start, end, first, last, idle, left, moved):
    """charged() takes off a freeze of the processor a span began and ended on
    whole (unless the thread left it meanwhile), as it does the time both
    froze at once; a freeze of one of them alone, only as far as the thread
    was off every processor meanwhile."""
    assert sentinels.charged(start, end, first, last, FREEZES, idle, moved) == pytest.approx(left)
