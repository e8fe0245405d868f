"""Freezes of the machine's processors, told apart from a stalled event loop.

On a shared virtual machine the host now and then stops a virtual processor for
50 to 200 ms; every thread that runs (or should wake) there waits meanwhile,
the loop under test among them, and the guest's steal time does not show it.
A sentinel is a small process pinned to one allowed processor, at real-time
priority, that sleeps SENTINEL_TICK at a time and records each of its own gaps
longer than FREEZE_FLOOR as a freeze of that processor, on CLOCK_MONOTONIC
(time.monotonic): from the time it was due to wake (its last wake-up and
SENTINEL_TICK) to its wake-up. At real-time priority a sentinel preempts
any ordinary thread at once, so a gap of its own means that its processor did
not run at all: a loop that busies or blocks its own thread for a while never
makes one.

Sentinels() starts one per allowed processor and writes into a shared memory
area: per sentinel a header (state, last wake-up, count of freezes) and a ring
of the last RING freezes. `usable` is false (and `why` says why) where they
cannot run, be pinned or take real-time priority; a sentinel of ordinary
priority could wait behind the very thread it should vouch for, so then no
freeze is reported and the caller measures raw times. `freezes(cpus, end)`
waits (bounded) until every sentinel has woken after `end`, then returns the
freezes of those processors. The sentinels stop when told, when stop() runs at
exit, and on their own once their parent has gone.

Run as a script, this file is one sentinel: python3 sentinels.py CPU PATH SLOT."""
import atexit
import ctypes
import mmap
import os
import struct
import subprocess
import sys
import tempfile
import time

SENTINEL_TICK = 0.0005
# A sentinel's gap longer than this is a freeze: at real-time priority it
# otherwise wakes within some 0.1 ms of its tick.
FREEZE_FLOOR = 0.002
# The sentinels' real-time priority (SCHED_FIFO): the lowest.
PRIORITY = 1
RING = 2048
START_LIMIT = 5.0
CATCH_UP_LIMIT = 1.0
STOP_LIMIT = 2.0
# The environment variable naming a file of recorded stops of the process
# (recorded_stops()), set by a test that stops it whole.
STOPS = "VORN_TESTKIT_STOPS"

# The header of a slot: state, pid, last wake-up, count of freezes recorded,
# the longest.
_HEADER = struct.Struct("=iidQd")
_WAKE = struct.Struct("=dQd")  # the header's last three fields
_FREEZE = struct.Struct("=dd")
_SLOT = _HEADER.size + RING * _FREEZE.size
_STOP_AT = 0  # a byte before the slots: the parent sets it to stop them all
_SLOTS_AT = 64
# A slot's state, as its sentinel sets it.
STARTING, RUNNING, NOT_PINNED, NOT_REAL_TIME = 0, 1, 2, 3
_STATE_TEXT = {NOT_PINNED: "could not be pinned to its processor",
               NOT_REAL_TIME: "could not take real-time priority (SCHED_FIFO)"}

_libc = ctypes.CDLL(None, use_errno=True)


def current_cpu():
    """The processor the calling thread runs on (sched_getcpu), -1 if unknown."""
    return _libc.sched_getcpu()


