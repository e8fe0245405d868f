"""Latency and throughput of VornClient.get_balance against a plain grpc.aio
stub, both reaching the same fake full node, and the time `import vorn_sdk`
takes. Not a test: prints a table with ratios (vorn_sdk / grpc.aio; below 1
means vorn_sdk is faster or smaller), each figure's target and whether it is
met.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/client_latency.py

Two nodes, each measured in turn: the Python fake node (tests/doubles/
fake_node.py) and, when built, the native node (bench/native_node.cc), whose
own time per call is a few microseconds. Beside them the floors: the same call
as raw bytes through gRPC C++ alone (bench/floor_caller.cc), with the
asynchronous API (the calling thread polls its own completion queue) and the
callback API (the calling thread blocks per call).

Under each node's throughput table, where the time goes with 8 clients: each
side's CPU time per call by group of threads (/proc/self/task) and the share
of the run its loop's thread was busy; a missed target gets the line that
says why.

The grpc.aio stub runs in a separate process (bench/grpc_aio_client.py):
grpcio never shares a process with vorn_sdk. Throughput runs one node process
per client, so the node is not what is measured. Both sides use asyncio's
default event loop. Every figure is the median of interleaved rounds: each
round measures every side once, one after the other, on the same nodes.
Environment: VORN_BENCH_CALLS (latency samples per round, default 3000),
VORN_BENCH_SECONDS (each throughput run, default 2), VORN_BENCH_ROUNDS
(default 3, at least 3).
"""
import asyncio
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from node_processes import (FLOOR_CALLER, GET_BALANCE, MODULE_DIR, ROOT, Nodes, balance_request,  # noqa: E402
                            native_available)
from vorn_testkit import paths  # noqa: E402

import task_counters  # noqa: E402

paths.use_built_module()

import vorn_sdk  # noqa: E402

from node_processes import ADDRESS  # noqa: E402

CALLS = int(os.environ.get("VORN_BENCH_CALLS", "3000"))
SECONDS = float(os.environ.get("VORN_BENCH_SECONDS", "2"))
ROUNDS = max(3, int(os.environ.get("VORN_BENCH_ROUNDS", "3")))
WARMUP = 300
CLIENT_COUNTS = (1, 8)
IMPORT_RUNS = 15
IMPORT_AIM_MS = 10.0
IMPORT_TARGET_MS = 19.0  # the most a median import may take; IMPORT_AIM_MS is the aim
# Targets of vorn_sdk / grpc.aio, by node: the median round trip (at most),
# its p99 (at most) and the throughput of 8 clients (at least).
MEDIAN_TARGET = {"python": 1.05, "native": 1.1}
P99_TARGET = 1.2
THROUGHPUT_TARGET = 1.0
NODE_NAMES = {"python": "Python fake node (tests/doubles/fake_node.py)",
              "native": "native node (bench/native_node.cc, gRPC C++ async generic service)"}
FLOORS = {"C++ async": "async", "C++ callback": "callback"}
LATENCY_SIDES = ("vorn_sdk", "grpc.aio") + tuple(FLOORS)
GRPC_SIDE = ROOT / "bench" / "grpc_aio_client.py"


