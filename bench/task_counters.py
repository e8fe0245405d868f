"""Voluntary context switches and CPU time of this process's threads, read
from /proc/self/task, its resident memory, and the markers that delimit a measured stretch in
an strace log. Loads neither grpcio nor vorn_sdk: both sides of
bench/call_cost.py use it.
"""
import os
import re

MARKER_DIR = "/nonexistent-vorn-bench"
BEGIN, END = "cost-begin", "cost-end"


def rss_kib():
    """This process's resident memory in KiB (VmRSS of /proc/self/status)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def thread_group(name):
    """A thread's name without its trailing number ("worker-3" -> "worker")."""
    return re.sub(r"[-_ #:]+\d+$", "", name) or name


def per_thread(read, main_group=None):
    """{thread id: (thread group, read(thread id))} over this process's
    threads; the main thread's group is `main_group` when given. A thread that
    ends meanwhile is left out."""
    found = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/comm") as comm:
                name = comm.read().strip()
            value = read(tid)
        except OSError:  # the thread ended meanwhile
            continue
        found[tid] = (main_group if main_group and tid == str(os.getpid()) else thread_group(name), value)
    return found


def grouped_between(before, after):
    """The growth of a per_thread() figure per thread group from `before` to
    `after`; threads started in between count from zero."""
    groups = {}
    for tid, (group, value) in after.items():
        groups[group] = groups.get(group, 0) + value - before.get(tid, (group, 0))[1]
    return groups


def voluntary_switches(tid):
    with open(f"/proc/self/task/{tid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def switches():
    """{thread id: (thread group, voluntary context switches so far)}."""
    return per_thread(voluntary_switches)


def switches_between(before, after):
    """Switches per thread group from `before` to `after` (both from
    switches()); threads started in between count from zero. Also the number
    of threads that ended in between (their switches are lost)."""
    return grouped_between(before, after), len(set(before) - set(after))


def thread_cpu_seconds(tid):
    with open(f"/proc/self/task/{tid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def cpu_seconds():
    """{thread id: (thread group, CPU seconds so far)}; the main thread, which
    runs the event loop on both sides, is the group "loop"."""
    return per_thread(thread_cpu_seconds, main_group="loop")


def cpu_between(before, after):
    """CPU seconds per thread group from `before` to `after` (both from
    cpu_seconds()), threads that ran less than a millisecond left out."""
    return {group: seconds for group, seconds in grouped_between(before, after).items() if seconds >= 0.001}


def mark(which):
    """A failing stat of a path named for `which` (BEGIN or END), which an
    strace log shows: the syscalls between the two marks are the measured ones."""
    try:
        os.stat(f"{MARKER_DIR}/{which}")
    except OSError:
        pass
