"""Which threads sit in gRPC's poller while a request waits at a receiver that
pauses. Not a test: prints, per round, the threads gdb finds blocked in a poll
with gRPC's closure running frames (ExecCtx::Flush, Executor::RunClosures or
grpc_call_start_batch) beneath: gRPC's backup poller, which a write that fills
a socket's buffer starts. Thread names as the system shortens them.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/poller_threads.py

Needs gdb and the right to attach (root, or ptrace_scope 0). Three rounds: a
client sends a 16 MiB simulate_transaction through tests/doubles/pausing_proxy.py,
which stops reading it for 4 s after its first MiB; 0.5 s into the pause gdb
dumps every thread's stack once. A second client on another node is open.
"""
import asyncio
import os
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit
from vorn_testkit import doubles, paths  # noqa: E402
from vorn_testkit.transactions import add_validator  # noqa: E402

paths.use_built_module()
import vorn_sdk  # noqa: E402

node = doubles.FakeNode(); other = doubles.FakeNode()
node.fail("SimulateTransaction", 9, "no", repeat=True)
b = doubles.messages("state_service")
other.reply("GetBalance", b.GetBalanceResponse(balance=1), repeat=True)
node.reply("GetBalance", b.GetBalanceResponse(balance=1), repeat=True)
proxy = doubles.PausingProxy(node.port)
tx = add_validator(16 << 20)[1]
A = "0x" + "ab" * 32
def sample():
    out = subprocess.run(["gdb", "-p", str(os.getpid()), "-batch", "-ex", "thread apply all bt 40"],
                         capture_output=True, text=True, timeout=120).stdout
    found = []
    for block in re.split(r"\nThread \d+ ", out)[1:]:
        name = re.search(r'"([^"]*)"', block).group(1)
        poll = re.search(r"#0 .*(epoll_wait|poll|ppoll)", block) is not None
        flush = "ExecCtx::Flush" in block or "RunClosures" in block or "grpc_call_start_batch" in block
        if poll and flush:
            found.append(name + (" [start_batch]" if "grpc_call_start_batch" in block else "")
                         + (" [RunClosures]" if "RunClosures" in block else "")
                         + (" [cq_next]" if "grpc_completion_queue_next" in block else ""))
    return found
async def main():
    c = await vorn_sdk.VornClient(proxy.url); await c.get_balance(A)
    o = await vorn_sdk.VornClient(other.url); await o.get_balance(A)
    results = []
    for _ in range(3):
        proxy.pause(after=1 << 20, seconds=4)
        up = asyncio.ensure_future(c.simulate_transaction(tx))
        while not proxy.paused(): await asyncio.sleep(0.01)
        await asyncio.sleep(0.5)
        results.append(await asyncio.to_thread(sample))
        try: await asyncio.wait_for(up, 60)
        except Exception: pass
    print(os.environ.get("VORN_BUILD_DIR", "build"), results)
asyncio.run(main()); proxy.stop(); node.stop(); other.stop(); os._exit(0)
