"""Shared harness of the test servers (run with /usr/bin/python3).

A double serves raw-bytes gRPC methods on 127.0.0.1, on a free port, and is
driven through its standard streams: it first prints "PORT <n>", then reads one
JSON command per line on stdin and answers each with one JSON line on stdout.
End of stdin stops it. The same commands are also served as the gRPC method
"/vorn.test.Control/Command" (JSON in, JSON out).

Commands:
  {"cmd": "script", "method": PATH, "actions": [ACTION, ...]}
      queues actions for the next calls of PATH (one action per call; an
      action with "repeat": true stays for every later call)
  {"cmd": "clear"}         drops every queued action, the request log and the
                           abandoned calls
  {"cmd": "log"}           the request log: one entry per call, in arrival order
                           ("bytes": false leaves out each entry's "request" and
                           "decoded", as a test of large requests wants)
  {"cmd": "abandoned"}     {"ok": true, "abandoned": [{"method", "arrived"}, ...]}:
                           the calls that reached the server but were cancelled by
                           the client before their request could be read (they are
                           not in the log)
  {"cmd": "ping"}          {"ok": true}

An action (every key optional):
  "delay": seconds before anything is sent (ended early by a cancellation)
  "messages": [hex, ...]   reply messages, in order (hex of their bytes)
  "sizes": [n, ...]        further reply messages of n zero bytes each
  "status": code           ends the call with this status code (default 0)
  "message": text          the status message
  "details": hex           the "grpc-status-details-bin" trailer
  "trailers": {k: v}       more trailing metadata
  "initial": {k: v}        initial metadata
  "feed": function(context)   (set by a double's own default actions, not by
                           scripts) a generator of further messages; what it
                           returns ends the call: None (the client cancelled),
                           or a dict with "status" and "message"
  "hold": true             after the messages, keep the call open until the
                           client cancels it (a quiet stream)

A log entry: {"method", "request" (hex), "metadata" {k: v}, "started" (when
the call reached the double, before its request was read), "arrived" (when the
double had read the request), "answered" (when the double had handed over its
last message and its status, None until then or when it ends the call
otherwise), "finished" (when the call ended; all in seconds since the double
started), "cancelled" (bool), "decoded" (what the double read from the
request, when it knows the method)}.
"""
import argparse
import json
import os
import sys
import threading
import time
from concurrent import futures

from vorn_testkit import sanitizers  # tests/support: on sys.path before a double imports this file

# grpcio's copy of gRPC is not instrumented: under a preloaded ThreadSanitizer
# runtime it reports its own hand-overs as races. Whoever starts a double
# passes sanitizers.environment_without_sanitizers(); one started otherwise
# says so in place of its port line, and ends, before grpcio is loaded.
if sanitizers.preloaded():
    print("REFUSED: the %s sanitizer's runtime is preloaded (LD_PRELOAD=%s); start a double with "
          "vorn_testkit.sanitizers.environment_without_sanitizers()" % (
              sanitizers.preloaded(), os.environ["LD_PRELOAD"]), flush=True)
    sys.exit(2)

import grpc  # noqa: E402

CONTROL_METHOD = "/vorn.test.Control/Command"

# Without these a default server answers a client's keep-alive pings on a quiet
# stream with GOAWAY "too_many_pings" after about 20 s.
SERVER_OPTIONS = [
    ("grpc.http2.min_recv_ping_interval_without_data_ms", 1000),
    ("grpc.http2.max_ping_strikes", 0),
    ("grpc.max_send_message_length", -1),
    ("grpc.max_receive_message_length", 64 * 1024 * 1024),
]


