"""Fake full nodes for the client benchmarks, run as subprocesses on
127.0.0.1 and driven through their standard streams (the commands are
described in tests/doubles/harness.py):

- "python": tests/doubles/fake_node.py, the tests' own double. It runs without
  --proto-path: it then skips decoding each request for its log, which keeps
  the node's own time per call small.
- "native": bench/native_node.cc (build/bench/vorn_bench_node), gRPC C++'s
  asynchronous generic service; its own time per call is a few microseconds.

This module loads neither grpcio nor protobuf, so it can live in a process
that imports vorn_sdk. Its importer has put tests/support on sys.path (the
one line at the top of each bench script).
"""
import queue
import subprocess
import threading

from vorn_testkit.doubles import DoubleProcess  # starts a double and drives its commands
from vorn_testkit.encodings import varint
from vorn_testkit.paths import BUILD_DIR as BUILD
from vorn_testkit.paths import MODULE_DIR  # noqa: F401  (for the bench scripts)
from vorn_testkit.paths import REPO as ROOT  # noqa: F401  (for the bench scripts)

NATIVE_NODE = BUILD / "bench" / "vorn_bench_node"
FLOOR_CALLER = BUILD / "bench" / "vorn_bench_floor"
NODE_KINDS = ("python", "native")
GET_BALANCE = "/vorn.rpc.StateService/GetBalance"
ADDRESS = "0x" + "ab" * 32
BALANCE = 1_500_000_000  # 1.5 whole coins


def balance_reply(shannons):
    """A GetBalanceResponse with `balance` set, as bytes: field 1, varint."""
    return b"\x08" + varint(shannons)


def balance_request(owner=ADDRESS):
    """A GetBalanceRequest with `owner` set, as bytes: field 1, a short string."""
    text = owner.encode()
    return bytes([0x0A, len(text)]) + text


def native_available():
    return NATIVE_NODE.exists() and FLOOR_CALLER.exists()


class NodeProcess(DoubleProcess):
    """One fake full node (without --proto-path) and its command channel."""

    def __init__(self):
        super().__init__("fake_node.py")

    def script_every_call(self, action):
        """Every GetBalance call from now on gets `action` (see harness.py)."""
        self.command(cmd="clear")
        self._action = dict(action, repeat=True)
        self.command(cmd="script", method=GET_BALANCE, actions=[self._action])

    def script_balance(self, shannons=BALANCE, delay=None):
        """Every GetBalance call from now on gets `shannons` (after `delay` s)."""
        action = {"messages": [balance_reply(shannons).hex()]}
        if delay is not None:
            action["delay"] = delay
        self.script_every_call(action)

    def clear_log(self):
        """Drops the request log (an entry per call) and scripts the last
        action again, since clearing also drops the scripted replies."""
        self.script_every_call(self._action)


class NativeNodeProcess(NodeProcess):
    """One native node (build/bench/vorn_bench_node): the same commands and
    the same first line ("PORT n") as the Python double."""

    def __init__(self, threads=2):  # noqa: super().__init__ would start the Python double
        self.process = subprocess.Popen([str(NATIVE_NODE), "--threads", str(threads)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._next_line(30)
        if not first.startswith("PORT "):
            self.stop()
            raise RuntimeError("native node did not start: %r" % first)
        self.port = int(first.split()[1])
        self.url = "http://127.0.0.1:%d" % self.port


NODE_CLASSES = {"python": NodeProcess, "native": NativeNodeProcess}


class Nodes:
    """Several nodes of one kind ("python" or "native"), stopped together (a
    context manager)."""

    def __init__(self, count, shannons=BALANCE, kind="python"):
        self.nodes = []
        try:
            for _ in range(count):
                node = NODE_CLASSES[kind]()
                self.nodes.append(node)
                node.script_balance(shannons)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for node in self.nodes:
            node.stop()

    def __enter__(self):
        return self.nodes

    def __exit__(self, *exc):
        self.stop()
