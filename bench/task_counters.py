"""Voluntary context switches and CPU time of this process's threads, read
from /proc/self/task, and the markers that delimit a measured stretch in
an strace log. Loads neither grpcio nor vorn_sdk: both sides of
bench/call_cost.py use it.
"""
import os
import re

MARKER_DIR = "/nonexistent-vorn-bench"
BEGIN, END = "cost-begin", "cost-end"


def thread_group(name):
    """A thread's name without its trailing number ("worker-3" -> "worker")."""
    return re.sub(r"[-_ #:]+\d+$", "", name) or name


def switches():
    """{thread id: (thread group, voluntary context switches so far)}."""
    found = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/comm") as comm:
                name = comm.read().strip()
            with open(f"/proc/self/task/{tid}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        found[tid] = (thread_group(name), int(line.split()[1]))
        except OSError:  # the thread ended meanwhile
            pass
    return found


def switches_between(before, after):
    """Switches per thread group from `before` to `after` (both from
    switches()); threads started in between count from zero. Also the number
    of threads that ended in between (their switches are lost)."""
    groups = {}
    for tid, (group, count) in after.items():
        groups[group] = groups.get(group, 0) + count - before.get(tid, (group, 0))[1]
    return groups, len(set(before) - set(after))


def cpu_seconds():
    """{thread id: (thread group, CPU seconds so far)}; the main thread, which
    runs the event loop on both sides, is the group "loop"."""
    found, tick = {}, os.sysconf("SC_CLK_TCK")
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/comm") as comm:
                name = comm.read().strip()
            with open(f"/proc/self/task/{tid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:  # the thread ended meanwhile
            continue
        group = "loop" if tid == str(os.getpid()) else thread_group(name)
        found[tid] = (group, (int(fields[11]) + int(fields[12])) / tick)  # utime + stime
    return found


def cpu_between(before, after):
    """CPU seconds per thread group from `before` to `after` (both from
    cpu_seconds()), threads that ran less than a millisecond left out."""
    groups = {}
    for tid, (group, seconds) in after.items():
        groups[group] = groups.get(group, 0) + seconds - before.get(tid, (group, 0))[1]
    return {group: seconds for group, seconds in groups.items() if seconds >= 0.001}


def mark(which):
    """A failing stat of a path named for `which` (BEGIN or END), which an
    strace log shows: the syscalls between the two marks are the measured ones."""
    try:
        os.stat(f"{MARKER_DIR}/{which}")
    except OSError:
        pass
