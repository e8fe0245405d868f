"""Every comparison of the module side by side, in one run: the synchronous
helpers against python3-nacl, hashlib, python3-cryptography and
python3-mnemonic (bench/python_helpers.py), get_balance latency and 8-client
throughput against a grpc.aio stub on the same fake node, and import time
(bench/client_latency.py), and the resident memory of idle clients. Ratios
are vorn_sdk / reference: below 1 is faster or smaller.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/benchmark_table.py
"""
import asyncio
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import client_latency  # noqa: E402
import python_helpers  # noqa: E402
from node_processes import Nodes  # noqa: E402

import vorn_sdk  # noqa: E402

IDLE_CLIENTS = 200


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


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
    client_latency.main()
    print()
    print(f"== memory: {idle_client_memory():.0f} KiB resident per idle client "
          f"(each connected, one call made; {IDLE_CLIENTS} clients)")
    print(f"({os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()
