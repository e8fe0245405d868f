"""gRPC's own threads, as the first client starts them: how many run after
it, and that a start is judged by whether the thread was created, never by
how soon it ran. gRPC's threads are made slow through the preloaded library
tests/cpp/preload/thread_faults.c (gRPC starts its threads through libgpr),
in a process of each case's own."""
import json
import os
import re
import subprocess
import sys

import pytest

from vorn_testkit import doubles, paths, preloaded, sanitizers

pytestmark = pytest.mark.timeout(240)

SCRIPT = r"""
import asyncio, collections, ctypes, json, os, sys, time
sys.path.insert(0, sys.argv[1])
faults = ctypes.CDLL(sys.argv[2])
import vorn_sdk

URL, SKIP, CREATE_MS, RUN_MS = sys.argv[4], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
BOUND = float(sys.argv[8])
ADDRESS = "0x" + "ab" * 32

def report(what, value):
    print(json.dumps([what, value]), flush=True)

async def outcome(call):
    try:
        return repr(await asyncio.wait_for(call, BOUND))
    except Exception as error:
        return f"{type(error).__name__}: {error}"

async def main():
    faults.vorn_slow_library_thread_starts(b"libgpr", SKIP, CREATE_MS, RUN_MS)
    started = time.monotonic()
    first = await vorn_sdk.VornClient(URL)
    report("first", await outcome(first.get_balance(ADDRESS)))
    report("first call took", time.monotonic() - started)
    report("gRPC starts seen", faults.vorn_slow_library_thread_starts_seen())
    second = await vorn_sdk.VornClient(URL)
    report("second", await outcome(second.get_balance(ADDRESS)))
    report("first again", await outcome(first.get_balance(ADDRESS)))
    # The threads held run, and name themselves, within the hold.
    deadline = time.monotonic() + BOUND
    while True:
        names = collections.Counter()
        for task in os.listdir("/proc/self/task"):
            try:
                with open(f"/proc/self/task/{task}/comm") as comm:
                    names[comm.read().strip()] += 1
            except FileNotFoundError:
                pass
        if "grpc-starting" not in names or time.monotonic() > deadline:
            break
        await asyncio.sleep(0.1)
    report("threads", dict(names))

asyncio.run(main())
sys.stdout.flush()
os._exit(0)
"""

CPUS = os.sysconf("SC_NPROCESSORS_CONF")  # gRPC counts the configured CPUs, not the usable ones


POOL = min(max(CPUS, 2), 32)
# gRPC's starts before its executors grow: when initialised, an executor's
# first thread each and its timer thread; then its event engine's pool and
# timer thread.
STARTS_BEFORE_GROWTH = 3 + POOL + 1


@pytest.mark.parametrize("resolver, skip, create_ms, run_ms", [
    # Each thread the executors add runs 6 s after it was created, as in a
    # process stopped or starved across the first call: longer than any
    # wait for it.
    (None, STARTS_BEFORE_GROWTH, 0, 6000),
    ("native", STARTS_BEFORE_GROWTH, 0, 6000),
    # Each of gRPC's starts takes 50 ms: the first call starts some 30 threads
    # slowly.
    (None, 0, 50, 0),
], ids=["held", "held native", "slow starts"])
def test_gRPCs_threads_that_run_late_are_waited_for_not_given_up(fake_node, monkeypatch, resolver, skip, create_ms,
                                                                 run_ms):
    """Every call works; then each of gRPC's executors runs two threads per
    configured CPU, and its other threads are those it starts first."""
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    url = fake_node.url
    if resolver is None:
        monkeypatch.delenv("GRPC_DNS_RESOLVER", raising=False)
    else:
        monkeypatch.setenv("GRPC_DNS_RESOLVER", resolver)
        url = url.replace("127.0.0.1", "localhost")
    bound = 60 if sanitizers.preloaded() else 30
    done = preloaded.run_script(SCRIPT, url, skip, create_ms, run_ms, bound, timeout=4 * bound)
    assert done.returncode == 0, (done.stdout, done.stderr[-3000:])
    reported = dict(json.loads(line) for line in done.stdout.splitlines())
    assert reported["first"] == reported["second"] == reported["first again"] == "1.5", reported
    assert reported["gRPC starts seen"] > 0
    threads = reported["threads"]
    # The executors' threads all start with the first client, and no other
    # start of gRPC's is left behind.
    executor = 2 * CPUS
    assert threads.get("default-executo") == executor, threads
    assert threads.get("resolver-execut") == (executor if resolver == "native" else 1), threads
    assert threads.get("grpc_global_tim", 0) in (1, 2), threads
    assert threads.get("timer_manager") == 1, threads
    assert POOL <= threads.get("event_engine", 0) <= POOL + 2, threads
    assert "grpc-starting" not in threads, threads


