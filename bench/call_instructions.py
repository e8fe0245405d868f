"""Instructions per VornClient.get_balance, counted with valgrind's callgrind
rather than timed, so the figure does not depend on what else the machine runs.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/call_instructions.py [runs]

Needs valgrind (Debian's `valgrind`) and the native node (bench/native_node.cc,
build/bench/vorn_bench_node, built with VORN_BUILD_BENCH). The node runs
outside valgrind; a fresh /usr/bin/python3 under callgrind imports vorn_sdk,
makes one client and awaits N sequential get_balance calls on it, N being FEW
in one process and MANY in another. The instructions of the whole process
(every thread: the loop's, the module's and gRPC's) are summed, and
(MANY's total - FEW's total) / (MANY - FEW) is the figure, so the
interpreter's start, the import, the constructor and the first calls cancel
out. Each run does both counts; `runs`
(default 2) runs in turn, each figure printed.

Work that scales with wall time rather than with calls (a thread that polls)
is counted too, and valgrind runs the process many times slower than usual:
a large spread between runs points there.
"""
import asyncio
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

FEW = 100
MANY = 1100


async def calls(url, count):
    import vorn_sdk

    from node_processes import ADDRESS

    client = await vorn_sdk.VornClient(url)
    for _ in range(count):
        await client.get_balance(ADDRESS)


def child(url, count):
    """Run under callgrind: one client, `count` sequential calls."""
    from vorn_testkit import paths

    paths.use_built_module()
    asyncio.run(calls(url, count))


def counted(url, count, folder):
    """The instructions callgrind counted in a fresh process making `count` calls."""
    out = pathlib.Path(folder) / f"callgrind.{count}.out"
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                           "/usr/bin/python3", __file__, "--child", url, str(count)],
                          capture_output=True, text=True, timeout=1800)
    if done.returncode != 0:
        raise RuntimeError(f"the counted process failed ({done.returncode}):\n{done.stderr[-4000:]}")
    totals = re.search(r"^(?:totals|summary): (\d+)", out.read_text(), re.MULTILINE)
    return int(totals.group(1))


def main(runs):
    from node_processes import NativeNodeProcess, native_available

    if not native_available():
        sys.exit("the native node is not built: configure with VORN_BUILD_BENCH=ON")
    node = NativeNodeProcess()
    try:
        node.script_balance()
        print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}; instructions of the whole "
              f"process, ({MANY} calls - {FEW} calls) / {MANY - FEW}")
        for run in range(1, runs + 1):
            with tempfile.TemporaryDirectory() as folder:
                few, many = counted(node.url, FEW, folder), counted(node.url, MANY, folder)
            print(f"run {run}: {FEW} calls {few:,}, {MANY} calls {many:,}: "
                  f"{(many - few) / (MANY - FEW):,.0f} instructions per get_balance", flush=True)
    finally:
        node.stop()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2], int(sys.argv[3]))
    else:
        main(int(sys.argv[1]) if len(sys.argv) > 1 else 2)
