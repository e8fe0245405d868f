"""Test servers of tests/doubles, started as subprocesses and driven through
their standard streams (see tests/doubles/harness.py for the commands).

The test process itself never loads grpcio: the doubles run in their own
interpreters, and replies are scripted as protobuf bytes made here with the
pure-Python runtime."""
import json
import queue
import subprocess
import threading

from vorn_testkit import rpc_build, sanitizers
from vorn_testkit.paths import DOUBLES
START_TIMEOUT = 30
COMMAND_TIMEOUT = 30


class DoubleProcess:
    """One running double: its port and its command channel."""

    def __init__(self, script, *args):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(DOUBLES / script), *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
            env=sanitizers.environment_without_sanitizers(),
        )
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._next_line(START_TIMEOUT)
        if not first.startswith("PORT "):
            self.stop()
            raise RuntimeError("double %s did not start: %r" % (script, first))
        self.port = int(first.split()[1])
        self.url = "http://127.0.0.1:%d" % self.port

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(line.strip())
        self._lines.put(None)

    def _next_line(self, timeout):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError("double did not answer within %ss" % timeout) from None
        if line is None:
            raise RuntimeError("double exited")
        return line

    def command(self, **cmd):
        self.process.stdin.write(json.dumps(cmd) + "\n")
        self.process.stdin.flush()
        reply = json.loads(self._next_line(COMMAND_TIMEOUT))
        if reply.get("ok") is False:
            raise RuntimeError("double refused %r: %s" % (cmd, reply.get("error")))
        return reply

    def stop(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


class FakeNode(DoubleProcess):
    """The fake full node (tests/doubles/fake_node.py)."""

    SERVICES = {
        "GetServiceInfo": "LedgerService",
        "GetObject": "LedgerService",
        "GetTransaction": "LedgerService",
        "GetCheckpoint": "LedgerService",
        "GetEpoch": "LedgerService",
        "GetBalance": "StateService",
        "ListOwnedObjects": "StateService",
        "ListTargets": "StateService",
        "GetChallenge": "StateService",
        "ListChallenges": "StateService",
        "SubscribeCheckpoints": "SubscriptionService",
        "ExecuteTransaction": "TransactionExecutionService",
        "SimulateTransaction": "TransactionExecutionService",
    }

    def __init__(self, *extra_args):
        """extra_args go to the double (for instance "--port", "N" to come back
        on the port of a node that was stopped)."""
        rpc_build.import_generated()
        super().__init__("fake_node.py", "--proto-path", str(rpc_build.PYTHON_PROTO_DIR), *extra_args)

    @classmethod
    def path(cls, method):
        return "/vorn.rpc.%s/%s" % (cls.SERVICES[method], method)

    def script(self, method, *actions):
        """Queues actions (dicts; see harness.py) for the next calls of `method`.
        A protobuf message under "reply" becomes the action's one message."""
        prepared = []
        for action in actions:
            action = dict(action)
            reply = action.pop("reply", None)
            if reply is not None:
                action["messages"] = [reply.SerializeToString().hex()]
            prepared.append(action)
        self.command(cmd="script", method=self.path(method), actions=prepared)

    def reply(self, method, message, repeat=False):
        """Every later call of `method` (repeat) or the next one gets `message`."""
        action = {"reply": message}
        if repeat:
            action["repeat"] = True
        self.script(method, action)

    def fail(self, method, code, message, **extra):
        self.script(method, {"status": code, "message": message, **extra})

    def log(self, method=None, with_bytes=True):
        """The request log (see harness.py); without `with_bytes`, its entries
        leave out the requests' bytes and their decoded text."""
        entries = self.command(cmd="log", bytes=with_bytes)["log"]
        if method is not None:
            entries = [e for e in entries if e["method"] == self.path(method)]
        return entries

    def abandoned(self, method=None):
        """The calls cancelled by the client before their request could be read
        (not in the log): [{"method", "arrived"}, ...]."""
        entries = self.command(cmd="abandoned")["abandoned"]
        if method is not None:
            entries = [e for e in entries if e["method"] == self.path(method)]
        return entries

    def clear(self):
        self.command(cmd="clear")

    def chain(self, **settings):
        """Sets the chain that GetServiceInfo and GetEpoch show (see
        tests/doubles/chain_state.py); a SystemState under "state" is sent as
        its bytes. Answers the current epoch and the GetEpoch reads so far."""
        state = settings.get("state")
        if state is not None:
            settings["state"] = state.SerializeToString().hex()
        return self.command(cmd="chain", **settings)


def messages(module):
    """The generated protobuf module vorn.rpc.{module}_pb2."""
    rpc_build.import_generated()
    import importlib

    return importlib.import_module("vorn.rpc.%s_pb2" % module)


class SideServices(DoubleProcess):
    """The scoring, administration and faucet services in one server
    (tests/doubles/side_services.py); replies are BCS bytes."""

    SCORE = "/scoring.Scoring/Score"
    HEALTH = "/scoring.Scoring/Health"
    ADVANCE_EPOCH = "/admin.Admin/AdvanceEpoch"
    REQUEST_GAS = "/faucet.Faucet/RequestGas"

    def __init__(self, *extra_args):
        """extra_args go to the double (for instance "--port", "N" to come back
        on the port of a service that was stopped)."""
        super().__init__("side_services.py", *extra_args)

    def script(self, path, *actions):
        """Queues actions (dicts; see harness.py) for the next calls of `path`.
        Bytes under "reply" become the action's one message."""
        prepared = []
        for action in actions:
            action = dict(action)
            reply = action.pop("reply", None)
            if reply is not None:
                action["messages"] = [bytes(reply).hex()]
            prepared.append(action)
        self.command(cmd="script", method=path, actions=prepared)

    def reply(self, path, body):
        self.script(path, {"reply": body})

    def fail(self, path, code, message, **extra):
        self.script(path, {"status": code, "message": message, **extra})

    def log(self, path=None):
        entries = self.command(cmd="log")["log"]
        if path is not None:
            entries = [e for e in entries if e["method"] == path]
        return entries

    def clear(self):
        self.command(cmd="clear")


class ProxyDouble(DoubleProcess):
    """The full node's download proxy (tests/doubles/proxy_double.py): HTTP/2
    with prior knowledge, answers chosen by the path. `not_found`: path
    prefixes answered with 404 "not found"; `hold_ms`: how long every answer
    waits before it starts; `sized`: path prefixes whose answer is a body of as
    many bytes as the rest of the path names in hexadecimal (fetch_model("0x100")
    with sized=["/model/"] gets 256 bytes)."""

    def __init__(self, *not_found, hold_ms=0, sized=()):
        args = ["--port-line", "--hold-ms", str(hold_ms)]
        for prefix in not_found:
            args += ["--not-found", prefix]
        for prefix in sized:
            args += ["--sized", prefix]
        super().__init__("proxy_double.py", *args)

    def timeline(self):
        """The requests in arrival order: {"method", "path", "arrived", "finished"}."""
        return self.command(cmd="timeline")["timeline"]

    def stop(self):
        # It serves until it is stopped.
        self.process.stdin.close()
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


class PausingProxy(DoubleProcess):
    """A TCP proxy to 127.0.0.1:`target` (tests/doubles/pausing_proxy.py) that
    can stop reading a client for a while, as a busy receiver does."""

    def __init__(self, target):
        super().__init__("pausing_proxy.py", str(target))

    def pause(self, after, seconds):
        """Once a connection has forwarded `after` more bytes from its client,
        reads nothing more from it for `seconds`. Armed while a pause lasts, it
        replaces any pause armed and not begun, and begins at the earliest once
        the one that lasts is over."""
        self.command(cmd="pause", after=after, seconds=seconds)

    def paused(self):
        """[start, end] of the pause last armed in the proxy's seconds (end
        None while it lasts), or [] before it began."""
        return self.command(cmd="state")["paused"]

    def state(self):
        """{"forwarded": the bytes forwarded from clients, "paused": as
        paused() gives, "pauses": [start, end] of every pause so far, in the
        order they began}."""
        return self.command(cmd="state")
