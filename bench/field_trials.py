"""The first client as programs in the field meet it, per build: a process
starved (SCHED_IDLE, pinned to one CPU beside two busy loops there), stopped
for 6 s during its first call (SIGSTOP, as a shell's job control or a
debugger does), under an address-space limit (ulimit -v), with
GRPC_DNS_RESOLVER=system and the node named localhost, and with three
threads of the program encrypting 16 MiB beside the first client. Not a test:
prints, per build and case, how the processes' calls ended.

    /usr/bin/python3 bench/field_trials.py BUILD [BUILD ...]

Each process makes a client and calls get_balance five times, each call
bounded at 60 s; under an address-space limit it then lifts the limit and
calls again. A process counts as "broken" when any call says the process must
restart, "no outcome" when a call outlived its bound, "aborted" when the
process died. Environment: VORN_FIELD_RUNS (processes per case, default 6).
"""
import collections
import json
import os
import pathlib
import random
import signal
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))  # vorn_testkit

from vorn_testkit import doubles  # noqa: E402

RUNS = int(os.environ.get("VORN_FIELD_RUNS", "6"))

CHILD = r"""
import asyncio, json, os, resource, sys, threading
sys.path.insert(0, sys.argv[1])
import vorn_sdk
URL, CASE, LIMIT_MIB = sys.argv[2], sys.argv[3], int(sys.argv[4])
ADDRESS = "0x" + "ab" * 32

def report(*line):
    print(json.dumps(line), flush=True)

async def call(what, make):
    try:
        result = await asyncio.wait_for(make(), 60)
        report(what, "ok")
        return result
    except asyncio.TimeoutError:
        report(what, "no outcome")
    except Exception as error:
        report(what, f"{type(error).__name__}: {error}")

async def calls(phase):
    client = await call(phase + " constructor", lambda: vorn_sdk.VornClient(URL))
    if client is not None:
        for _ in range(5):
            await call(phase + " get_balance", lambda: client.get_balance(ADDRESS))

async def main():
    if CASE == "starved":
        os.sched_setscheduler(0, os.SCHED_IDLE, os.sched_param(0))
    encrypting = []
    if CASE == "encrypting":
        data = os.urandom(16 << 20)
        def encrypt():
            while not encrypting:
                sealed, key = vorn_sdk.VornClient.encrypt_weights(data)
                assert vorn_sdk.VornClient.decrypt_weights(sealed, key) == data
        threads = [threading.Thread(target=encrypt) for _ in range(3)]
        for thread in threads:
            thread.start()
    if LIMIT_MIB:
        with open("/proc/self/status") as status:
            held = next(int(line.split()[1]) >> 10 for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT_MIB << 20, resource.RLIM_INFINITY))
        report("held at the limit", held)
    report("begin", "the first call")
    await calls("first")
    if LIMIT_MIB:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        await calls("raised")
    if CASE == "encrypting":
        encrypting.append(True)
        for thread in threads:
            thread.join()

asyncio.run(main())
sys.stdout.flush()
os._exit(0)
"""


def run_case(build, url, case, limit_mib=0):
    environment = dict(os.environ)
    environment.pop("GRPC_DNS_RESOLVER", None)
    command = [sys.executable, "-c", CHILD, str(pathlib.Path(build).resolve() / "src" / "python"), url, case,
               str(limit_mib)]
    spinners = []
    if case == "system":
        environment["GRPC_DNS_RESOLVER"] = "system"
        command[4] = url.replace("127.0.0.1", "localhost")
    if case == "starved":
        command = ["taskset", "-c", "0"] + command
        spinners = [subprocess.Popen(["taskset", "-c", "0", "sh", "-c", "while :; do :; done"]) for _ in range(2)]
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
    try:
        if case == "stopped":
            line = child.stdout.readline()  # "begin": the first call starts now
            time.sleep(random.uniform(0.0, 0.03))
            child.send_signal(signal.SIGSTOP)
            time.sleep(6)
            child.send_signal(signal.SIGCONT)
            out, err = child.communicate(timeout=600)
            out = line + out
        else:
            out, err = child.communicate(timeout=600)
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()
    lines = [json.loads(line) for line in out.splitlines() if line.startswith("[")]
    outcomes = [line[1] for line in lines if line[0].endswith(("constructor", "get_balance"))]
    if child.returncode != 0:
        return "aborted (%s): %s" % (child.returncode, err.strip().splitlines()[-1:] if err.strip() else "")
    if any("must restart" in outcome for outcome in outcomes):
        return "broken: " + next(outcome for outcome in outcomes if "must restart" in outcome)[:160]
    if "no outcome" in outcomes:
        return "no outcome"
    raised = [line[1] for line in lines if line[0].startswith("raised")]
    first = [line[1] for line in lines if line[0].startswith("first")]
    if limit_mib:
        first_text = "ok" if all(o == "ok" for o in first) else "first call failed: " + next(
            o for o in first if o != "ok")[:120]
        return first_text + "; raised " + ("ok" if raised and all(o == "ok" for o in raised) else str(raised[:2]))
    return "ok" if all(o == "ok" for o in first) else "failed: " + next(o for o in first if o != "ok")[:160]


def main():
    builds = sys.argv[1:] or ["build"]
    node = doubles.FakeNode()
    balances = doubles.messages("state_service")
    node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    cases = [("starved", 0), ("stopped", 0), ("system", 0), ("encrypting", 0)] + [
        ("limited", mib) for mib in (1300, 1500, 1800, 2600)]
    load = os.getloadavg()[0]
    print(f"{os.cpu_count()} CPUs; load average {load:.1f}; {RUNS} processes per build and case")
    try:
        for case, mib in cases:
            tallies = {build: collections.Counter() for build in builds}
            for _ in range(RUNS):
                for build in builds:  # interleaved
                    tallies[build][run_case(build, node.url, case, mib)] += 1
            for build in builds:
                label = case + (f" {mib} MiB" if mib else "")
                for outcome, count in tallies[build].most_common():
                    print(f"{label:18} {build:20} {count}x {outcome}")
    finally:
        node.stop()


if __name__ == "__main__":
    main()
