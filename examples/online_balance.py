"""VornClient online, against a fake full node started here on the loopback
address (tests/doubles/fake_node.py, a small gRPC server scripted through its
standard input): the node is told what balance to report, the client asks
for it.

Run it with scripts/demo, or with the built module on sys.path:
    VORN_BUILD_DIR=build /usr/bin/python3 examples/online_balance.py

Against a real full node the same code needs only its URL:
    client = await VornClient("https://full-node.example:443")
"""

import asyncio
import json
import os
import pathlib
import select
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[1]
build = pathlib.Path(os.environ.get("VORN_BUILD_DIR", root / "build"))
sys.path.insert(0, str(build / "src" / "python"))

from vorn_sdk import VornClient  # noqa: E402

ADDRESS = "0x" + "ab" * 32
BALANCE = 1_234_500_000  # shannons: 1.2345 whole coins
TIMEOUT = 30


class FakeNode:
    """The fake full node in a subprocess, on a free port of 127.0.0.1."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(root / "tests" / "doubles" / "fake_node.py")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.url = "http://127.0.0.1:%d" % int(self.read_line().removeprefix("PORT "))

    def read_line(self):
        ready, _, _ = select.select([self.process.stdout], [], [], TIMEOUT)
        line = self.process.stdout.readline() if ready else ""
        if not line:
            raise RuntimeError("the fake node did not answer")
        return line

    def script_balance(self, shannons):
        # The reply is a GetBalanceResponse message: field 1 (balance), a varint.
        reply = bytearray([0x08])
        while True:
            reply.append((shannons & 0x7F) | (0x80 if shannons > 0x7F else 0))
            shannons >>= 7
            if not shannons:
                break
        command = {"cmd": "script", "method": "/vorn.rpc.StateService/GetBalance",
                   "actions": [{"messages": [reply.hex()]}]}
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        if not json.loads(self.read_line()).get("ok"):
            raise RuntimeError("the fake node refused the script")

    def stop(self):
        self.process.stdin.close()  # end of input stops the node
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


async def main():
    print("== Online: get_balance from a local fake full node")
    node = FakeNode()
    try:
        node.script_balance(BALANCE)
        print(f"  fake node listening at {node.url}, scripted balance {BALANCE} shannons")
        client = await VornClient(node.url)
        balance = await client.get_balance(ADDRESS)
        print(f"  await client.get_balance({ADDRESS[:10]}...) = {balance} VORN")
    finally:
        node.stop()


if __name__ == "__main__":
    asyncio.run(main())
