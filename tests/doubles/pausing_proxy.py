#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that forwards every connection to 127.0.0.1:TARGET and, once armed,
stops reading a client for a while: a receiver that pauses, as a busy or distant peer does, so
that a large request fills the client's socket buffers and waits there.

    pausing_proxy.py TARGET

It first prints "PORT <n>", then reads one JSON command per line on stdin and answers each with
one JSON line on stdout; end of stdin stops it.
  {"cmd": "pause", "after": N, "seconds": S}
      arms the pause: once a connection has forwarded N more bytes from its client, the proxy
      reads nothing more from that client for S seconds (the bytes it holds still go on)
  {"cmd": "state"}   {"ok": true, "forwarded": n, "paused": [start, end]} ([] before a pause;
                     end null while it lasts), in seconds since the proxy started
  {"cmd": "ping"}    {"ok": true}
"""
import json
import socket
import sys
import threading
import time

START = time.monotonic()
LOCK = threading.Lock()
STATE = {"armed": None, "forwarded": 0, "paused": []}


def now():
    return round(time.monotonic() - START, 6)


def pause_due(count):
    """Counts `count` bytes forwarded from a client; returns the seconds to pause now, or 0."""
    with LOCK:
        STATE["forwarded"] += count
        armed = STATE["armed"]
        if armed is None:
            return 0
        armed["left"] -= count
        if armed["left"] > 0:
            return 0
        STATE["armed"] = None
        STATE["paused"] = [now(), None]
        return armed["seconds"]


def pump(source, sink, from_client):
    try:
        while True:
            data = source.recv(1 << 16)
            if not data:
                break
            sink.sendall(data)
            if from_client:
                seconds = pause_due(len(data))
                if seconds:
                    time.sleep(seconds)
                    with LOCK:
                        STATE["paused"][1] = now()
    except OSError:
        pass
    for end in (source, sink):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(listener, target):
    while True:
        client, _ = listener.accept()
        try:
            upstream = socket.create_connection(("127.0.0.1", target))
        except OSError:
            client.close()
            continue
        for end in (client, upstream):
            end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=pump, args=(client, upstream, True), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client, False), daemon=True).start()


def command(cmd):
    kind = cmd.get("cmd")
    with LOCK:
        if kind == "pause":
            STATE["armed"] = {"left": int(cmd["after"]), "seconds": float(cmd["seconds"])}
            STATE["paused"] = []
            return {"ok": True}
        if kind == "state":
            return {"ok": True, "forwarded": STATE["forwarded"], "paused": list(STATE["paused"])}
        if kind == "ping":
            return {"ok": True}
    return {"ok": False, "error": "unknown command %r" % (kind,)}


def main():
    target = int(sys.argv[1])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    threading.Thread(target=serve, args=(listener, target), daemon=True).start()
    print("PORT %d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        if line.strip():
            print(json.dumps(command(json.loads(line))), flush=True)


if __name__ == "__main__":
    main()
