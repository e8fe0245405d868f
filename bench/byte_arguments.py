"""What reading a large byte-sequence argument costs the calling thread, by the
type it is given as: bytes, bytearray, memoryview (of bytes and of a
bytearray), array('B'), mmap, list and tuple of ints; and buffers of unsigned
bytes that are not C-contiguous. Not a test: prints three tables.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/byte_arguments.py [MiB]

Two calls read the argument (SIZE MiB, 8 by default) on the calling thread:
- sync: VornClient.decrypt_weights(b"", key=argument), which reads the key as
  a byte sequence and then refuses its length (nothing else is done);
- async: client.simulate_transaction(argument), timed until it returns its
  awaitable (the bytes are then decoded, and refused, on the runtime's
  workers; the awaitable is awaited outside the timing), with a client of the
  Python fake node.
Each figure is the median over interleaved rounds (VORN_BENCH_ROUNDS, at
least 3) of the median of CALLS calls, in milliseconds per call and per MiB.
"refused" marks a type the build does not take as a byte sequence. The same
objects serve every round, so the copies land in memory the calls before
used.

The second table gives each call new memory, as a program that reads new
content for every call does: for sizes of FRESH_SIZES MiB, each call is given
a memoryview of a bytearray made for it, and dropped with it afterwards; beside
it Python's own copy, bytearray(view), timed the same way. Medians over
interleaved rounds of FRESH_CALLS calls each.

The third table gives buffers of unsigned bytes that are not C-contiguous,
which the call gathers into C order: numpy uint8 arrays of GATHERED_SIZES MiB
in Fortran order with 2, 16, 1024 and 8192 rows, and a memoryview of every
second byte; beside them a C-order uint8 array (one piece) and Python's own
copy, bytearray(obj), timed the same way. Medians over interleaved rounds of
GATHERED_CALLS calls each (numpy: python3-numpy).

Pointing VORN_BUILD_DIR at another build gives its figures for comparison.
"""
import array
import asyncio
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit

from node_processes import NodeProcess  # noqa: E402
from vorn_testkit import paths  # noqa: E402
from vorn_testkit.shapes import mapped  # noqa: E402

paths.use_built_module()
import vorn_sdk  # noqa: E402

MIB = 1 << 20
ROUNDS = max(3, int(os.environ.get("VORN_BENCH_ROUNDS", "5")))
CALLS = 3
FRESH_SIZES = (8, 32, 64, 128)
FRESH_CALLS = 3
GATHERED_SIZES = (8, 128)
GATHERED_CALLS = 1
GATHERED_ROWS = (2, 16, 1024, 8192)
REPO = pathlib.Path(__file__).resolve().parents[1]


def forms(data):
    """(name, argument): the same bytes in each type."""
    return [
        ("bytes", data),
        ("bytearray", bytearray(data)),
        ("memoryview(bytes)", memoryview(data)),
        ("memoryview(bytearray)", memoryview(bytearray(data))),
        ("array('B')", array.array("B", data)),
        ("mmap", mapped(data)),
        ("list of ints", list(data)),
        ("tuple of ints", tuple(data)),
    ]


def sync_call(argument):
    """Seconds of one decrypt_weights call refusing the key's length; None
    when the argument is refused as no byte sequence."""
    start = time.perf_counter()
    try:
        vorn_sdk.VornClient.decrypt_weights(b"", argument)
    except ValueError as error:
        elapsed = time.perf_counter() - start
        return elapsed if str(error) == "key must be exactly 32 bytes" else None
    raise AssertionError("decrypt_weights took a key of %d bytes" % len(argument))


async def async_call(client, argument):
    """Seconds until simulate_transaction returns its awaitable; None when
    the argument is refused at the call."""
    start = time.perf_counter()
    try:
        awaitable = client.simulate_transaction(argument)
    except TypeError:
        return None
    elapsed = time.perf_counter() - start
    try:
        await awaitable
    except ValueError:
        pass  # the bytes are no transaction
    return elapsed


def median_or_none(values):
    return None if None in values else statistics.median(values)


async def measure(url, data):
    client = await vorn_sdk.VornClient(url)
    await async_call(client, b"\x00")  # warm the runtime and the channel
    named = forms(data)
    sync = {name: [] for name, _ in named}
    calls = {name: [] for name, _ in named}
    for _ in range(ROUNDS):
        for name, argument in named:
            sync[name].append(median_or_none([sync_call(argument) for _ in range(CALLS)]))
            calls[name].append(median_or_none([await async_call(client, argument) for _ in range(CALLS)]))
    return [(name, median_or_none(sync[name]), median_or_none(calls[name])) for name, _ in named]


