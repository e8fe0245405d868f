"""In which order the hashing threads serve content calls: whether a small
hash waits for large ones, whether a stream of smaller ones holds back a
large one, and how soon a cancelled call lets its content go. Not a test:
prints a table.

    VORN_BENCH_BUILDS=f65cb1a=../main/build:build /usr/bin/python3 bench/hashing_order.py

For each build folder named in VORN_BENCH_BUILDS (colon-separated, each
LABEL=FOLDER or FOLDER, labelled with the folder's name then; default
$VORN_BUILD_DIR or build), in interleaved rounds, a process of its own with
the tests' fake full node measures, REPEATS times each:

- "small alone": a commit_model_update of 2 MiB of `bytes`, from the call to
  its end, with nothing else running;
- "small beside large": the same call made by another client 20 ms after
  LARGE commit_model_update calls of 256 MiB each have started;
- "large, all ended": those large calls, from their start until the last has
  ended;
- "let go after cancel": a commit_model_update of 256 MiB cancelled 30 ms
  after it started (its hash running), from the cancel until the content's
  reference count is back where it was;
- "apart, first ended" and "apart, last ended": APART commit_model_update
  calls of 256 MiB made together, one per client, from their start until the
  first of them and the last of them has ended (and, below the table, in how
  many of those batches a call ended out of its wave: with T hashing
  threads, the calls made in places kT to kT+T-1 should end in those
  places);
- "large alone": a commit_model_update of 256 MiB with nothing else running;
- "large beside stream": the same call made 0.5 s after STREAM clients began
  to make score calls with 8 MiB of data one after another without pause
  (against the tests' scoring service, which answers in about a millisecond,
  so that the stream's hashes keep every hashing thread busy); the stream
  goes on until the large call has ended, or for 10 s at most;
- "stream call": each of those 8 MiB calls ended while the large call ran.

Three more cases measure a small call made while large hashes have run a
while, in a process of their own each (VORN_BENCH_CASES, comma-separated,
default order,late,pinned,wave; "order" is the one above):

- late: "late: small alone", the 2 MiB call alone; "late: 4 x 512 MiB,
  first" and "late: 4 x 512 MiB, last", four commit_model_update calls of
  512 MiB made together alone, one per client (so that each ends soon after
  its hash: one client's calls execute one after another), from their start
  until the first and the last has ended; "late: small at 0.85", the 2 MiB
  call made by another client at 0.85 of the time the first of those four
  took alone just before, beside four more (under load the four end
  unequally, and a small call made once one has ended finds a free thread).
- pinned: the process, and the test servers it starts, pinned to one CPU
  (the last this process may use), beside a busy process pinned there too
  (/usr/bin/python3 spinning, started before the child and killed after
  it), so one hashing thread: "pinned: small alone", "pinned: 1 GiB alone"
  (a commit_model_update of 1 GiB), and "pinned: small at 0.45" and
  "pinned: small at 0.8", the 2 MiB call made at that fraction of the time
  the 1 GiB call took alone just before, beside another.
- wave: the process, and the test servers it starts, pinned to two CPUs
  (the last two this process may use), so one hashing thread: "wave: small
  alone"; "wave: 2 x 512 MiB, first" and "wave: 2 x 512 MiB, last", two
  commit_model_update calls of 512 MiB made together alone, one per client
  (the second hash waits for the first: a second wave); "wave: small at
  1.25", the 2 MiB call made at 1.25 times the time the first of those two
  took alone just before, beside two more: the first call has ended then
  (its hash, then its execution) and the second hash still runs (with about
  half its time left on an idle machine).

Below the table: for each small call made beside large ones, in how many
of the calls every large call was still running when it was made (for the
wave case: the first had ended and the second still ran).

The table gives the median and the largest over all rounds, per build. The
collector stays at its defaults. Environment: VORN_BENCH_ROUNDS (default 5),
VORN_BENCH_REPEATS (default 3), VORN_BENCH_LARGE (default 8), VORN_BENCH_APART
(default 16), VORN_BENCH_STREAM (default 8), VORN_BENCH_CASES.
"""
import asyncio
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
ROUNDS = int(os.environ.get("VORN_BENCH_ROUNDS", "5"))
REPEATS = int(os.environ.get("VORN_BENCH_REPEATS", "3"))
LARGE = int(os.environ.get("VORN_BENCH_LARGE", "8"))
APART = int(os.environ.get("VORN_BENCH_APART", "16"))
STREAM = int(os.environ.get("VORN_BENCH_STREAM", "8"))
CASES = os.environ.get("VORN_BENCH_CASES", "order,late,pinned,wave").split(",")
STREAM_LIMIT = 10.0
CONTENT = 256 << 20
SMALL = 2 << 20
STREAMED = 8 << 20
LATE_COUNT = 4
LATE_CONTENT = 512 << 20
LATE_AT = 0.85
PINNED_CONTENT = 1 << 30
PINNED_AT = (0.45, 0.8)
WAVE_CONTENT = 512 << 20
WAVE_AT = 1.25
MEASURES = {
    "order": ["small alone", "small beside large", "large, all ended", "let go after cancel", "apart, first ended",
              "apart, last ended", "large alone", "large beside stream", "stream call"],
    "late": ["late: small alone", "late: 4 x 512 MiB, first", "late: 4 x 512 MiB, last", "late: small at 0.85"],
    "pinned": ["pinned: small alone", "pinned: 1 GiB alone"] + ["pinned: small at %g" % at for at in PINNED_AT],
    "wave": ["wave: small alone", "wave: 2 x 512 MiB, first", "wave: 2 x 512 MiB, last", "wave: small at 1.25"],
}


