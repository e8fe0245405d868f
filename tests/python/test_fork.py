"""os.fork() after a client was used: the parent keeps working, the child
fails fast with a clear RuntimeError and exits without hanging."""
import os
import subprocess
import sys
import textwrap

import pytest

from vorn_testkit import doubles

pytestmark = pytest.mark.timeout(120)

SCRIPT = textwrap.dedent(r"""
    import asyncio, os, sys, time
    sys.path.insert(0, sys.argv[1])
    import vorn_sdk

    URL = sys.argv[2]
    ADDRESS = "0x" + "ab" * 32

    async def balance(client):
        return await client.get_balance(ADDRESS)

    async def first():
        client = await vorn_sdk.VornClient(URL)
        return client, await balance(client)

    client, got = asyncio.run(first())
    assert got == 1.5, got

    pid = os.fork()
    if pid == 0:
        # The child: synchronous helpers work, network calls fail at once.
        assert vorn_sdk.VornClient.to_shannons(1.5) == 1_500_000_000
        errors = []
        async def child():
            for make in (lambda: balance(client), lambda: vorn_sdk.VornClient(URL)):
                try:
                    await make()
                except RuntimeError as error:
                    errors.append(str(error))
        asyncio.run(child())
        print("CHILD", len(errors), errors[0] == errors[1], errors[0], flush=True)
        sys.exit(0)  # a normal interpreter exit, with the inherited client alive

    deadline = time.monotonic() + 30
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            print("CHILD HUNG", flush=True)
            sys.exit(3)
        time.sleep(0.01)
    print("CHILD STATUS", os.waitstatus_to_exitcode(status), flush=True)
    print("PARENT", asyncio.run(balance(client)), flush=True)
""")


def test_fork_leaves_the_parent_working_and_the_child_failing_fast(fake_node):
    balances = doubles.messages("state_service")
    fake_node.reply("GetBalance", balances.GetBalanceResponse(balance=1_500_000_000), repeat=True)
    module_dir = str(doubles.rpc_build.BUILD / "src" / "python")
    done = subprocess.run([sys.executable, "-c", SCRIPT, module_dir, fake_node.url],
                          capture_output=True, text=True, timeout=90)
    lines = done.stdout.splitlines()
    assert done.returncode == 0, (done.stdout, done.stderr)
    child = next(line for line in lines if line.startswith("CHILD "))
    assert child.startswith("CHILD 2 True vorn_sdk cannot make network calls in a process forked"), child
    assert "CHILD STATUS 0" in lines
    assert "PARENT 1.5" in lines
    # The child made no call: only the parent's two reached the node.
    assert len(fake_node.log("GetBalance")) == 2