def grpc_aio(job):
    done = subprocess.run(["/usr/bin/python3", str(GRPC_SIDE), json.dumps(job)],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError("grpc.aio side failed:\n" + done.stderr)
    return json.loads(done.stdout)


def floor(mode, url):
    """Round trips of the gRPC C++ floor caller in `mode` (async or callback)."""
    done = subprocess.run([str(FLOOR_CALLER), mode, url.removeprefix("http://"), GET_BALANCE,
                           balance_request().hex(), str(CALLS), str(WARMUP)],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError(f"floor caller ({mode}) failed:\n" + done.stderr)
    return json.loads(done.stdout)["samples_ns"]


async def vorn_latency(url):
    client = await vorn_sdk.VornClient(url)
    for _ in range(WARMUP):
        await client.get_balance(ADDRESS)
    samples = []
    for _ in range(CALLS):
        start = time.perf_counter_ns()
        await client.get_balance(ADDRESS)
        samples.append(time.perf_counter_ns() - start)
    return samples


async def vorn_throughput(urls):
    clients = [await vorn_sdk.VornClient(url) for url in urls]
    for client in clients:
        for _ in range(WARMUP):
            await client.get_balance(ADDRESS)
    deadline = time.perf_counter() + SECONDS

    async def loop(client):
        done = 0
        while time.perf_counter() < deadline:
            await client.get_balance(ADDRESS)
            done += 1
        return done

    before = task_counters.cpu_seconds()
    start = time.perf_counter()
    counts = await asyncio.gather(*(loop(client) for client in clients))
    seconds = time.perf_counter() - start
    return {"calls": sum(counts), "seconds": seconds,
            "cpu": task_counters.cpu_between(before, task_counters.cpu_seconds())}


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


IMPORT_PROBE = """
import os, sys, time
sys.path.insert(0, sys.argv[1])
start = time.perf_counter()
import vorn_sdk
seconds = time.perf_counter() - start
print(seconds, "asyncio" in sys.modules, len(os.listdir("/proc/self/task")))
"""

# The same import in two steps: the module's file mapped with every shared
# library it needs (and their static constructors), then the import proper,
# which finds the file mapped and runs only the module's initialisation.
IMPORT_SPLIT_PROBE = """
import ctypes, os, sys, time
sys.path.insert(0, sys.argv[1])
import importlib.machinery
spec = importlib.machinery.PathFinder.find_spec("vorn_sdk")
def libraries():
    with open("/proc/self/maps") as maps:
        return {line.split()[-1] for line in maps if ".so" in line}
before = libraries()
start = time.perf_counter()
ctypes.CDLL(spec.origin, os.RTLD_NOW)
loaded = time.perf_counter()
import vorn_sdk
done = time.perf_counter()
print(loaded - start, done - loaded, len(libraries() - before))
"""


def fresh_interpreters(probe):
    for _ in range(IMPORT_RUNS):
        yield subprocess.run(["/usr/bin/python3", "-c", probe, str(MODULE_DIR)],
                             capture_output=True, text=True, timeout=60, check=True).stdout.split()


def import_time():
    """`import vorn_sdk` in fresh interpreters: the times in ms, whether asyncio
    got imported, and the most threads seen right after the import."""
    times, asyncio_loaded, threads = [], False, 1
    for out in fresh_interpreters(IMPORT_PROBE):
        times.append(float(out[0]) * 1e3)
        asyncio_loaded |= out[1] == "True"
        threads = max(threads, int(out[2]))
    return times, asyncio_loaded, threads


def import_parts():
    """Medians in ms of the two steps of the import, and the number of shared
    libraries the first one maps."""
    runs = list(fresh_interpreters(IMPORT_SPLIT_PROBE))
    return (statistics.median(float(out[0]) * 1e3 for out in runs),
            statistics.median(float(out[1]) * 1e3 for out in runs), int(runs[0][2]))


def verdict(met):
    return "met" if met else "NOT met"


def latency_round(url, with_floors):
    """{side: (median, p99) in us} of one round on the node at `url`."""
    samples = {"vorn_sdk": asyncio.run(vorn_latency(url)),
               "grpc.aio": grpc_aio({"mode": "latency", "url": url, "calls": CALLS,
                                     "warmup": WARMUP})["samples_ns"]}
    if with_floors:
        for side, mode in FLOORS.items():
            samples[side] = floor(mode, url)
    return {side: (statistics.median(s) / 1e3, percentile(s, 0.99) / 1e3) for side, s in samples.items()}


def cpu_per_call(run):
    """{thread group: CPU us per call} of a throughput run, and "busy": the
    share of the run the loop's thread was on a CPU."""
    cost = {group: seconds / run["calls"] * 1e6 for group, seconds in run["cpu"].items()}
    cost["busy"] = run["cpu"].get("loop", 0.0) / run["seconds"]
    return cost


def throughput_round(nodes):
    """{client count: (vorn_sdk, grpc.aio) calls/s} of one round, and
    {side: cpu_per_call(...)} of its run with the most clients."""
    rates, costs = {}, {}
    for count in CLIENT_COUNTS:
        for node in nodes:
            node.clear_log()
        urls = [node.url for node in nodes[:count]]
        mine = asyncio.run(vorn_throughput(urls))
        other = grpc_aio({"mode": "throughput", "urls": urls, "seconds": SECONDS, "warmup": WARMUP})
        rates[count] = (mine["calls"] / mine["seconds"], other["calls"] / other["seconds"])
        if count == max(CLIENT_COUNTS):
            costs = {"vorn_sdk": cpu_per_call(mine), "grpc.aio": cpu_per_call(other)}
    return rates, costs


def measure_node(kind):
    """Medians over ROUNDS interleaved rounds against nodes of `kind`:
    ({side: (median, p99) us}, {count: (vorn_sdk, grpc.aio) calls/s},
    {side: {thread group: CPU us per call, "busy": share}} with the most clients)."""
    latencies, rates, costs = [], [], []
    with Nodes(max(CLIENT_COUNTS), kind=kind) as nodes:
        for _ in range(ROUNDS):
            latencies.append(latency_round(nodes[0].url, native_available()))
            round_rates, round_costs = throughput_round(nodes)
            rates.append(round_rates)
            costs.append(round_costs)
    latency = {side: (statistics.median(r[side][0] for r in latencies),
                      statistics.median(r[side][1] for r in latencies))
               for side in latencies[0]}
    rate = {count: (statistics.median(r[count][0] for r in rates), statistics.median(r[count][1] for r in rates))
            for count in CLIENT_COUNTS}
    cost = {side: {group: statistics.median(c[side].get(group, 0.0) for c in costs) for group in costs[0][side]}
            for side in costs[0]}
    return latency, rate, cost


def report_cost(cost, met):
    """Where a call's time goes in the throughput run with the most clients."""
    print(f"where the time goes with {max(CLIENT_COUNTS)} clients (CPU us per call by group of threads; "
          "the share of the run the loop's thread was busy):")
    for side, groups in cost.items():
        shown = sorted((group for group in groups if group not in ("loop", "busy") and groups[group] >= 0.5),
                       key=lambda group: -groups[group])
        print(f"  {side:<10} loop {groups['loop']:6.1f} (busy {groups['busy']:4.0%})"
              + "".join(f"  {group} {groups[group]:.1f}" for group in shown))
    if not met:
        mine, other = cost["vorn_sdk"], cost["grpc.aio"]
        print(f"  the loop's thread does {mine['loop'] / other['loop']:.2f}x grpc.aio's work per call but idles "
              f"{max(0.0, 1 - mine['busy']):.0%} of the run (grpc.aio {max(0.0, 1 - other['busy']):.0%}), waiting "
              "for outcomes: each one crosses the completion thread, which needs the interpreter lock for "
              "call_soon_threadsafe and gets it only when the loop's thread waits for events")


def report_node(kind, latency, rates, cost):
    """Prints one node's table; returns its (figure, measured, target, met) rows."""
    print(f"-- against the {NODE_NAMES[kind]}")
    sides = [side for side in LATENCY_SIDES if side in latency]
    print(f"{'round trip (us)':<30}" + "".join(f"{side:>13}" for side in sides)
          + "   ratio  target")
    targets = []
    for index, name, limit in ((0, "median", MEDIAN_TARGET[kind]), (1, "p99", P99_TARGET)):
        ratio = latency["vorn_sdk"][index] / latency["grpc.aio"][index]
        met = ratio <= limit
        print(f"{'get_balance, ' + name:<30}" + "".join(f"{latency[side][index]:13.1f}" for side in sides)
              + f"   {ratio:5.2f}  <= {limit:g}x grpc.aio: {verdict(met)}")
        targets.append((f"{kind} node: round trip {name} / grpc.aio", ratio, f"<= {limit:g}", met))
        if not met and name == "median":
            print(f"  {latency['vorn_sdk'][index] - latency['grpc.aio'][index]:.1f} us more a call: the reply "
                  "crosses one more thread than grpc.aio's, the completion thread (vorn-complete), which takes the "
                  "interpreter lock for call_soon_threadsafe (its switches are in the cost of one call)")
    print(f"{'throughput (calls/s)':<30}{'vorn_sdk':>13}{'grpc.aio':>13}   ratio  target (higher is better)")
    for count, (mine, other) in rates.items():
        ratio = mine / other
        line = f"{f'{count} client' + ('s' if count > 1 else '') + ' in one loop':<30}{mine:13.1f}{other:13.1f}" \
               f"   {ratio:5.2f}"
        if count == max(CLIENT_COUNTS):
            met = ratio >= THROUGHPUT_TARGET
            line += f"  >= {THROUGHPUT_TARGET:g}x grpc.aio: {verdict(met)}"
            targets.append((f"{kind} node: throughput of {count} clients / grpc.aio", ratio,
                            f">= {THROUGHPUT_TARGET:g}", met))
        print(line)
    report_cost(cost, targets[-1][3])
    first, last = CLIENT_COUNTS[0], CLIENT_COUNTS[-1]
    print(f"scaling {first} -> {last} clients: vorn_sdk {rates[last][0] / rates[first][0]:.2f}x, "
          f"grpc.aio {rates[last][1] / rates[first][1]:.2f}x")
    return targets


def main():
    """Prints the tables; returns the (figure, measured, target, met) rows."""
    kinds = ("python", "native") if native_available() else ("python",)
    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}; {CALLS} latency samples and "
          f"{SECONDS:g} s throughput runs per round; medians of {ROUNDS} interleaved rounds")
    if not native_available():
        print("(the native node and the floor callers are not built: configure with VORN_BUILD_BENCH=ON)")
    targets = []
    for kind in kinds:
        latency, rates, cost = measure_node(kind)
        targets += report_node(kind, latency, rates, cost)

    times, asyncio_loaded, threads = import_time()
    median = statistics.median(times)
    met = median <= IMPORT_TARGET_MS
    targets.append(("import vorn_sdk, median ms", median, f"<= {IMPORT_TARGET_MS:g}", met))
    aim = "under" if median < IMPORT_AIM_MS else "OVER"
    print(f"import vorn_sdk: median {median:.2f} ms, best {min(times):.2f} ms over {IMPORT_RUNS} fresh "
          f"interpreters; target <= {IMPORT_TARGET_MS:g} ms: {verdict(met)} ({aim} the {IMPORT_AIM_MS:g} ms aim); "
          f"asyncio imported: {asyncio_loaded}; threads after import: {threads}")
    mapping, initialising, libraries = import_parts()
    print(f"  of which: mapping the module and {libraries} shared libraries it needs (their static "
          f"constructors included) median {mapping:.2f} ms; the module's initialisation {initialising:.2f} ms")
    return targets


if __name__ == "__main__":
    main()
