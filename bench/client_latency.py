"""Latency and throughput of VornClient.get_balance against a plain grpc.aio
stub, both reaching the same fake full node (tests/doubles/fake_node.py), and
the time `import vorn_sdk` takes. Not a test: prints a table with ratios
(vorn_sdk / grpc.aio; below 1 means vorn_sdk is faster or smaller).

    VORN_BUILD_DIR=build /usr/bin/python3 bench/client_latency.py

The grpc.aio stub runs in a separate process (bench/grpc_aio_client.py):
grpcio never shares a process with vorn_sdk. Throughput runs one node process
per client, so the Python node is not what is measured. Both sides use
asyncio's default event loop and run one after the other, on the same nodes.
Environment: VORN_BENCH_CALLS (latency samples, default 3000),
VORN_BENCH_SECONDS (throughput run, default 3).
"""
import asyncio
import json
import os
import statistics
import subprocess
import sys
import time

from node_processes import MODULE_DIR, ROOT, Nodes

sys.path.insert(0, str(MODULE_DIR))

import vorn_sdk  # noqa: E402

from node_processes import ADDRESS  # noqa: E402

CALLS = int(os.environ.get("VORN_BENCH_CALLS", "3000"))
SECONDS = float(os.environ.get("VORN_BENCH_SECONDS", "3"))
WARMUP = 300
CLIENT_COUNTS = (1, 8)
IMPORT_RUNS = 15
IMPORT_LIMIT_MS = 10.0
GRPC_SIDE = ROOT / "bench" / "grpc_aio_client.py"


def grpc_aio(job):
    done = subprocess.run(["/usr/bin/python3", str(GRPC_SIDE), json.dumps(job)],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError("grpc.aio side failed:\n" + done.stderr)
    return json.loads(done.stdout)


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

    start = time.perf_counter()
    counts = await asyncio.gather(*(loop(client) for client in clients))
    return sum(counts) / (time.perf_counter() - start)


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


def row(name, ours, theirs, unit, lower_is_better=True):
    ratio = ours / theirs
    note = "" if lower_is_better else "  (higher is better)"
    print(f"{name:<34} {ours:12.1f} {theirs:12.1f} {unit:<8} ratio {ratio:5.2f}{note}")


def main():
    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}; "
          f"{CALLS} latency samples, {SECONDS:g} s throughput runs")
    with Nodes(max(CLIENT_COUNTS)) as nodes:
        ours = asyncio.run(vorn_latency(nodes[0].url))
        theirs = grpc_aio({"mode": "latency", "url": nodes[0].url, "calls": CALLS, "warmup": WARMUP})["samples_ns"]
        rates = {}
        for count in CLIENT_COUNTS:
            for node in nodes:
                node.clear_log()
            urls = [node.url for node in nodes[:count]]
            mine = asyncio.run(vorn_throughput(urls))
            other = grpc_aio({"mode": "throughput", "urls": urls, "seconds": SECONDS, "warmup": WARMUP})
            rates[count] = (mine, other["calls"] / other["seconds"])

    print(f"{'':<34} {'vorn_sdk':>12} {'grpc.aio':>12}")
    row("get_balance round trip, median", statistics.median(ours) / 1e3,
        statistics.median(theirs) / 1e3, "us")
    row("get_balance round trip, p99", percentile(ours, 0.99) / 1e3, percentile(theirs, 0.99) / 1e3, "us")
    for count, (mine, other) in rates.items():
        row(f"throughput, {count} client{'s' if count > 1 else ''}", mine, other, "calls/s",
            lower_is_better=False)
    ratio = statistics.median(ours) / statistics.median(theirs)
    print(f"latency target (median at most half of grpc.aio's): {'met' if ratio <= 0.5 else 'NOT met'} "
          f"(ratio {ratio:.2f})")
    first, last = CLIENT_COUNTS[0], CLIENT_COUNTS[-1]
    print(f"scaling {first} -> {last} clients: vorn_sdk {rates[last][0] / rates[first][0]:.2f}x, "
          f"grpc.aio {rates[last][1] / rates[first][1]:.2f}x")

    times, asyncio_loaded, threads = import_time()
    median = statistics.median(times)
    verdict = "ok" if median < IMPORT_LIMIT_MS else f"OVER {IMPORT_LIMIT_MS:g} ms"
    print(f"import vorn_sdk: median {median:.2f} ms, best {min(times):.2f} ms over {IMPORT_RUNS} fresh "
          f"interpreters ({verdict}); asyncio imported: {asyncio_loaded}; threads after import: {threads}")
    mapping, initialising, libraries = import_parts()
    print(f"  of which: mapping the module and {libraries} shared libraries it needs (their static "
          f"constructors included) median {mapping:.2f} ms; the module's initialisation {initialising:.2f} ms")


if __name__ == "__main__":
    main()