AS_SCRIPT = r"""
import asyncio, json, os, resource, sys
sys.path.insert(0, sys.argv[1])
import vorn_sdk

URL, ROOM_MIB, BOUND = sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
ADDRESS = "0x" + "ab" * 32

def reserved_mib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) >> 10 for line in status if line.startswith("VmSize:"))

async def outcome(make):
    try:
        client = await asyncio.wait_for(vorn_sdk.VornClient(URL), BOUND)
        return repr(await asyncio.wait_for(client.get_balance(ADDRESS), BOUND))
    except Exception as error:
        return f"{type(error).__name__}: {error}"

async def main():
    resource.setrlimit(resource.RLIMIT_AS, ((reserved_mib() + ROOM_MIB) << 20, resource.RLIM_INFINITY))
    print(json.dumps(["limited", await outcome(None)]), flush=True)
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(json.dumps(["raised", await outcome(None)]), flush=True)

asyncio.run(main())
sys.stdout.flush()
os._exit(0)
"""


@pytest.mark.skipif(sanitizers.preloaded() is not None, reason="a sanitizer's runtime reserves address space of its own")
@pytest.mark.parametrize("room_mib", [300, 1200])
def test_an_address_space_too_short_for_gRPCs_threads_fails_the_first_call_until_raised(fake_node, room_mib):
    """An address-space limit (ulimit -v) with room for gRPC's threads' stacks
    but not their memory arenas: the first call fails naming the limit, gRPC
    is left untouched, and once the limit is raised the next call works."""
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    command = [sys.executable, "-c", AS_SCRIPT, str(paths.MODULE_DIR), fake_node.url, str(room_mib), "30"]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, (done.stdout, done.stderr[-3000:])
    reported = dict(json.loads(line) for line in done.stdout.splitlines())
    assert re.fullmatch(r"RuntimeError: vorn_sdk could not start gRPC's threads: [^,]+, the address space at its "
                        r"limit of \d+ MiB \(ulimit -v\), where gRPC's threads take up to \d+ MiB "
                        r"\(gRPC needs room for \d+ threads\)", reported["limited"]), reported
    assert reported["raised"] == "1.5"


ENCRYPTING_SCRIPT = r"""
import asyncio, ctypes, json, os, sys, threading, time
sys.path.insert(0, sys.argv[1])
faults = ctypes.CDLL(sys.argv[2])
import vorn_sdk

URL, BOUND = sys.argv[4], float(sys.argv[5])
ADDRESS = "0x" + "ab" * 32
DATA = os.urandom(16 << 20)  # large enough to be encrypted on a thread per CPU
encrypting = True
wrong = []

def encrypt():
    while encrypting:
        sealed, key = vorn_sdk.VornClient.encrypt_weights(DATA)
        if vorn_sdk.VornClient.decrypt_weights(sealed, key) != DATA:
            wrong.append(key)

async def main():
    global encrypting
    # Each of gRPC's starts made slow: the first client's start of gRPC's
    # threads lasts a second or so, while the program encrypts throughout.
    faults.vorn_slow_library_thread_starts(b"libgpr", 0, 40, 0)
    encrypters = [threading.Thread(target=encrypt) for _ in range(3)]
    for thread in encrypters:
        thread.start()
    client = await vorn_sdk.VornClient(URL)
    balance = await asyncio.wait_for(client.get_balance(ADDRESS), BOUND)
    time.sleep(0.1)
    encrypting = False
    for thread in encrypters:
        thread.join()
    log = ctypes.create_string_buffer(4096)
    length = faults.vorn_thread_start_log(log, 4096)
    print(json.dumps({"balance": balance, "wrong": len(wrong), "starts": log.raw[:length].decode()}), flush=True)

asyncio.run(main())
sys.stdout.flush()
os._exit(0)
"""


def test_no_thread_of_the_modules_starts_while_gRPC_starts_its_own(fake_node):
    """The room for gRPC's threads is checked before gRPC starts them, and
    gRPC reports no start that fails: a thread of the module's started in
    between would take room the check found free. So from the check's first
    stand-in thread to gRPC's last start, encrypt_weights and decrypt_weights
    called meanwhile start no thread (they encrypt on the calling thread),
    and before and after they do."""
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    bound = 60 if sanitizers.preloaded() else 30
    done = preloaded.run_script(ENCRYPTING_SCRIPT, fake_node.url, bound, timeout=4 * bound)
    assert done.returncode == 0, (done.stdout, done.stderr[-3000:])
    reported = json.loads(done.stdout)
    assert reported["balance"] == 1.5
    assert reported["wrong"] == 0
    starts = reported["starts"]
    # gRPC's start: its threads before its default executor grows, and the
    # executor's growth; it adds pool and timer threads later, under load.
    grpc_start = STARTS_BEFORE_GROWTH + 2 * CPUS - 1
    gRPCs = [index for index, kind in enumerate(starts) if kind == "g"]
    assert len(gRPCs) >= grpc_start, starts
    window = starts[starts.index("c"):gRPCs[grpc_start - 1] + 1]
    assert "s" not in window, starts
    assert "s" in starts[gRPCs[grpc_start - 1]:], starts  # the encryptions start threads again
