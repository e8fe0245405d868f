#!/usr/bin/python3
"""Download proxy double: an HTTP/2 server (h2c with prior knowledge, or h2 over TLS) on
127.0.0.1 whose answers are chosen by the request path:

  /status/<code>/<hex>   status <code>, body the bytes <hex> (may be empty)
  /gzip/<text>           200, body <text> compressed with gzip (content-encoding: gzip)
  /zstd/<text>           200, body <text> compressed with zstd (content-encoding: zstd)
  /badgzip               200 with content-encoding gzip and a body that is not gzip
  /redirect/<rest>       302 to /<rest>
  /slow/<ms>             waits <ms> milliseconds, then 200 "slow"
  /big/<n>               200, body of <n> bytes (0..255 repeating)
  /_requests             the log: one line per event, "GET <path>" when a request arrives,
                         "ABANDONED <path>" when the client resets its stream or closes the
                         connection before the answer is complete
  anything else          200, body the request path (with its query)

With --not-found PREFIX (repeatable) a request whose path begins with PREFIX gets 404 with the
body "not found", before the routes above.
With --sized PREFIX (repeatable) a request whose path begins with PREFIX gets 200 with a body of
n bytes (0..255 repeating, as /big/), n being the hexadecimal number that the rest of the path
names ("0x" optional): a download of an id such as 0x10000000 gets 256 MiB, made in one step.
With --hold-ms N every answer but the log waits N milliseconds before its head.
With --http1 it is instead a server that answers every request with a plain HTTP/1.1 200.
The first line written to stdout is the port (with --port-line: "PORT <n>", as the other
doubles write it). With --port-line it also answers JSON commands on stdin, one line each:
  {"cmd": "timeline"}    {"ok": true, "timeline": [...]}: the requests in arrival order, each
                         {"method", "path", "arrived", "finished"} in seconds since the double
                         started ("finished": when the answer was complete or abandoned, null
                         while it is open)
  {"cmd": "ping"}        {"ok": true}
"""
import argparse
import asyncio
import gzip
import json
import ssl
import sys
import threading
import time

import zstandard
from h2.config import H2Configuration
from h2.connection import H2Connection
from h2.events import (ConnectionTerminated, RequestReceived, StreamEnded, StreamReset,
                       WindowUpdated)
from h2.exceptions import H2Error

LOG = []
TIMELINE = []
NOT_FOUND = []
SIZED = []
HOLD = [0.0]
START = time.monotonic()


def now():
    return round(time.monotonic() - START, 6)