class Double:
    """Methods, scripted actions and the request log of one test server."""

    def __init__(self, defaults, decoders=None):
        # defaults: path -> function(request bytes) -> action (dict)
        self.defaults = defaults
        self.decoders = decoders or {}
        self.lock = threading.Lock()
        # Commands of a particular double: name -> function(command) -> answer.
        self.commands = {}
        self.scripts = {}
        self.log = []
        self.abandoned = []
        self.start = time.monotonic()

    def now(self):
        return round(time.monotonic() - self.start, 6)

    def command(self, cmd):
        kind = cmd.get("cmd")
        if kind in self.commands:
            return self.commands[kind](cmd)
        with self.lock:
            if kind == "script":
                self.scripts.setdefault(cmd["method"], []).extend(cmd.get("actions", []))
                return {"ok": True}
            if kind == "clear":
                self.scripts.clear()
                self.log.clear()
                self.abandoned.clear()
                return {"ok": True}
            if kind == "log":
                if cmd.get("bytes", True):
                    return {"ok": True, "log": [dict(e) for e in self.log]}
                return {"ok": True, "log": [{k: v for k, v in e.items() if k not in ("request", "decoded")}
                                            for e in self.log]}
            if kind == "abandoned":
                return {"ok": True, "abandoned": [dict(e) for e in self.abandoned]}
            if kind == "ping":
                return {"ok": True}
        return {"ok": False, "error": "unknown command %r" % (kind,)}

    def next_action(self, method, request):
        with self.lock:
            queue = self.scripts.get(method)
            if queue:
                action = queue[0]
                if not action.get("repeat"):
                    queue.pop(0)
                return action
        return self.defaults[method](request)

    def handle(self, method, request_iterator, context):
        started = self.now()
        try:
            requests = list(request_iterator)
        except grpc.RpcError:  # cancelled by the client before its request was read
            with self.lock:
                self.abandoned.append({"method": method, "arrived": self.now()})
            return
        request = requests[0] if requests else b""
        entry = {
            "method": method,
            "request": request.hex(),
            "requests": len(requests),
            "metadata": {k: (v.hex() if isinstance(v, bytes) else v)
                         for k, v in context.invocation_metadata()},
            "started": started,
            "arrived": self.now(),
            "answered": None,
            "finished": None,
            "cancelled": False,
        }
        decoder = self.decoders.get(method)
        if decoder is not None:
            try:
                entry["decoded"] = decoder(request)
            except Exception as error:  # noqa: BLE001 - the log tells the test
                entry["decoded"] = {"error": str(error)}
        state = {"completed": False}

        def on_end():
            with self.lock:
                entry["finished"] = self.now()
                entry["cancelled"] = not state["completed"]

        context.add_callback(on_end)
        with self.lock:
            self.log.append(entry)
        action = self.next_action(method, request)
        if action.get("initial") or action.get("hold"):
            # A quiet stream still sends its head at once, as a node does.
            context.send_initial_metadata(list(action.get("initial", {}).items()))
        deadline = time.monotonic() + float(action.get("delay", 0))
        while time.monotonic() < deadline:
            if not context.is_active():
                return
            time.sleep(0.01)
        for message in action.get("messages", []):
            yield bytes.fromhex(message)
        for size in action.get("sizes", []):
            yield bytes(size)
        if action.get("feed") is not None:
            ending = yield from action["feed"](context)
            if ending is None:
                return
            action = dict(action, **ending)
        if action.get("hold"):
            while context.is_active():
                time.sleep(0.02)
            return
        trailers = list(action.get("trailers", {}).items())
        if action.get("details"):
            trailers.append(("grpc-status-details-bin", bytes.fromhex(action["details"])))
        if trailers:
            context.set_trailing_metadata(trailers)
        code = int(action.get("status", 0))
        if code:
            context.set_code(_status_code(code))
            context.set_details(action.get("message", ""))
        state["completed"] = True
        with self.lock:
            entry["answered"] = self.now()

    def control(self, request_iterator, context):
        for request in request_iterator:
            yield json.dumps(self.command(json.loads(request))).encode()

    def handler(self):
        double = self

        class Handler(grpc.GenericRpcHandler):
            def service(self, details):
                method = details.method
                if method == CONTROL_METHOD:
                    return grpc.stream_stream_rpc_method_handler(double.control)
                if method in double.defaults:
                    return grpc.stream_stream_rpc_method_handler(
                        lambda it, ctx, m=method: double.handle(m, it, ctx))
                return None

        return Handler()


def _status_code(number):
    for code in grpc.StatusCode:
        if code.value[0] == number:
            return code
    return grpc.StatusCode.UNKNOWN


def serve(double, argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls-cert", help="PEM certificate chain: serve TLS")
    parser.add_argument("--tls-key", help="PEM private key of --tls-cert")
    parser.add_argument("--port", type=int, default=0)
    args, _ = parser.parse_known_args(argv)
    # A port is this server's alone: without SO_REUSEPORT binding a fixed port
    # fails while another server listens on it, and a port the system picks is
    # never one that another double (of a test running beside this one) holds.
    options = list(SERVER_OPTIONS) + [("grpc.so_reuseport", 0)]
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=32), options=options)
    server.add_generic_rpc_handlers([double.handler()])
    address = "127.0.0.1:%d" % args.port
    if args.tls_cert:
        with open(args.tls_cert, "rb") as f:
            cert = f.read()
        with open(args.tls_key, "rb") as f:
            key = f.read()
        port = server.add_secure_port(address, grpc.ssl_server_credentials([(key, cert)]))
    else:
        port = server.add_insecure_port(address)
    server.start()
    print("PORT %d" % port, flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            reply = double.command(json.loads(line))
        except Exception as error:  # noqa: BLE001 - reported to the test
            reply = {"ok": False, "error": str(error)}
        print(json.dumps(reply), flush=True)
    server.stop(grace=0)
