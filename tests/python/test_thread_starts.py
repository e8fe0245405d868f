"""A thread the module cannot start (EAGAIN, as at a process's thread limit):
the call gets a RuntimeError naming the thread and the cause, the threads that
did start serve on, the next call starts only the missing ones and works, and
no kind of thread ever numbers more than the module starts. The starts fail
through the preloaded library tests/cpp/preload/thread_faults.c, in a process
of each case's own."""
import json
import os
import textwrap

import pytest

from vorn_testkit import doubles, preloaded

pytestmark = pytest.mark.timeout(180)

SCRIPT = textwrap.dedent(r"""
    import asyncio, collections, ctypes, json, os, sys, threading, time
    sys.path.insert(0, sys.argv[1])
    faults = ctypes.CDLL(sys.argv[2])
    import vorn_sdk

    URL, SIDE, PROXY, KIND, SKIP = sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7], int(sys.argv[8])
    EXPECTED, SETTLING = json.loads(sys.argv[9]), float(sys.argv[10])
    ADDRESS = "0x" + "ab" * 32
    CONTENT = bytes(2 << 20)  # hashed on the hashing threads

    def name_of(task):
        with open(f"/proc/self/task/{task}/comm") as comm:
            return comm.read().strip()

    def module_threads():
        # How many threads bear each of the module's names.
        names = collections.Counter()
        for task in os.listdir("/proc/self/task"):
            try:
                names[name_of(task)] += 1
            except FileNotFoundError:
                pass  # ended meanwhile
        return {name: count for name, count in names.items() if name.startswith("vorn-")}

    def settled_module_threads():
        # A thread starts with the name of the thread that started it: one
        # that gRPC starts from a vorn-io worker (its event engine adds
        # threads as tasks queue) bears "vorn-io" until it has run and named
        # itself, which on a loaded machine may be a while. The module names
        # each of its threads as it starts it, and none of them ends: the
        # names are read again while some kind numbers more than the module
        # starts, for SETTLING seconds at most. A thread too many of the
        # module's stays counted; one too few is never waited for.
        deadline = time.monotonic() + SETTLING
        while True:
            names = module_threads()
            if all(count <= EXPECTED.get(name, 0) for name, count in names.items()) or time.monotonic() > deadline:
                return names
            time.sleep(0.02)

    def report(what, outcome):
        print(json.dumps([what, outcome]), flush=True)

    async def outcome_of(call):
        try:
            await call
            return "no error"
        except RuntimeError as error:
            return str(error)

    async def main():
        # One thread started and ended first: ThreadSanitizer's runtime starts
        # a thread of its own at the process's first start, which would
        # otherwise be among the starts counted.
        warm_up = threading.Thread(target=lambda: None)
        warm_up.start()
        warm_up.join()
        if KIND == "runtime":
            # The runtime starts on the first call, from the calling thread.
            faults.vorn_fail_thread_starts(name_of(threading.get_native_id()).encode(), SKIP, 1)
            try:
                vorn_sdk.VornClient(URL, scoring_url=SIDE).close()
                report("failed call", "no error")
            except RuntimeError as error:
                report("failed call", str(error))
            client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
        elif KIND == "constructor":
            # The first constructor's body, on a runtime worker, starts the
            # network layer's thread, then the download thread (gRPC starts
            # threads of its own meanwhile, which are not counted).
            faults.vorn_fail_std_thread_starts(b"vorn-io", SKIP, 1)
            report("failed call", await outcome_of(vorn_sdk.VornClient(URL, scoring_url=SIDE)))
            client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
        elif KIND == "set-up":
            # With other roots than the compiled ones named by the environment,
            # an https channel's first call sets it up on the set-up thread,
            # started then. The node speaks no TLS: a call that gets through
            # the set-up fails Unavailable.
            client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
            tls = await vorn_sdk.VornClient(URL.replace("http:", "https:"))
            faults.vorn_fail_std_thread_starts(b"", 0, 1)
            report("failed call", await outcome_of(tls.get_balance(ADDRESS)))
            report("set up", (await outcome_of(tls.get_balance(ADDRESS))).split(",")[0])
        else:
            # The hashing threads start in the body of the first call that
            # hashes large content, on a runtime worker.
            client = await vorn_sdk.VornClient(URL, scoring_url=SIDE)
            faults.vorn_fail_thread_starts(b"vorn-io", SKIP, 1)
            report("failed call", await outcome_of(client.score("d", [], [], data=CONTENT)))
        report("starts left to fail", faults.vorn_thread_starts_left_to_fail())
        report("balance", await client.get_balance(ADDRESS))
        scored = await client.score("d", [], [], data=CONTENT)
        report("score", type(scored).__name__)
        downloads = await vorn_sdk.VornClient(PROXY)
        report("download", len(await downloads.fetch_model("0x100")))
        report("threads", settled_module_threads())

    asyncio.run(main())
""")

HASHING_THREADS = min(max(len(os.sched_getaffinity(0)) // 2, 1), 4)
EXPECTED_THREADS = {"vorn-complete": 1, "vorn-io": 2, "vorn-grpc": 1, "vorn-download": 1,
                    "vorn-hash": HASHING_THREADS}
# How long a thread of gRPC's may bear the name of the module's thread that
# started it before it has named itself: far beyond a processor's freeze or a
# loaded machine's wait for a processor.
SETTLING = 10.0


@pytest.fixture(scope="module")
def proxy():
    """A download proxy whose /model/0x100 is 256 bytes."""
    server = doubles.ProxyDouble(sized=["/model/"])
    yield server
    server.stop()


# Of the hashing cases: a content call fails only when no hashing thread
# runs. The first start failing fails it; the last failing leaves the threads
# started to hash it, and the next call starts the missing one.
@pytest.mark.parametrize("kind, skip, thread", [
    ("runtime", 0, "vorn-complete"),
    ("runtime", 1, "vorn-io"),
    ("runtime", 2, "vorn-io"),
    ("constructor", 0, "vorn-grpc"),
    ("constructor", 1, "vorn-download"),
    ("set-up", 0, "vorn-setup"),
    ("hashing", 0, "vorn-hash"),
    ("hashing", HASHING_THREADS - 1, "vorn-hash" if HASHING_THREADS == 1 else None),
])
def test_a_thread_that_cannot_start_fails_its_call_and_the_next_call_works(fake_node, side_process, proxy,
                                                                           monkeypatch, tmp_path, kind, skip,
                                                                           thread):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    side_process.clear()
    expected_threads = dict(EXPECTED_THREADS)
    if kind == "set-up":
        # Roots other than the compiled ones: each https channel is given the
        # compiled roots and parses them in its set-up.
        roots = tmp_path / "roots.pem"
        roots.write_bytes(b"\n")
        monkeypatch.setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", str(roots))
        expected_threads["vorn-setup"] = 1
    done = preloaded.run_script(SCRIPT, fake_node.url, side_process.url, proxy.url, kind, skip,
                                json.dumps(expected_threads), SETTLING, timeout=120)
    assert done.returncode == 0, (done.stdout, done.stderr)
    reported = dict(json.loads(line) for line in done.stdout.splitlines())
    if thread is None:
        assert reported["failed call"] == "no error"
    else:
        assert reported["failed call"] == (f"vorn_sdk could not start its thread {thread}: "
                                           "Resource temporarily unavailable")
    assert reported["starts left to fail"] == 0
    if kind == "set-up":
        assert reported["set up"] == "status: Unavailable"
    assert reported["balance"] == 1.5
    assert reported["score"] == "SimpleNamespace"
    assert reported["download"] == 256
    assert reported["threads"] == expected_threads
