#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that forwards every connection to 127.0.0.1:TARGET and, once armed,
stops reading a client for a while: a receiver that pauses, as a busy or distant peer does, so
that a large request fills the client's socket buffers and waits there.

    pausing_proxy.py TARGET

It first prints "PORT <n>", then reads one JSON command per line on stdin and answers each with
one JSON line on stdout; end of stdin stops it.
  {"cmd": "pause", "after": N, "seconds": S}
      arms the pause: once a connection has forwarded N more bytes from its client, the proxy
      reads nothing more from that client for S seconds (the bytes it holds still go on). One
      pause is armed at a time, the last; armed while another lasts, it counts the bytes
      forwarded from then on, so that on the paused connection it begins once that pause is
      over and N more bytes have come.
  {"cmd": "state"}   {"ok": true, "forwarded": n, "paused": [start, end], "pauses": [[start, end], ...]}:
                     the bytes forwarded from clients; the pause last armed ([] until it begins,
                     end null while it lasts); every pause so far, in the order they began. Times
                     in seconds since the proxy started.
  {"cmd": "ping"}    {"ok": true}
"""
import json
import socket
import sys
import threading
import time

START = time.monotonic()
LOCK = threading.Lock()
# "paused": the pause last armed, [] until it begins; "pauses": every pause, begun or over.
STATE = {"armed": None, "forwarded": 0, "paused": [], "pauses": []}


def now():
    return round(time.monotonic() - START, 6)


def pause_due(count):
    """Counts `count` bytes forwarded from a client; returns the pause to make now (its seconds
    and its [start, end], whose end the caller sets), or None."""
    with LOCK:
        STATE["forwarded"] += count
        armed = STATE["armed"]
        if armed is None:
            return None
        armed["left"] -= count
        if armed["left"] > 0:
            return None
        STATE["armed"] = None
        # The pause's own record: a pause armed while this one lasts replaces STATE["paused"],
        # not this.
        record = [now(), None]
        STATE["paused"] = record
        STATE["pauses"].append(record)
        return armed["seconds"], record


def pump(source, sink, from_client):
    try:
        while True:
            data = source.recv(1 << 16)
            if not data:
                break
            sink.sendall(data)
            if from_client:
                due = pause_due(len(data))
                if due is not None:
                    seconds, record = due
                    time.sleep(seconds)
                    with LOCK:
                        record[1] = now()
    except OSError:
        pass
    finally:
        # Whatever ended the pump, the connection ends with it rather than wait unread.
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
            return {"ok": True, "forwarded": STATE["forwarded"], "paused": list(STATE["paused"]),
                    "pauses": [list(pause) for pause in STATE["pauses"]]}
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