class Sentinels:
    """One sentinel per allowed processor (see the module's text)."""

    def __init__(self):
        self.cpus = sorted(os.sched_getaffinity(0))
        self.usable = False
        self.why = ""
        self._processes = []
        self._area = None
        self._start()

    def _start(self):
        size = _SLOTS_AT + len(self.cpus) * _SLOT
        folder = "/dev/shm" if os.path.isdir("/dev/shm") else None
        with tempfile.NamedTemporaryFile(dir=folder, prefix="vorn-sentinels-") as backing:
            backing.truncate(size)
            self._area = mmap.mmap(backing.fileno(), size)
            # Imported here: run as a script, this file is outside the package.
            from vorn_testkit.sanitizers import environment_without_sanitizers

            environment = environment_without_sanitizers()
            try:
                for slot, cpu in enumerate(self.cpus):
                    self._processes.append(subprocess.Popen(
                        [sys.executable, "-S", "-E", os.path.abspath(__file__), str(cpu), backing.name, str(slot)],
                        env=environment, stdin=subprocess.DEVNULL, close_fds=True))
            except OSError as error:
                self.why = "sentinels could not be started: %s" % error
                self.stop()
                return
            deadline = time.monotonic() + START_LIMIT
            states = self._states()
            while STARTING in states and time.monotonic() < deadline:
                if any(process.poll() is not None for process in self._processes):
                    break
                time.sleep(0.005)
                states = self._states()
        refused = [(cpu, state) for cpu, state in zip(self.cpus, states) if state != RUNNING]
        if refused:
            cpu, state = refused[0]
            self.why = "the sentinel of processor %d %s" % (
                cpu, _STATE_TEXT.get(state, "did not start within %.0f s" % START_LIMIT))
            self.stop()
            return
        self.usable = True
        atexit.register(self.stop)

    def _slot(self, slot):
        return _SLOTS_AT + slot * _SLOT

    def _states(self):
        return [_HEADER.unpack_from(self._area, self._slot(slot))[0] for slot in range(len(self.cpus))]

    @property
    def pids(self):
        return [process.pid for process in self._processes]

    def freezes(self, cpus, end):
        """The freezes of `cpus` (processor numbers) recorded up to `end`, as
        (cpu, start, end), once every sentinel has woken after `end`, waited
        for at most CATCH_UP_LIMIT."""
        if not self.usable:
            return []
        deadline = time.monotonic() + CATCH_UP_LIMIT
        while time.monotonic() < deadline:
            if all(_HEADER.unpack_from(self._area, self._slot(slot))[2] >= end for slot in range(len(self.cpus))):
                break
            time.sleep(0.001)
        found = []
        for slot, cpu in enumerate(self.cpus):
            if cpu not in cpus:
                continue
            count = _HEADER.unpack_from(self._area, self._slot(slot))[3]
            for number in range(max(0, count - RING), count):
                at = self._slot(slot) + _HEADER.size + (number % RING) * _FREEZE.size
                start, stop = _FREEZE.unpack_from(self._area, at)
                found.append((cpu, start, stop))
        return found

    def seen(self):
        """(count, longest) of the freezes recorded so far on every processor."""
        if self._area is None or self._area.closed:
            return 0, 0.0
        headers = [_HEADER.unpack_from(self._area, self._slot(slot)) for slot in range(len(self.cpus))]
        return sum(header[3] for header in headers), max((header[4] for header in headers), default=0.0)

    def stop(self):
        """Stops every sentinel (bounded: any still running after STOP_LIMIT is killed)."""
        if self._area is not None and not self._area.closed:
            self._area[_STOP_AT] = 1
        for process in self._processes:
            try:
                process.wait(timeout=STOP_LIMIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=STOP_LIMIT)
        self._processes = []
        self.usable = False
        if self._area is not None and not self._area.closed:
            self._area.close()


def _merged(intervals, start, end):
    """`intervals` clipped to [start, end], overlapping ones joined, in order."""
    merged = []
    for low, high in sorted(intervals):
        low, high = max(low, start), min(high, end)
        if high <= low:
            continue
        if merged and low <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], high)
        else:
            merged.append([low, high])
    return merged


def _length(intervals):
    return sum(high - low for low, high in intervals)


def _both(first, second):
    """The intervals covered by both of two merged lists of intervals, in order."""
    both, i, j = [], 0, 0
    while i < len(first) and j < len(second):
        low, high = max(first[i][0], second[j][0]), min(first[i][1], second[j][1])
        if high > low:
            both.append([low, high])
        if first[i][1] < second[j][1]:
            i += 1
        else:
            j += 1
    return both


def _least_taken(whole, beside, asleep, waited):
    """The least a thread can have lost to `whole` (time it could not run
    whatever it did) and `beside` (time it could not run unless it slept,
    and never more than its run delay `waited`), where it slept `asleep` in
    all and its sleep may lie anywhere in them."""
    def taken(in_whole):
        in_beside = asleep - in_whole
        return max(0.0, whole - in_whole) + min(waited, max(0.0, beside - in_beside))

    turns = [0.0, asleep, whole, asleep - beside, asleep - beside + waited]
    return min(taken(min(max(turn, 0.0), asleep)) for turn in turns)


