"""Large requests beside other work: how long 16 MiB requests made one after
another take, and how long another client's calls wait while a 16 MiB request
is held by a receiver that pauses. Not a test: prints a table per build.

    /usr/bin/python3 bench/large_requests.py BUILD [BUILD ...]

Each BUILD is a build folder (as VORN_BUILD_DIR names one). Rounds are
interleaved: each round runs every build once, in a fresh process, against
the same fake node (tests/doubles/fake_node.py), which refuses each
simulation once it has read its request. Per round and build:
- row: ROW calls of simulate_transaction with a 16 MiB transaction, one after
  another on one client; the time of each.
- paused: a client sends a 16 MiB simulation through a proxy
  (tests/doubles/pausing_proxy.py) that stops reading it for PAUSE seconds
  after its first MiB, while another client calls get_balance every 20 ms on
  a second fake node (the first reads the 16 MiB in Python, which holds up
  its other answers) until the upload has ended; the time of each such call.
Environment: VORN_BENCH_ROUNDS (default 3), VORN_BENCH_ROW (default 12).
"""
import asyncio
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))  # vorn_testkit

ROUNDS = int(os.environ.get("VORN_BENCH_ROUNDS", "3"))
ROW = int(os.environ.get("VORN_BENCH_ROW", "12"))
REQUEST = 16 << 20
PAUSE = 3.0
ADDRESS = "0x" + "ab" * 32


def child(node_port, other_port):
    from vorn_testkit import doubles, paths
    from vorn_testkit.transactions import add_validator

    paths.use_built_module()
    import vorn_sdk

    tx = add_validator(REQUEST)[1]
    proxy = doubles.PausingProxy(node_port)
    url = "http://127.0.0.1:%d" % node_port
    other_url = "http://127.0.0.1:%d" % other_port

    async def attempt(call):
        try:
            await call
        except RuntimeError:
            pass

    async def main():
        client = await vorn_sdk.VornClient(url)
        await client.get_balance(ADDRESS)
        row = []
        for _ in range(ROW):
            start = time.monotonic()
            await attempt(client.simulate_transaction(tx))
            row.append(time.monotonic() - start)
        other = await vorn_sdk.VornClient(other_url)
        await other.get_balance(ADDRESS)
        uploader = await vorn_sdk.VornClient(proxy.url)
        await attempt(uploader.get_balance(ADDRESS))
        proxy.pause(after=1 << 20, seconds=PAUSE)
        upload = asyncio.ensure_future(attempt(uploader.simulate_transaction(tx)))
        deadline = time.monotonic() + 60
        while not proxy.paused() and time.monotonic() < deadline:
            await asyncio.sleep(0.01)
        beside = []
        while not upload.done() and time.monotonic() < deadline:
            start = time.monotonic()
            await other.get_balance(ADDRESS)
            beside.append(time.monotonic() - start)
            await asyncio.sleep(0.02)
        await asyncio.wait_for(upload, 120)
        return {"row": row, "paused": beside}

    try:
        print(json.dumps(asyncio.run(asyncio.wait_for(main(), ROW * 120 + 300))), flush=True)
    finally:
        proxy.stop()
    os._exit(0)


def summary(values):
    values = sorted(values)
    return "%.3f / %.3f / %.3f" % (values[0], statistics.median(values), values[-1]) if values else "-"


def main(builds):
    from vorn_testkit import doubles

    node = doubles.FakeNode()
    other = doubles.FakeNode()
    node.fail("SimulateTransaction", 9, "refused here", repeat=True)
    balances = doubles.messages("state_service")
    node.reply("GetBalance", balances.GetBalanceResponse(balance=1), repeat=True)
    other.reply("GetBalance", balances.GetBalanceResponse(balance=1), repeat=True)
    results = {build: {"row": [], "paused": []} for build in builds}
    try:
        for round_ in range(ROUNDS):
            for build in builds:
                environment = dict(os.environ, VORN_BUILD_DIR=str(pathlib.Path(build).resolve()))
                command = [sys.executable, __file__, "--child", str(node.port), str(other.port)]
                done = subprocess.run(command, env=environment, capture_output=True, text=True,
                                      timeout=ROW * 150 + 400)
                if done.returncode != 0:
                    raise SystemExit("%s failed: %s" % (build, done.stderr[-2000:]))
                measured = json.loads(done.stdout.splitlines()[-1])
                for key in results[build]:
                    results[build][key].extend(measured[key])
                print("round %d %s: row %s s, beside the pause %s s (%d calls)" % (
                    round_ + 1, build, summary(measured["row"]), summary(measured["paused"]),
                    len(measured["paused"])), flush=True)
                node.clear()
                node.fail("SimulateTransaction", 9, "refused here", repeat=True)
                node.reply("GetBalance", balances.GetBalanceResponse(balance=1), repeat=True)
    finally:
        node.stop()
        other.stop()
    print()
    print("| build | 16 MiB in a row: fastest / median / slowest (s) | over 3 s | "
          "beside a paused upload: fastest / median / slowest (s) | over 0.3 s |")
    print("|---|---|---|---|---|")
    for build, result in results.items():
        print("| %s | %s | %d of %d | %s | %d of %d |" % (
            build, summary(result["row"]), sum(t > 3 for t in result["row"]), len(result["row"]),
            summary(result["paused"]), sum(t > 0.3 for t in result["paused"]), len(result["paused"])))
    print("load average at the end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(int(sys.argv[2]), int(sys.argv[3]))
    elif len(sys.argv) > 1:
        main(sys.argv[1:])
    else:
        raise SystemExit(__doc__)
