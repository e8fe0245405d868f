"""Every comparison of the module side by side, in one run: the synchronous
helpers against python3-nacl, hashlib, python3-cryptography and
python3-mnemonic (bench/python_helpers.py), get_balance latency and 8-client
throughput against a grpc.aio stub on the Python fake node and on the native
node, beside the gRPC C++ floors, and import time (bench/client_latency.py),
the cost of one call in context switches and system calls
(bench/call_cost.py), the resident memory of idle clients, and one
client's get_balance round trips beside another client's 4 MB pages
(bench/reply_isolation.py; its ratios are busy / idle). Other ratios are
vorn_sdk / reference: below 1 is faster or smaller. Ends with every target,
its figure and whether it is met.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/benchmark_table.py
"""
import asyncio
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

import call_cost  # noqa: E402
import client_latency  # noqa: E402
import python_helpers  # noqa: E402
import reply_isolation  # noqa: E402
from node_processes import Nodes, native_available  # noqa: E402
from task_counters import rss_kib  # noqa: E402

import vorn_sdk  # noqa: E402

IDLE_CLIENTS = 200


def idle_client_memory():
    """Resident memory per client that has made one call and then waits."""
    with Nodes(1) as nodes:
        url = nodes[0].url

        async def main():
            first = await vorn_sdk.VornClient(url)
            await first.get_balance(client_latency.ADDRESS)  # runtime and channel machinery warm
            before = rss_kib()
            clients = []
            for _ in range(IDLE_CLIENTS):
                client = await vorn_sdk.VornClient(url)
                await client.get_balance(client_latency.ADDRESS)
                clients.append(client)
            return (rss_kib() - before) / IDLE_CLIENTS

        return asyncio.run(main())


def main():
    print("== synchronous helpers (vorn_sdk vs independent Python implementations)")
    python_helpers.main()
    print()
    print("== network client (vorn_sdk vs a grpc.aio stub in its own process)")
    targets = client_latency.main()
    print()
    kind = "native" if native_available() else "python"
    print(f"== cost of one get_balance call (each side in its own process, against the {kind} node)")
    with Nodes(1, kind=kind) as nodes:
        costs = call_cost.measure(nodes[0].url)
    call_cost.report(costs)
    targets += call_cost.targets(costs)
    print()
    print(f"== memory: {idle_client_memory():.0f} KiB resident per idle client "
          f"(each connected, one call made; {IDLE_CLIENTS} clients)")
    print(f"({os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f})")
    print()
    print("== one client's get_balance calls while another lists 4 MB pages, each client on its own node")
    reply_isolation.main()
    print()
    print("== targets (vorn_sdk)")
    for name, value, target, met in targets:
        print(f"{name:<52} {value:8.2f}  {target:<6} {'met' if met else 'NOT met'}")


if __name__ == "__main__":
    main()
