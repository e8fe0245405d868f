"""VornClient and its calls over the life of the interpreter: calls outlive the
last reference to their client, release what they hold once, and an
interpreter that exits while calls are in flight exits cleanly."""
import asyncio
import subprocess
import sys
import time

import pytest

import vorn_sdk
from vorn_testkit.client import ADDRESS, run
from vorn_testkit.doubles import messages
from vorn_testkit.paths import MODULE_DIR

pytestmark = pytest.mark.timeout(120)

EXIT_TIMEOUT = 30
ARRIVAL_TIMEOUT = 10


def balance_reply(shannons):
    return messages("state_service").GetBalanceResponse(balance=shannons)


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


async def released(future):
    """Waits until the call behind `future` (done) has dropped its references
    to the loop, the future and the context, which it drops together. Its
    completion thread can lose the interpreter lock between handing the result
    to the loop and dropping them; the loop stays blocked meanwhile, so nothing
    else comes to refer to them."""
    # asyncio's handle that resumed the awaiting task holds the future until
    # the task yields.
    await asyncio.sleep(0)
    deadline = time.monotonic() + 5
    # The caller's name, this parameter and getrefcount's argument.
    while sys.getrefcount(future) > 3:
        if time.monotonic() > deadline:
            raise AssertionError("the call still holds its future")
        time.sleep(0.005)


async def new_client(url):
    creating = vorn_sdk.VornClient(url)
    client = await creating
    await released(creating)
    return client


def test_dropping_the_last_client_reference_does_not_cancel_its_calls(fake_node):
    fake_node.script("GetBalance", {"reply": balance_reply(2_500_000_000), "delay": 0.3, "repeat": True})

    async def main():
        client = await new_client(fake_node.url)
        pending = [client.get_balance(ADDRESS) for _ in range(3)]
        # Only this frame and getrefcount's argument refer to the client (the
        # calls hold none), so deleting the name frees it while the calls run.
        assert sys.getrefcount(client) == 2
        del client
        return await asyncio.gather(*pending)

    assert run(main) == [2.5, 2.5, 2.5]
    log = fake_node.log("GetBalance")
    assert len(log) == 3
    assert not any(entry["cancelled"] for entry in log)


@pytest.mark.parametrize("outcome", ["answered", "failed"])
def test_a_finished_call_holds_no_reference_to_its_loop_or_future(fake_node, outcome):
    if outcome == "answered":
        fake_node.script("GetBalance", {"reply": balance_reply(7), "delay": 0.1})
    else:
        fake_node.fail("GetBalance", 5, "not found", delay=0.1)

    async def main():
        client = await new_client(fake_node.url)
        loop = asyncio.get_running_loop()
        loop_references = sys.getrefcount(loop)
        future = client.get_balance(ADDRESS)
        assert sys.getrefcount(loop) > loop_references  # held while the call runs
        try:
            await future
        except RuntimeError:
            assert outcome == "failed"
        await released(future)
        # Only this frame and getrefcount's argument refer to the future, and
        # once it is gone, the loop has the references it had before the call.
        future_references = sys.getrefcount(future)
        del future
        return future_references, sys.getrefcount(loop) - loop_references

    assert run(main) == (2, 0)


def test_import_loads_no_asyncio():
    # asyncio is imported at the first asynchronous call, not by the import.
    code = (
        "import sys\n"
        f"sys.path.insert(0, {str(MODULE_DIR)!r})\n"
        "import vorn_sdk\n"
        "print('asyncio' in sys.modules)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True, timeout=60)
    assert out.stdout.strip() == "False"


# A program that starts get_balance calls on several clients, reports
# "STARTED", waits for a line on stdin (sent once the node has seen the first
# call of every client; a client's later calls wait for its first) and then
# exits as its scenario says, with the calls still in flight.
EXITING_PROGRAM = r"""
import asyncio, atexit, sys, threading, time
module_dir, url, scenario = sys.argv[1], sys.argv[2], sys.argv[3]
clients, calls = int(sys.argv[4]), int(sys.argv[5])
sys.path.insert(0, module_dir)

if scenario == "completions during exit":
    # Runs last: after vorn_sdk's hook closed its gate, completions keep coming.
    atexit.register(time.sleep, 0.5)

import vorn_sdk

ADDRESS = "0x" + "ab" * 32

async def start():
    pending = []
    for _ in range(clients):
        client = await vorn_sdk.VornClient(url)
        pending += [client.get_balance(ADDRESS) for _ in range(calls)]
    return pending

def started():
    print("STARTED", flush=True)
    sys.stdin.readline()

if scenario == "calls of a loop in another thread":
    ready = threading.Event()
    def serve():
        loop = asyncio.new_event_loop()
        global pending
        pending = loop.run_until_complete(start())
        ready.set()
        loop.run_forever()
    threading.Thread(target=serve, daemon=True).start()
    ready.wait(30)
    started()
    sys.exit(0)

loop = asyncio.new_event_loop()
pending = loop.run_until_complete(start())
if scenario == "completions during exit":
    # Runs first: before the gate closes, completions reach a stopped loop.
    atexit.register(time.sleep, 0.5)
started()
if scenario == "SystemExit in the running loop":
    async def leave():
        raise SystemExit(3)
    loop.run_until_complete(leave())
"""

# scenario -> (GetBalance delays in seconds, one per client; calls per client;
# exit code)
EXIT_SCENARIOS = {
    "calls held by the node": ([60] * 3, 3, 0),
    # Answers spread over the exit: some arrive before vorn_sdk's exit hook,
    # some while it waits, some after it closed the gate.
    "completions during exit": ([0.05 * i for i in range(24)], 1, 0),
    "SystemExit in the running loop": ([60] * 3, 3, 3),
    "calls of a loop in another thread": ([60] * 3, 3, 0),
}


@pytest.mark.parametrize("scenario", EXIT_SCENARIOS)
def test_exiting_with_calls_in_flight_is_clean(fake_node, scenario):
    delays, calls, exit_code = EXIT_SCENARIOS[scenario]
    fake_node.script("GetBalance", *({"reply": balance_reply(1), "delay": d} for d in delays))
    child = subprocess.Popen(
        [sys.executable, "-c", EXITING_PROGRAM, str(MODULE_DIR), fake_node.url, scenario, str(len(delays)),
         str(calls)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "STARTED"
        wait_for(lambda: len(fake_node.log("GetBalance")) == len(delays), ARRIVAL_TIMEOUT,
                 "the first call of every client to reach the node")
        child.stdin.write("\n")
        child.stdin.flush()
        _, stderr = child.communicate(timeout=EXIT_TIMEOUT)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert (child.returncode, stderr) == (exit_code, "")
    # The calls the node still held ended with the process.
    wait_for(lambda: all(e["finished"] is not None for e in fake_node.log("GetBalance")), ARRIVAL_TIMEOUT,
             "the node to see every call end")
