"""Several threads, each with an event loop of its own, make their first
clients at once, each with a scoring service, then a call on it: the
connections are set up on both vorn-io workers at the same time. Run in a
fresh process per run (test_many_loops_first_calls.py; also by hand, as
`python3 many_loops_first_calls.py <module folder> <scoring URL> [threads]`),
since only a process's first connections meet this way.

Prints "ok" and exits 0 when every thread's constructor and call returned."""
import asyncio
import sys
import threading


def main(module_dir, url, threads):
    sys.path.insert(0, module_dir)
    import vorn_sdk

    start = threading.Barrier(threads)
    results = [None] * threads

    async def first_calls():
        client = await vorn_sdk.VornClient(rpc_url=url, scoring_url=url)
        return await client.scoring_health()

    def thread_main(index):
        start.wait(timeout=30)
        try:
            results[index] = asyncio.run(first_calls())
        except BaseException as error:  # noqa: BLE001 - reported below
            results[index] = error

    workers = [threading.Thread(target=thread_main, args=(i,), daemon=True) for i in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(timeout=60)
    if any(worker.is_alive() for worker in workers) or results != [True] * threads:
        print("results: %r" % (results,), flush=True)
        return 1
    print("ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 8))
