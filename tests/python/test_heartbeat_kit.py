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
import signal
import subprocess
import sys
import time

import pytest

from vorn_testkit import paths, sentinels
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
from vorn_testkit import sentinels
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
    start, end, cpus, _ = max(beat._gaps, key=lambda gap: gap[1] - gap[0])
    say(lag=end - start, corrected=sentinels.uncovered(start, end, cpus, beat.freezes), figures=beat.figures())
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


def test_the_freezes_returned_are_those_of_the_processors_asked():
    """uncovered() takes off only the freezes of the processors given, and
    counts overlapping freezes once."""
    freezes = [(0, 1.0, 1.5), (0, 1.2, 1.6), (1, 0.0, 10.0)]
    assert sentinels.uncovered(0.5, 2.0, {0}, freezes) == pytest.approx(0.9)
    assert sentinels.uncovered(0.5, 2.0, {2}, freezes) == pytest.approx(1.5)
    assert sentinels.uncovered(0.5, 2.0, {0, 1}, freezes) == pytest.approx(0.0)
