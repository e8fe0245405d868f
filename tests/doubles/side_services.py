"""The scoring, administration and faucet services in one test server, with
canonical binary (BCS) message bodies (see harness.py for the commands).

    /usr/bin/python3 tests/doubles/side_services.py [--tls-cert C --tls-key K]

Unscripted replies: Health says healthy; Score names model 0 the winner with
empty lists; AdvanceEpoch counts epochs from 1; RequestGas sends one coin of
1,000,000,000 shannons. Requests are read with the BCS reader of vorn_testkit and
logged ("decoded").
"""
import itertools
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))  # vorn_testkit

import harness  # noqa: E402
from vorn_testkit.bcs_reader import Reader  # noqa: E402
from vorn_testkit.bcs_writer import uleb  # noqa: E402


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
    r.end()
    return request


def read_gas_request(data):
    r = Reader(data)
    request = {"recipient": r.text()}
    r.end()
    return request


def read_empty(data):
    Reader(data).end()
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
