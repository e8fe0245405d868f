"""Helpers of the VornClient tests (and of the benchmarks): running coroutines on a chosen event loop
and making clients of the doubles."""
import asyncio

import vorn_sdk

ADDRESS = "0x" + "ab" * 32


def run(coroutine_function, *args, loop_factory=None, timeout=30):
    """Runs coroutine_function(*args) on a new event loop (asyncio's default,
    or the one loop_factory makes), bounded by `timeout` seconds."""
    async def bounded():
        return await asyncio.wait_for(coroutine_function(*args), timeout)

    with asyncio.Runner(loop_factory=loop_factory) as runner:
        return runner.run(bounded())


async def client_of(node, **kwargs):
    return await vorn_sdk.VornClient(node.url, **kwargs)


def signing_node(node):
    """Readies the fake full node `node` to serve every signing form: an
    architecture version, coins for a new signer and successful executions.
    Returns the signer."""
    from vorn_testkit.transactions import Coin, listing

    node.clear()
    node.chain(architecture_version="3")
    node.command(cmd="execution")
    key = vorn_sdk.Keypair.generate()
    coins = [Coin(b, 10, bytes.fromhex(key.address())) for b in (1, 2)]
    node.reply("ListOwnedObjects", listing(*coins), repeat=True)
    return key