def counting_bytes(n):
    """n bytes 0..255 repeating."""
    return (bytes(range(256)) * (n // 256 + 1))[:n]


def route(path):
    """Returns (status, headers, body, delay in seconds)."""
    if any(path.startswith(prefix) for prefix in NOT_FOUND):
        return 404, [], b'not found', 0
    for prefix in SIZED:
        if path.startswith(prefix):
            return 200, [], counting_bytes(int(path[len(prefix):].split('?', 1)[0], 16)), 0
    parts = path.split('?', 1)[0].split('/')
    kind = parts[1] if len(parts) > 1 else ''
    if kind == 'status' and len(parts) >= 3:
        body = bytes.fromhex(parts[3]) if len(parts) > 3 else b''
        return int(parts[2]), [], body, 0
    if kind == 'gzip':
        return 200, [('content-encoding', 'gzip')], gzip.compress('/'.join(parts[2:]).encode()), 0
    if kind == 'zstd':
        body = zstandard.ZstdCompressor().compress('/'.join(parts[2:]).encode())
        return 200, [('content-encoding', 'zstd')], body, 0
    if kind == 'badgzip':
        return 200, [('content-encoding', 'gzip')], b'this is not gzip data at all', 0
    if kind == 'redirect':
        return 302, [('location', '/' + '/'.join(parts[2:]))], b'', 0
    if kind == 'slow':
        return 200, [], b'slow', int(parts[2]) / 1000.0
    if kind == 'big':
        n = int(parts[2])
        return 200, [], counting_bytes(n), 0
    if kind == '_requests':
        return 200, [], ''.join(line + '\n' for line in LOG).encode(), 0
    return 200, [], path.encode(), 0


class H2Server(asyncio.Protocol):
    def __init__(self):
        self.conn = H2Connection(H2Configuration(client_side=False, header_encoding='utf-8'))
        self.transport = None
        self.paths = {}
        self.timeline = {}
        self.window_waiters = {}

    def connection_made(self, transport):
        self.transport = transport
        self.conn.initiate_connection()
        self.flush()

    def flush(self):
        data = self.conn.data_to_send()
        if data and not self.transport.is_closing():
            self.transport.write(data)

    def data_received(self, data):
        try:
            events = self.conn.receive_data(data)
        except H2Error:
            self.flush()
            self.transport.close()
            return
        for event in events:
            if isinstance(event, RequestReceived):
                headers = dict(event.headers)
                path = headers.get(':path', '')
                self.paths[event.stream_id] = path
                if not path.startswith('/_requests'):
                    LOG.append('GET ' + path)
                    entry = {'method': headers.get(':method', ''), 'path': path, 'arrived': now(),
                             'finished': None}
                    TIMELINE.append(entry)
                    self.timeline[event.stream_id] = entry
                asyncio.ensure_future(self.respond(event.stream_id, path))
            elif isinstance(event, StreamReset):
                path = self.paths.pop(event.stream_id, None)
                if path is not None:
                    LOG.append('ABANDONED ' + path)
                self.finish(event.stream_id)
                self.wake(event.stream_id)
            elif isinstance(event, WindowUpdated):
                if event.stream_id == 0:
                    for sid in list(self.window_waiters):
                        self.wake(sid)
                else:
                    self.wake(event.stream_id)
            elif isinstance(event, ConnectionTerminated):
                self.transport.close()
            elif isinstance(event, StreamEnded):
                pass
        self.flush()

    def finish(self, stream_id):
        entry = self.timeline.pop(stream_id, None)
        if entry is not None:
            entry['finished'] = now()

    def wake(self, stream_id):
        waiter = self.window_waiters.pop(stream_id, None)
        if waiter is not None and not waiter.done():
            waiter.set_result(None)

    def connection_lost(self, exc):
        for path in self.paths.values():
            LOG.append('ABANDONED ' + path)
        self.paths.clear()
        for sid in list(self.timeline):
            self.finish(sid)
        for sid in list(self.window_waiters):
            self.wake(sid)

    async def respond(self, stream_id, path):
        try:
            status, headers, body, delay = route(path)
        except Exception:  # a malformed test path
            status, headers, body, delay = 400, [], b'bad test path', 0
        if not path.startswith('/_requests'):
            delay += HOLD[0]
        if delay:
            await asyncio.sleep(delay)
        if stream_id not in self.paths:
            return  # abandoned meanwhile
        try:
            self.conn.send_headers(stream_id, [(':status', str(status)), ('content-length', str(len(body)))] + headers,
                                   end_stream=not body)
            self.flush()
            if not body:
                self.paths.pop(stream_id, None)
                self.finish(stream_id)
            offset = 0
            while offset < len(body):
                window = min(self.conn.local_flow_control_window(stream_id), self.conn.max_outbound_frame_size)
                if window <= 0:
                    waiter = asyncio.get_running_loop().create_future()
                    self.window_waiters[stream_id] = waiter
                    await waiter
                    if self.transport.is_closing():
                        return
                    continue
                chunk = body[offset:offset + window]
                offset += len(chunk)
                self.conn.send_data(stream_id, chunk, end_stream=offset >= len(body))
                self.flush()
            self.paths.pop(stream_id, None)
            self.finish(stream_id)
        except H2Error:
            pass  # the client reset the stream or closed the connection


class Http1Server(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport
        self.buffer = b''

    def data_received(self, data):
        self.buffer += data
        if b'\r\n\r\n' in self.buffer:
            LOG.append('HTTP1')
            self.transport.write(b'HTTP/1.1 200 OK\r\ncontent-length: 2\r\nconnection: close\r\n\r\nok')
            self.transport.close()


def serve_commands(loop):
    """Answers the commands on stdin (a thread of its own; the log is read on the loop)."""
    async def snapshot():
        return [dict(entry) for entry in TIMELINE]

    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            cmd = json.loads(line).get('cmd')
            if cmd == 'timeline':
                reply = {'ok': True, 'timeline': asyncio.run_coroutine_threadsafe(snapshot(), loop).result(10)}
            elif cmd == 'ping':
                reply = {'ok': True}
            else:
                reply = {'ok': False, 'error': 'unknown command %r' % (cmd,)}
        except Exception as error:  # noqa: BLE001 - reported to the test
            reply = {'ok': False, 'error': str(error)}
        print(json.dumps(reply), flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--http1', action='store_true')
    parser.add_argument('--tls-cert')
    parser.add_argument('--tls-key')
    parser.add_argument('--not-found', action='append', default=[])
    parser.add_argument('--sized', action='append', default=[])
    parser.add_argument('--port-line', action='store_true')
    parser.add_argument('--hold-ms', type=int, default=0)
    args = parser.parse_args()
    NOT_FOUND.extend(args.not_found)
    SIZED.extend(args.sized)
    HOLD[0] = args.hold_ms / 1000.0
    context = None
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        context.set_alpn_protocols(['http/1.1'] if args.http1 else ['h2'])
    factory = Http1Server if args.http1 else H2Server
    server = await asyncio.get_running_loop().create_server(factory, '127.0.0.1', 0, ssl=context)
    port = server.sockets[0].getsockname()[1]
    print('PORT %d' % port if args.port_line else port, flush=True)
    if args.port_line:
        threading.Thread(target=serve_commands, args=(asyncio.get_running_loop(),), daemon=True).start()
    async with server:
        await server.serve_forever()


if __name__ == '__main__':
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