def measure_one_build(case):
    """In the child: the measures of `case` for the build in $VORN_BUILD_DIR, as JSON."""
    if case == "pinned":
        os.sched_setaffinity(0, {pinned_cpu()})  # before the module starts its threads
    elif case == "wave":
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[-2:]))  # one hashing thread
    sys.path.insert(0, str(REPO / "tests" / "support"))  # vorn_testkit
    from vorn_testkit import doubles, paths

    paths.use_built_module()
    import vorn_sdk
    from vorn_testkit.client import signing_node
    from vorn_testkit.transactions import object_id

    model, _ = object_id(0x71)
    url = "https://w.example/m.bin"
    small = bytes(range(256)) * (SMALL // 256)
    times = {name: [] for name in MEASURES[case]}
    threads = min(max(len(os.sched_getaffinity(0)) // 2, 1), 4)  # the hashing threads
    slipped = {"batches": 0, "out of wave": 0}
    # Small calls made as meant: every large call still ran (the first had
    # ended and the others still ran, when made later than the first ended).
    overlapped = {name: 0 for name in MEASURES[case] if " at " in name}

    async def small_beside(node, prefix, size, count, fractions):
        """The small call alone, `count` calls of `size` made together alone,
        one per client (until the first and the last ended), and the small
        call made at each of `fractions` of the time the first of those took
        alone just before, beside as many."""
        key = signing_node(node)
        large_clients = [await vorn_sdk.VornClient(node.url) for _ in range(count)]
        small_client = await vorn_sdk.VornClient(node.url)
        for client in large_clients + [small_client]:
            await client.commit_model_update(key, model, url, small)  # connected, warmed
        content = bytes(range(256)) * (size // 256)

        async def small_call():
            start = time.perf_counter()
            await small_client.commit_model_update(key, model, url, small)
            return time.perf_counter() - start

        def large_calls():
            return [asyncio.ensure_future(client.commit_model_update(key, model, url, content))
                    for client in large_clients]

        async def ended_after(began, call):
            await call
            return time.perf_counter() - began

        for _ in range(REPEATS):
            times[prefix + "small alone"].append(await small_call())
            start = time.perf_counter()
            ended = await asyncio.gather(*[ended_after(start, call) for call in large_calls()])
            alone = min(ended)
            times[MEASURES[case][1]].append(alone)
            if count > 1:
                times[MEASURES[case][2]].append(max(ended))
            for at in fractions:
                began = time.perf_counter()
                large = large_calls()
                await asyncio.sleep(max(0.0, at * alone - (time.perf_counter() - began)))
                running = sum(not call.done() for call in large)
                overlapped[prefix + "small at %g" % at] += running == count if at < 1 else 0 < running < count
                times[prefix + "small at %g" % at].append(await small_call())
                await asyncio.gather(*large)

    async def run(node, side):
        if case == "late":
            return await small_beside(node, "late: ", LATE_CONTENT, LATE_COUNT, [LATE_AT])
        if case == "pinned":
            return await small_beside(node, "pinned: ", PINNED_CONTENT, 1, PINNED_AT)
        if case == "wave":
            return await small_beside(node, "wave: ", WAVE_CONTENT, 2, [WAVE_AT])
        content = bytes(range(256)) * (CONTENT // 256)
        streamed = bytes(range(256)) * (STREAMED // 256)
        key = signing_node(node)
        large_client = await vorn_sdk.VornClient(node.url)
        small_client = await vorn_sdk.VornClient(node.url)
        await small_client.commit_model_update(key, model, url, small)  # connected, warmed
        apart_clients = [await vorn_sdk.VornClient(node.url) for _ in range(APART)]
        for client in apart_clients:
            await client.commit_model_update(key, model, url, small)
        stream_clients = [await vorn_sdk.VornClient(node.url, scoring_url=side.url) for _ in range(STREAM)]
        for client in stream_clients:
            await client.score("d", [], [], data=small)

        async def ended_after(began, call):
            await call
            return time.perf_counter() - began

        async def small_call():
            start = time.perf_counter()
            await small_client.commit_model_update(key, model, url, small)
            return time.perf_counter() - start

        for _ in range(REPEATS):
            times["small alone"].append(await small_call())
            began = time.perf_counter()
            large = [asyncio.ensure_future(large_client.commit_model_update(key, model, url, content))
                     for _ in range(LARGE)]
            await asyncio.sleep(0.02)
            times["small beside large"].append(await small_call())
            await asyncio.gather(*large)
            times["large, all ended"].append(time.perf_counter() - began)

            before = sys.getrefcount(content)
            task = asyncio.ensure_future(large_client.commit_model_update(key, model, url, content))
            await asyncio.sleep(0.03)
            start = time.perf_counter()
            task.cancel()
            while sys.getrefcount(content) > before and time.perf_counter() - start < 10:
                await asyncio.sleep(0.001)
            times["let go after cancel"].append(time.perf_counter() - start)
            try:
                await task
            except asyncio.CancelledError:
                pass

            began = time.perf_counter()
            ended = await asyncio.gather(*[
                ended_after(began, client.commit_model_update(key, model, url, content)) for client in apart_clients])
            times["apart, first ended"].append(min(ended))
            times["apart, last ended"].append(max(ended))
            by_end = sorted(range(APART), key=lambda i: ended[i])
            slipped["batches"] += 1
            slipped["out of wave"] += any(by_end[place] // threads != place // threads for place in range(APART))

            start = time.perf_counter()
            await large_client.commit_model_update(key, model, url, content)
            times["large alone"].append(time.perf_counter() - start)

            large_running = False
            stream_began = time.perf_counter()

            async def stream(client):
                while time.perf_counter() - stream_began < STREAM_LIMIT and not large_done.done():
                    start = time.perf_counter()
                    await client.score("d", [], [], data=streamed)
                    if large_running:
                        times["stream call"].append(time.perf_counter() - start)

            large_done = asyncio.get_running_loop().create_future()
            streams = [asyncio.ensure_future(stream(client)) for client in stream_clients]
            await asyncio.sleep(0.5)
            large_running = True
            start = time.perf_counter()
            await large_client.commit_model_update(key, model, url, content)
            times["large beside stream"].append(time.perf_counter() - start)
            large_running = False
            large_done.set_result(None)
            await asyncio.gather(*streams)

    node = doubles.FakeNode()
    side = doubles.SideServices()
    try:
        asyncio.run(run(node, side))
    finally:
        side.stop()
        node.stop()
    json.dump({"times": times, "slipped": slipped, "overlapped": overlapped}, sys.stdout)


def pinned_cpu():
    """The CPU the pinned case runs on: the last this process may use."""
    return max(os.sched_getaffinity(0))


def run_child(case, folder):
    """One child's measures of `case` for the build in `folder`; for the pinned
    case, beside a spinning process on the same CPU."""
    env = dict(os.environ, VORN_BUILD_DIR=str(folder))
    spinner = None
    if case == "pinned":
        cpu = pinned_cpu()
        spinner = subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"],
                                   preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    try:
        out = subprocess.run([sys.executable, __file__, "--child", case], env=env, check=True, capture_output=True,
                             text=True, timeout=600).stdout
    finally:
        if spinner is not None:
            spinner.kill()
            spinner.wait()
    return json.loads(out)


def main():
    from bench_builds import builds_named

    builds = builds_named()
    measures = [name for case in CASES for name in MEASURES[case]]
    results = {label: {name: [] for name in measures} for label in builds}
    slips = {label: [0, 0] for label in builds}
    overlaps = {label: {name: 0 for name in measures if " at " in name} for label in builds}
    loads = []
    for _ in range(ROUNDS):
        for case in CASES:
            for label, folder in builds.items():
                loads.append(os.getloadavg()[0])
                measured = run_child(case, folder)
                for name, values in measured["times"].items():
                    results[label][name].extend(values)
                slips[label][0] += measured["slipped"]["out of wave"]
                slips[label][1] += measured["slipped"]["batches"]
                for name, count in measured["overlapped"].items():
                    overlaps[label][name] += count
    loads.append(os.getloadavg()[0])

    def median(label, name):
        return statistics.median(results[label][name])

    print("cases %s; load average %.1f to %.1f (median %.1f) at the children's starts; %d rounds of %d" % (
        ",".join(CASES), min(loads), max(loads), statistics.median(loads), ROUNDS, REPEATS))
    if "order" in CASES:
        print("order: %d large content calls of %d MiB on one client, a small one of %d MiB; %d apart, one per "
              "client; a stream of %d MiB calls from %d clients" % (
                  LARGE, CONTENT >> 20, SMALL >> 20, APART, STREAMED >> 20, STREAM))
    if "pinned" in CASES:
        print("pinned: on CPU %d beside a spinning process" % pinned_cpu())
    if "wave" in CASES:
        print("wave: on CPUs %s" % ",".join(map(str, sorted(os.sched_getaffinity(0))[-2:])))
    print("%-24s" % "" + "".join("  %-17s" % label[:17] for label in builds))
    print("%-24s" % "ms" + "  median     max  " * len(builds))
    for name in measures:
        print("%-24s" % name + "".join("  %7.1f  %7.1f " % (1e3 * median(label, name), 1e3 * max(results[label][name]))
                                       for label in builds))
    for label, r in results.items():
        said = []
        if "order" in CASES:
            said.append("small beside large minus small alone, medians: %.1f ms; apart, first ended over last ended, "
                        "medians: %.2f; large beside stream over large alone, medians: %.2f (largest %.2f); apart "
                        "batches with a call out of its wave: %d of %d" % (
                            1e3 * (median(label, "small beside large") - median(label, "small alone")),
                            median(label, "apart, first ended") / median(label, "apart, last ended"),
                            median(label, "large beside stream") / median(label, "large alone"),
                            max(r["large beside stream"]) / median(label, "large alone"), *slips[label]))
        if "late" in CASES:
            said.append("late: small at %g minus small alone, medians: %.1f ms (largest %.1f)" % (
                LATE_AT, 1e3 * (median(label, "late: small at 0.85") - median(label, "late: small alone")),
                1e3 * (max(r["late: small at 0.85"]) - median(label, "late: small alone"))))
        if "pinned" in CASES:
            for at in PINNED_AT:
                name = "pinned: small at %g" % at
                said.append("pinned: small at %g minus small alone, medians: %.1f ms (largest %.1f)" % (
                    at, 1e3 * (median(label, name) - median(label, "pinned: small alone")),
                    1e3 * (max(r[name]) - median(label, "pinned: small alone"))))
        if "wave" in CASES:
            said.append("wave: small at %g minus small alone, medians: %.1f ms (largest %.1f)" % (
                WAVE_AT, 1e3 * (median(label, "wave: small at 1.25") - median(label, "wave: small alone")),
                1e3 * (max(r["wave: small at 1.25"]) - median(label, "wave: small alone"))))
        said.extend("%s made while %s: %d of %d" % (
            name, "the first large call had ended and the second still hashed" if name.startswith("wave")
            else "every large call still hashed", count, len(r[name])) for name, count in overlaps[label].items())
        print("%s: %s" % (label, "; ".join(said)))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        measure_one_build(sys.argv[2])
    else:
        main()