async def fresh_copies(client, size):
    """(sync, async, Python's bytearray(view)): seconds of one call given a
    memoryview of a new bytearray of `size` bytes, each the median of
    FRESH_CALLS calls."""
    source = bytes(range(256)) * (size // 256)
    sync, calls, python = [], [], []
    for _ in range(FRESH_CALLS):
        view = memoryview(bytearray(source))
        sync.append(sync_call(view))
        view.release()
        view = memoryview(bytearray(source))
        calls.append(await async_call(client, view))
        view.release()
        view = memoryview(bytearray(source))
        start = time.perf_counter()
        copy = bytearray(view)
        python.append(time.perf_counter() - start)
        del copy
        view.release()
    return [median_or_none(values) for values in (sync, calls, python)]


async def measure_fresh(url):
    client = await vorn_sdk.VornClient(url)
    await async_call(client, b"\x00")  # warm the runtime and the channel
    rounds = {size: [] for size in FRESH_SIZES}
    for _ in range(ROUNDS):
        for size in FRESH_SIZES:
            rounds[size].append(await fresh_copies(client, size * MIB))
    return [(size, [median_or_none([r[i] for r in rounds[size]]) for i in range(3)]) for size in FRESH_SIZES]


def gathered_forms(size):
    """(name, argument): buffers of `size` unsigned bytes; all but the first
    are not C-contiguous. numpy is imported here, after the other tables: an
    import of it changes which blocks the allocator reuses."""
    import numpy

    values = numpy.arange(size, dtype=numpy.uint32).astype(numpy.uint8)
    forms = [("numpy, C order", values.reshape(GATHERED_ROWS[0], -1))]
    forms += [("numpy, Fortran, %d rows" % rows, numpy.asfortranarray(values.reshape(rows, -1)))
              for rows in GATHERED_ROWS]
    forms.append(("memoryview[::2]", memoryview(bytes(2 * size))[::2]))
    return forms


def python_copy(argument):
    """Seconds of Python's own copy, bytearray(argument)."""
    start = time.perf_counter()
    copy = bytearray(argument)
    elapsed = time.perf_counter() - start
    del copy
    return elapsed


async def measure_gathered(url):
    client = await vorn_sdk.VornClient(url)
    await async_call(client, b"\x00")  # warm the runtime and the channel
    tables = []
    for mib in GATHERED_SIZES:
        named = gathered_forms(mib * MIB)
        rounds = {name: [] for name, _ in named}
        for _ in range(ROUNDS):
            for name, argument in named:
                sync = median_or_none([sync_call(argument) for _ in range(GATHERED_CALLS)])
                calls = median_or_none([await async_call(client, argument) for _ in range(GATHERED_CALLS)])
                python = median_or_none([python_copy(argument) for _ in range(GATHERED_CALLS)])
                rounds[name].append((sync, calls, python))
        tables.append((mib, [(name, [median_or_none([r[i] for r in rounds[name]]) for i in range(3)])
                             for name, _ in named]))
        del named
    return tables


def module_path():
    """The module's path, relative to the repository when it lies inside it."""
    path = pathlib.Path(vorn_sdk.__file__).resolve()
    return str(path.relative_to(REPO)) if path.is_relative_to(REPO) else str(path)


def cell(seconds, size):
    if seconds is None:
        return "%21s" % "refused"
    return "%8.2f ms %6.3f/MiB" % (1e3 * seconds, 1e3 * seconds / (size / MIB))


def main():
    size = int(float(sys.argv[1]) * MIB) if len(sys.argv) > 1 else 8 * MIB
    data = bytes(range(256)) * (size // 256)
    node = NodeProcess()
    try:
        rows = asyncio.run(measure(node.url, data))
        fresh = asyncio.run(measure_fresh(node.url))
        gathered = asyncio.run(measure_gathered(node.url))
    finally:
        node.stop()
    print("module: %s" % module_path())
    print("%d MiB per call; medians of %d interleaved rounds of %d calls; load average %.2f"
          % (size // MIB, ROUNDS, CALLS, os.getloadavg()[0]))
    print("%-22s %21s %21s" % ("given as", "sync (decrypt key)", "async (at the call)"))
    for name, sync, call in rows:
        print("%-22s %s %s" % (name, cell(sync, size), cell(call, size)))
    print()
    print("new memory per call: a memoryview of a new bytearray; medians of %d interleaved rounds of %d calls"
          % (ROUNDS, FRESH_CALLS))
    print("%-8s %21s %21s %21s" % ("size", "sync (decrypt key)", "async (at the call)", "bytearray(view)"))
    for mib, (sync, call, python) in fresh:
        print("%-8s %s %s %s" % ("%d MiB" % mib, cell(sync, mib * MIB), cell(call, mib * MIB), cell(python, mib * MIB)))
    print()
    print("gathered: buffers of unsigned bytes not C-contiguous (the C-order array for comparison); "
          "medians of %d interleaved rounds of %d call" % (ROUNDS, GATHERED_CALLS))
    print("%-8s %-24s %21s %21s %21s" % ("size", "given as", "sync (decrypt key)", "async (at the call)",
                                         "bytearray(obj)"))
    for mib, rows in gathered:
        for name, (sync, call, python) in rows:
            print("%-8s %-24s %s %s %s" % ("%d MiB" % mib, name, cell(sync, mib * MIB), cell(call, mib * MIB),
                                           cell(python, mib * MIB)))
    print("load average %.2f at the end" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
