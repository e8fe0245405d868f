"""What one get_balance call costs the calling process, vorn_sdk and a plain
grpc.aio stub side by side, each in a process of its own against the same
node: voluntary context switches per call for each group of threads (from
/proc/self/task/*/status and comm) and, when strace is installed, system
calls per call (futex and getpid singled out). Not a test: prints a table.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/call_cost.py [calls]

The node is the native one (bench/native_node.cc) when built, the Python
fake node otherwise; it runs in its own process, so its cost is not counted.
Counts are medians of interleaved rounds. Under strace the calls are slower,
which may change how often threads find work already waiting; the switch
counts come from runs without it.
Environment: VORN_BENCH_ROUNDS (default 3).
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import pathlib
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

import task_counters  # noqa: E402
from node_processes import ADDRESS, ROOT, Nodes, native_available  # noqa: E402
from vorn_testkit import paths  # noqa: E402

CALLS = 2000
STRACE_CALLS = 300
WARMUP = 300
ROUNDS = max(3, int(os.environ.get("VORN_BENCH_ROUNDS", "3")))
SIDES = ("vorn_sdk", "grpc.aio")
SWITCH_TARGET = 6
FUTEX_TARGET = 12
SYSCALL = re.compile(r"^\d+\s+([a-z_0-9]+)\(")

# The vorn_sdk side, run as `python3 call_cost.py --child URL CALLS WARMUP`.
VORN_CHILD = ["/usr/bin/python3", os.path.abspath(__file__), "--child"]
GRPC_CHILD = ["/usr/bin/python3", str(ROOT / "bench" / "grpc_aio_client.py")]


def child(url, calls, warmup):
    import asyncio
    paths.use_built_module()
    import vorn_sdk

    async def run():
        client = await vorn_sdk.VornClient(url)
        for _ in range(warmup):
            await client.get_balance(ADDRESS)
        before = task_counters.switches()
        task_counters.mark(task_counters.BEGIN)
        for _ in range(calls):
            await client.get_balance(ADDRESS)
        task_counters.mark(task_counters.END)
        groups, ended = task_counters.switches_between(before, task_counters.switches())
        return {"switches": groups, "ended_threads": ended}

    print(json.dumps(asyncio.run(run())))


def command(side, url, calls):
    if side == "vorn_sdk":
        return VORN_CHILD + [url, str(calls), str(WARMUP)]
    return GRPC_CHILD + [json.dumps({"mode": "cost", "url": url, "calls": calls, "warmup": WARMUP})]


def run_side(argv):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError(f"{argv[1]} failed:\n{done.stderr}")
    return json.loads(done.stdout.splitlines()[-1])


def syscalls_between_marks(log):
    """{syscall name: count} of the lines between the two markers."""
    counts, inside = {}, False
    for line in log:
        if task_counters.MARKER_DIR in line:
            inside = f"/{task_counters.BEGIN}" in line
            continue
        match = SYSCALL.match(line) if inside else None
        if match:
            counts[match[1]] = counts.get(match[1], 0) + 1
    return counts


def traced(side, url, calls, strace):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        run_side([strace, "-f", "-qq", "-o", log.name] + command(side, url, calls))
        return syscalls_between_marks(log)


def median_per_key(rounds):
    keys = set().union(*rounds)
    return {key: statistics.median(r.get(key, 0) for r in rounds) for key in keys}


def measure(url, calls=CALLS, strace_calls=STRACE_CALLS):
    """{side: {"switches": {group: per call}, "syscalls": {name: per call} or
    None, "ended_threads": n}}, medians of ROUNDS interleaved rounds."""
    strace = shutil.which("strace")
    switches = {side: [] for side in SIDES}
    syscalls = {side: [] for side in SIDES}
    ended = {side: 0 for side in SIDES}
    for _ in range(ROUNDS):
        for side in SIDES:
            result = run_side(command(side, url, calls))
            switches[side].append({k: v / calls for k, v in result["switches"].items()})
            ended[side] = max(ended[side], result["ended_threads"])
            if strace:
                counts = traced(side, url, strace_calls, strace)
                syscalls[side].append({k: v / strace_calls for k, v in counts.items()})
    return {side: {"switches": median_per_key(switches[side]),
                   "syscalls": median_per_key(syscalls[side]) if strace else None,
                   "ended_threads": ended[side]} for side in SIDES}


def report(costs, calls=CALLS, strace_calls=STRACE_CALLS):
    """Prints the table of measure()'s result."""
    print(f"voluntary context switches per call ({calls} calls, median of {ROUNDS} rounds):")
    for side in SIDES:
        groups = costs[side]["switches"]
        shown = ", ".join(f"{name} {value:.2f}" for name, value in
                          sorted(groups.items(), key=lambda item: -item[1]) if value >= 0.01)
        note = f"; {costs[side]['ended_threads']} thread(s) ended meanwhile, not counted" \
            if costs[side]["ended_threads"] else ""
        print(f"  {side:<9} all threads {sum(groups.values()):6.2f}  ({shown}{note})")
    if costs[SIDES[0]]["syscalls"] is None:
        print("system calls per call: strace is not installed (scripts/install-deps installs it)")
        return
    print(f"system calls per call (strace -f, {strace_calls} calls, median of {ROUNDS} rounds):")
    for side in SIDES:
        calls_of = costs[side]["syscalls"]
        top = sorted(calls_of.items(), key=lambda item: -item[1])[:6]
        print(f"  {side:<9} all {sum(calls_of.values()):6.1f}  futex {calls_of.get('futex', 0):5.1f}  "
              f"getpid {calls_of.get('getpid', 0):4.1f}  (most: "
              + ", ".join(f"{name} {value:.1f}" for name, value in top) + ")")


def targets(costs):
    """(figure, measured, target text, met) rows of vorn_sdk's cost targets."""
    ours = costs["vorn_sdk"]
    rows = [("voluntary context switches per call", sum(ours["switches"].values()),
             f"<= {SWITCH_TARGET}", sum(ours["switches"].values()) <= SWITCH_TARGET)]
    if ours["syscalls"] is not None:
        futex = ours["syscalls"].get("futex", 0)
        rows.append(("futex calls per call", futex, f"<= {FUTEX_TARGET}", futex <= FUTEX_TARGET))
    return rows


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else CALLS
    kind = "native" if native_available() else "python"
    with Nodes(1, kind=kind) as nodes:
        print(f"against the {kind} node")
        costs = measure(nodes[0].url, calls)
    report(costs, calls)
    for name, value, target, met in targets(costs):
        print(f"vorn_sdk {name}: {value:.2f}, target {target}: {'met' if met else 'NOT met'}")


if __name__ == "__main__":
    main()