def charged(start, end, first_cpu, last_cpu, freezes, ran, waited, moves, every=(), stopped=()):
    """The part of [start, end] left to a thread that ran on `first_cpu` at
    `start` and on `last_cpu` at `end`, given the `freezes` (cpu, start, end)
    seen on the processors `every` (all those the sentinels watch) and the
    `stopped` (start, end) spans in which its process is known to have been
    stopped whole (recorded_stops()). Over the span the thread ran (its own
    processor time) for `ran` seconds, waited for a processor (its run
    delay) for `waited` and was moved from one processor to another `moves`
    times (the kernel's count of its migrations); None where the kernel does
    not say. The rest of the span, neither running nor waiting, it was
    asleep, blocked or stopped; less the recorded stops, it slept.

    A freeze is taken off only for the time its thread was runnable and could
    not run: time it slept or was blocked (a stall of its own, whatever
    held its processor meanwhile) and time it ran are never taken off. Of
    what the two rules below find, what the thread cannot have slept through
    is taken off: its sleep may lie anywhere in them, and is taken from the
    part that leaves least taken off.

    - Every processor frozen at once (of two or more) while the process was
      recorded stopped whole: nothing of the process ran, and a stopped
      process shows no run delay. A freeze of every processor seen by the
      sentinels alone is not enough: it is what processors held at a real-
      time priority above theirs, or the sentinels themselves stopped, look
      like, while the thread slept, was blocked or ran.
    - A freeze of the one processor a thread that was never moved ran on (or,
      moved once, of both its first and its last processor at once, so that
      it was on a frozen one throughout), beyond the first rule's: the thread
      did not run meanwhile, so it slept or waited for that processor; never
      more than its run delay is taken off.
    - Anything else (a freeze of one processor of a thread that was moved, or
      moved more than once, or whose migrations or run delay are unknown):
      nothing, as the thread may have run, slept or waited elsewhere
      meanwhile."""
    frozen = {cpu: _merged([(low, high) for at, low, high in freezes if at == cpu], start, end)
              for cpu in set(every) | {first_cpu, last_cpu}}
    whole = []
    if len(set(every)) >= 2:
        cpus = sorted(set(every))
        whole = _merged(stopped, start, end)
        for cpu in cpus:
            whole = _both(whole, frozen[cpu])
    # A run delay the kernel does not give is taken as none: the most sleep.
    asleep = max(0.0, (end - start) - ran - max(0.0, waited or 0.0) - _length(whole))
    own = []
    if waited is not None and moves is not None:
        if moves == 0 and first_cpu == last_cpu:
            own = frozen[first_cpu]
        elif moves == 1 and first_cpu != last_cpu:
            own = _both(frozen[first_cpu], frozen[last_cpu])
    beside = _length(own) - _length(_both(own, whole))
    return (end - start) - _least_taken(_length(whole), beside, asleep, max(0.0, waited or 0.0))


def recorded_stops():
    """The (start, end) spans in which the process was stopped whole, as
    whoever stopped it recorded them: where the environment names a file in
    STOPS, each of its lines is one stop, two figures of time.monotonic(),
    appended before the process is continued. A span recorded is one the
    process was stopped throughout (it may have been stopped a little
    longer). None recorded where STOPS is not set."""
    path = os.environ.get(STOPS)
    if not path:
        return []
    try:
        with open(path) as records:
            return [tuple(float(figure) for figure in line.split()) for line in records if len(line.split()) == 2]
    except FileNotFoundError:
        return []


_shared = None


def started():
    """The test process's sentinels if shared() has started them, else None."""
    return _shared


def shared():
    """The test process's sentinels, started at the first call and stopped at exit."""
    global _shared
    if _shared is None:
        _shared = Sentinels()
    return _shared


def _sentinel(cpu, path, slot):
    """One sentinel's life (see the module's text)."""
    at = _SLOTS_AT + slot * _SLOT
    with open(path, "r+b") as backing:
        area = mmap.mmap(backing.fileno(), 0)
    parent = os.getppid()
    state = RUNNING
    try:
        os.sched_setaffinity(0, {cpu})
    except OSError:
        state = NOT_PINNED
    if state == RUNNING:
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(PRIORITY))
        except OSError:
            state = NOT_REAL_TIME
    count, longest = 0, 0.0
    last = time.monotonic()
    _HEADER.pack_into(area, at, state, os.getpid(), last, count, longest)
    if state != RUNNING:
        return
    # The loop runs 2,000 times a second on every processor: names are bound
    # once, and a wake-up rewrites only the header's last three fields.
    sleep, monotonic, wake, freeze = time.sleep, time.monotonic, _WAKE.pack_into, _FREEZE.pack_into
    wake_at, ring_at = at + _HEADER.size - _WAKE.size, at + _HEADER.size
    wakes = 0
    while not area[_STOP_AT]:
        sleep(SENTINEL_TICK)
        now = monotonic()
        if now - last > FREEZE_FLOOR:
            freeze(area, ring_at + (count % RING) * _FREEZE.size, last + SENTINEL_TICK, now)
            count += 1
            longest = max(longest, now - last - SENTINEL_TICK)
        wake(area, wake_at, now, count, longest)
        last = now
        wakes += 1
        if wakes % 200 == 0 and os.getppid() != parent:
            return  # the parent has gone without stopping it

if __name__ == "__main__":
    _sentinel(int(sys.argv[1]), sys.argv[2], int(sys.argv[3]))
