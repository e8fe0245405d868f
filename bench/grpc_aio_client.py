"""The grpc.aio side of bench/client_latency.py, run in a process of its own
(grpcio carries its own gRPC core and never shares a process with vorn_sdk).

A plain grpc.aio stub of GetBalance, as a generated stub makes it: the
request serialised and the reply parsed by the generated protobuf classes
(protobuf's default implementation). Reads one JSON job from argv, prints one
JSON result:

    {"mode": "latency", "url": U, "calls": N, "warmup": W}
        -> {"samples_ns": [...]}        (one round trip per sample)
    {"mode": "throughput", "urls": [U, ...], "seconds": S, "warmup": W}
        -> {"calls": N, "seconds": S, "cpu": {thread group: seconds}}
           (one channel per url, each in a loop; the CPU time of each group
           of threads during the run)
    {"mode": "cost", "url": U, "calls": N, "warmup": W}
        -> {"switches": {thread group: n}, "ended_threads": n}
           (voluntary context switches during N calls; the calls sit between
           the strace markers of bench/task_counters.py)
"""
import asyncio
import json
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from node_processes import ADDRESS  # noqa: E402
from vorn_testkit import rpc_build  # noqa: E402

rpc_build.import_generated()

import grpc  # noqa: E402
import task_counters  # noqa: E402

from vorn.rpc import state_service_pb2  # noqa: E402

METHOD = "/vorn.rpc.StateService/GetBalance"


def stub_of(channel):
    return channel.unary_unary(
        METHOD,
        request_serializer=state_service_pb2.GetBalanceRequest.SerializeToString,
        response_deserializer=state_service_pb2.GetBalanceResponse.FromString)


def target_of(url):
    return url.removeprefix("http://")


async def get_balance(stub):
    reply = await stub(state_service_pb2.GetBalanceRequest(owner=ADDRESS))
    return reply.balance / 1_000_000_000


async def latency(job):
    async with grpc.aio.insecure_channel(target_of(job["url"])) as channel:
        stub = stub_of(channel)
        for _ in range(job["warmup"]):
            await get_balance(stub)
        samples = []
        for _ in range(job["calls"]):
            start = time.perf_counter_ns()
            await get_balance(stub)
            samples.append(time.perf_counter_ns() - start)
        return {"samples_ns": samples}


async def cost(job):
    async with grpc.aio.insecure_channel(target_of(job["url"])) as channel:
        stub = stub_of(channel)
        for _ in range(job["warmup"]):
            await get_balance(stub)
        before = task_counters.switches()
        task_counters.mark(task_counters.BEGIN)
        for _ in range(job["calls"]):
            await get_balance(stub)
        task_counters.mark(task_counters.END)
        groups, ended = task_counters.switches_between(before, task_counters.switches())
        return {"switches": groups, "ended_threads": ended}


async def throughput(job):
    channels = [grpc.aio.insecure_channel(target_of(url)) for url in job["urls"]]
    try:
        stubs = [stub_of(channel) for channel in channels]
        for stub in stubs:
            for _ in range(job["warmup"]):
                await get_balance(stub)
        deadline = time.perf_counter() + job["seconds"]

        async def loop(stub):
            done = 0
            while time.perf_counter() < deadline:
                await get_balance(stub)
                done += 1
            return done

        before = task_counters.cpu_seconds()
        start = time.perf_counter()
        counts = await asyncio.gather(*(loop(stub) for stub in stubs))
        seconds = time.perf_counter() - start
        return {"calls": sum(counts), "seconds": seconds,
                "cpu": task_counters.cpu_between(before, task_counters.cpu_seconds())}
    finally:
        for channel in channels:
            await channel.close()


def main():
    job = json.loads(sys.argv[1])
    run = {"latency": latency, "throughput": throughput, "cost": cost}[job["mode"]]
    print(json.dumps(asyncio.run(run(job))))


if __name__ == "__main__":
    main()
