"""Calls to a host name whose resolver never answers: the failed connection
attempt fails the call Unavailable within the connect time-out, for the full
node and for a side service connected by the constructor, instead of after the
resolver library's own retries (over a minute).

Each case runs in a child process in private network and mount namespaces
(root only): its loopback is brought up, /etc/resolv.conf names 127.0.0.1 and
/etc/hosts holds localhost alone, and a UDP and a TCP listener on
127.0.0.1:53 read queries and never answer."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

from vorn_testkit.client import ADDRESS
from vorn_testkit.paths import MODULE_DIR

pytestmark = pytest.mark.timeout(120)

# Resolution gives up after the connect time-out, 5 s; left to the
# resolver's own retries it would take 75 s. A failure after twice the
# time-out is late.
LATE = 10.0

CHILD = r"""
import asyncio, fcntl, json, socket, struct, subprocess, sys, threading, time

module_dir, scratch, scenario, address = sys.argv[1:5]

# This namespace's loopback up (SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP).
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    flags = struct.unpack("16sh", fcntl.ioctl(s, 0x8913, struct.pack("16sh", b"lo", 0)))[1]
    fcntl.ioctl(s, 0x8914, struct.pack("16sh", b"lo", flags | 1))
for name in ("resolv.conf", "hosts"):
    subprocess.run(["mount", "--bind", scratch + "/" + name, "/etc/" + name], check=True, timeout=10)

queries = []
held = []


def silent_udp(server):
    while True:
        queries.append(server.recvfrom(4096)[0])


def silent_tcp(server):
    while True:
        held.append(server.accept()[0])  # kept open, never read from or answered


udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.1", 53))
tcp = socket.socket()
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind(("127.0.0.1", 53))
tcp.listen(16)
threading.Thread(target=silent_udp, args=(udp,), daemon=True).start()
threading.Thread(target=silent_tcp, args=(tcp,), daemon=True).start()

sys.path.insert(0, module_dir)
import vorn_sdk


async def timed(awaitable):
    start = time.monotonic()
    try:
        await asyncio.wait_for(awaitable, 40)
        text = None
    except Exception as error:
        text = "%s: %s" % (type(error).__name__, error)
    return [round(time.monotonic() - start, 2), text]


async def main():
    if scenario == "node":
        client = await asyncio.wait_for(vorn_sdk.VornClient("http://vorn-node.test:9000"), 10)
        alone = await timed(client.get_balance(address))
        together = await asyncio.gather(*(timed(client.get_balance(address)) for _ in range(2)))
        return {"alone": alone, "together": together}
    # A closed port for the full node: the constructor never contacts it.
    made = vorn_sdk.VornClient("http://127.0.0.1:9", faucet_url="http://vorn-faucet.test:9000")
    return {"faucet": await timed(made)}


outcome = asyncio.run(main())
outcome["queries"] = len(queries)
print(json.dumps(outcome), flush=True)
"""


def namespace_problem():
    """Why no private namespace can be made here, or None."""
    if os.geteuid() != 0:
        return "private network namespaces need root"
    for tool in ("unshare", "mount"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if not os.path.isfile("/etc/resolv.conf"):
        return "no /etc/resolv.conf to cover"
    try:
        probe = subprocess.run(["unshare", "--net", "--mount", "true"], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired) as error:
        return "unshare failed: %s" % error
    if probe.returncode != 0:
        return "unshare failed: " + probe.stderr.strip()
    return None


def in_silent_namespace(scenario):
    """The child's outcome: each call's [seconds, error text or None], and
    how many queries the silent resolver read."""
    problem = namespace_problem()
    if problem:
        pytest.skip(problem)
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\n")
        with open(os.path.join(scratch, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost\n")
        env = {k: v for k, v in os.environ.items() if k != "GRPC_DNS_RESOLVER"}  # the resolver gRPC picks itself
        child = subprocess.run(
            ["unshare", "--net", "--mount", sys.executable, "-c", CHILD, str(MODULE_DIR), scratch, scenario, ADDRESS],
            capture_output=True, text=True, timeout=100, env=env)
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout.splitlines()[-1])


def test_a_full_node_call_fails_unavailable_within_the_connect_time_out():
    outcome = in_silent_namespace("node")
    assert outcome["queries"] > 0, outcome  # the name really went to the silent resolver
    calls = [outcome["alone"]] + outcome["together"]
    for elapsed, text in calls:
        assert text and text.startswith("RuntimeError: status: Unavailable, "), outcome
        assert "DNS resolution failed for vorn-node.test:9000" in text, outcome
    assert outcome["alone"][0] < LATE, outcome
    # Two calls made together take their turns on the client, each with its
    # own attempt: the second ends after two time-outs (10 s), not 150 s.
    assert max(elapsed for elapsed, _ in outcome["together"]) < 15.0, outcome


def test_a_side_service_the_constructor_connects_fails_it_within_the_connect_time_out():
    outcome = in_silent_namespace("faucet")
    assert outcome["queries"] > 0, outcome
    elapsed, text = outcome["faucet"]
    assert text == "RuntimeError: transport error: cannot connect to vorn-faucet.test:9000", outcome
    assert elapsed < LATE, outcome
