"""The scoring, administration and faucet services in one test server, with
canonical binary (BCS) message bodies (see harness.py for the commands).

    /usr/bin/python3 tests/doubles/side_services.py [--tls-cert C --tls-key K]

Unscripted replies: Health says healthy; Score names model 0 the winner with
empty lists; AdvanceEpoch counts epochs from 1; RequestGas sends one coin of
1,000,000,000 shannons. Requests are read with the small BCS reader below and
logged ("decoded").
"""
import itertools
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class Reader:
    """Canonical binary reader: little-endian integers, ULEB128 lengths."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("unexpected end of input")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def uleb(self):
        value = shift = 0
        while True:
            byte = self.take(1)[0]
            value |= (byte & 0x7F) << shift
            if not byte & 0x80:
                return value
            shift += 7

    def text(self):
        return self.take(self.uleb()).decode("utf-8")

    def floats(self):
        return [struct.unpack("<f", self.take(4))[0] for _ in range(self.uleb())]

    def option(self, read):
        flag = self.take(1)[0]
        if flag not in (0, 1):
            raise ValueError("expected option type")
        return read() if flag else None

    def done(self):
        if self.pos != len(self.data):
            raise ValueError("remaining input")


def uleb(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def text(s):
    data = s.encode("utf-8")
    return uleb(len(data)) + data


def read_score_request(data):
    r = Reader(data)
    request = {
        "data_url": r.text(),
        "data_checksum": r.text(),
        "data_size": r.u64(),
        "model_manifests": [
            {"url": r.text(), "checksum": r.text(), "size": r.u64(),
             "decryption_key": r.option(r.text)}
            for _ in range(r.uleb())
        ],
        "target_embedding": r.floats(),
        "seed": r.u64(),
    }
    r.done()
    return request


def read_gas_request(data):
    r = Reader(data)
    request = {"recipient": r.text()}
    r.done()
    return request


def read_empty(data):
    Reader(data).done()
    return {}


SCORE = "/scoring.Scoring/Score"
HEALTH = "/scoring.Scoring/Health"
ADVANCE_EPOCH = "/admin.Admin/AdvanceEpoch"
REQUEST_GAS = "/faucet.Faucet/RequestGas"


def main():
    epochs = itertools.count(1)

    def gas(request):
        coin = struct.pack("<Q", 1_000_000_000) + text("0x" + "ab" * 32) + text("digest")
        return {"messages": [(text("success") + uleb(1) + coin).hex()]}

    defaults = {
        SCORE: lambda request: {"messages": [(struct.pack("<Q", 0) + b"\x00\x00\x00").hex()]},
        HEALTH: lambda request: {"messages": ["01"]},
        ADVANCE_EPOCH: lambda request: {"messages": [struct.pack("<Q", next(epochs)).hex()]},
        REQUEST_GAS: gas,
    }
    decoders = {
        SCORE: read_score_request,
        HEALTH: read_empty,
        ADVANCE_EPOCH: read_empty,
        REQUEST_GAS: read_gas_request,
    }
    harness.serve(harness.Double(defaults, decoders), sys.argv[1:])


if __name__ == "__main__":
    main()
