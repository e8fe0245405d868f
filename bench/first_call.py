"""A process's first call: how long the first `await VornClient(url)` and its
first `get_balance` take together, the call that starts gRPC's threads. Not a
test: prints a table per build, with ratios to the reference build.

    VORN_BENCH_BUILDS=new=build:old=../old/build /usr/bin/python3 bench/first_call.py

For each build folder named in VORN_BENCH_BUILDS (colon-separated, each
LABEL=FOLDER or FOLDER, labelled with the folder's name then; default
VORN_BUILD_DIR, else build), ROUNDS fresh processes (VORN_BENCH_ROUNDS,
default 20), interleaved: each round runs every build once, the first build
of the round moving by one each round so that no build always runs first.
The reference, whose figures the ratios divide by, is the last build named.

Each process imports the module (not timed), then, in asyncio's default loop,
times the constructor, the first get_balance and a second one against the
same Python fake node (tests/doubles/fake_node.py, started once by this
script and left running for every process). "first call" is the constructor
and the first get_balance together. Then, after the second call, the process
reads its threads by name (/proc/self/task, as bench/thread_count.py counts
them) and its VmSize and VmRSS (/proc/self/status), with no limit set.

Printed per build: the median and p90 of each time in ms; the ratio of the
first call's median and p90 to the reference's, and the median of the
per-round ratios; the load average at the processes' starts; the threads
after the first call (the most frequent set, how many processes had
another and how each other set differs from it: a thread counts under its
creator's name until it names itself); VmSize and VmRSS (medians, and the
range of VmSize).
"""
import asyncio
import collections
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "support"))  # vorn_testkit

sys.path.insert(0, str(HERE))

from bench_builds import builds_named  # noqa: E402

ROUNDS = int(os.environ.get("VORN_BENCH_ROUNDS", "20"))
CHILD_TIMEOUT = 120
TIMES = ("first call", "constructor", "first get_balance", "second get_balance")


def child(url):
    # thread_count imports the module from $VORN_BUILD_DIR; the import is not timed.
    from thread_count import GRPC_NAMES, threads
    import vorn_sdk
    from node_processes import ADDRESS

    async def calls():
        start = time.perf_counter()
        client = await vorn_sdk.VornClient(url)
        made = time.perf_counter()
        await client.get_balance(ADDRESS)
        first = time.perf_counter()
        await client.get_balance(ADDRESS)
        second = time.perf_counter()
        names = threads()
        return {"first call": first - start, "constructor": made - start,
                "first get_balance": first - made, "second get_balance": second - first,
                "threads": dict(names), "grpc": sum(n for name, n in names.items() if name.startswith(GRPC_NAMES))}

    measured = asyncio.run(calls())
    with open("/proc/self/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmSize", "VmRSS"):
                measured[key] = int(value.split()[0])  # kB
    print(json.dumps(measured), flush=True)
    os._exit(0)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def run_child(folder, url):
    environment = dict(os.environ, VORN_BUILD_DIR=str(folder))
    done = subprocess.run(["/usr/bin/python3", __file__, "--child", url], env=environment,
                          capture_output=True, text=True, timeout=CHILD_TIMEOUT)
    if done.returncode != 0:
        raise SystemExit("%s failed: %s" % (folder, done.stderr[-2000:]))
    return json.loads(done.stdout.splitlines()[-1])


def main():
    from node_processes import NodeProcess

    builds = builds_named()
    labels = list(builds)
    reference = labels[-1]
    runs = {label: [] for label in labels}
    loads = []
    node = NodeProcess()
    try:
        node.script_balance()
        for round_ in range(ROUNDS):
            order = labels[round_ % len(labels):] + labels[:round_ % len(labels)]
            for label in order:
                loads.append(os.getloadavg()[0])
                runs[label].append(run_child(builds[label], node.url))
                node.clear_log()
    finally:
        node.stop()
    loads.append(os.getloadavg()[0])

    print("%d CPUs allowed; load average %.1f to %.1f (median %.1f) at the processes' starts; "
          "%d rounds, a fresh process per build each round; reference %s" % (
              len(os.sched_getaffinity(0)), min(loads), max(loads), statistics.median(loads), ROUNDS,
              reference))
    print("%-20s" % "ms, median / p90" + "".join("  %-19s" % label[:19] for label in labels))
    for name in TIMES:
        print("%-20s" % name + "".join(
            "  %8.1f / %8.1f" % (1e3 * statistics.median(r[name] for r in runs[label]),
                                 1e3 * percentile([r[name] for r in runs[label]], 0.9))
            for label in labels))
    ref = [r["first call"] for r in runs[reference]]
    for label in labels:
        mine = [r["first call"] for r in runs[label]]
        per_round = [a / b for a, b in zip(mine, ref)]
        print("%s: first call / %s's: median %.2f, p90 %.2f, per round (median) %.2f" % (
            label, reference, statistics.median(mine) / statistics.median(ref),
            percentile(mine, 0.9) / percentile(ref, 0.9), statistics.median(per_round)))
    print()
    for label in labels:
        sets = collections.Counter(json.dumps(sorted(r["threads"].items())) for r in runs[label])
        usual, count = sets.most_common(1)[0]
        names = dict(json.loads(usual))
        grpc = [r["grpc"] for r in runs[label]]
        sizes = [r["VmSize"] / 1024 for r in runs[label]]
        print("%s: threads after the first call: %s; all %d (gRPC's %d to %d); %d of %d processes had another set" % (
            label, ", ".join("%s %d" % item for item in sorted(names.items())), sum(names.values()),
            min(grpc), max(grpc), len(runs[label]) - count, len(runs[label])))
        others = collections.Counter()
        for r in runs[label]:
            if json.dumps(sorted(r["threads"].items())) != usual:
                change = collections.Counter(r["threads"])
                change.subtract(names)
                others[", ".join("%s %+d" % item for item in sorted(change.items()) if item[1])] += 1
        for change, count in others.most_common():
            print("%s:   %d of them: %s" % (label, count, change))
        print("%s: VmSize median %.0f MiB (%.0f to %.0f), VmRSS median %.1f MiB" % (
            label, statistics.median(sizes), min(sizes), max(sizes),
            statistics.median(r["VmRSS"] / 1024 for r in runs[label])))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2])
    else:
        main()
