"""Memory held by the module across many calls: each call below runs in a loop,
and the resident set size is read before and after a warm-up and after the
loop. A steady size means the calls leak neither references nor native memory.
Not a test: prints the growth per call for each row, errors included.

    VORN_BUILD_DIR=build /usr/bin/python3 bench/python_memory.py
"""

import gc
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit
from task_counters import rss_kib  # noqa: E402
from vorn_testkit import paths  # noqa: E402

paths.use_built_module()

from vorn_sdk import Keypair, VornClient  # noqa: E402

PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon about")
SECRET = bytes(range(32))
KEY = Keypair.from_secret_key(SECRET)
ENCODED = KEY.to_encoded()
DATA = bytes(4096)
WEIGHTS_KEY = bytes(32)

# Unsigned TransactionData: a ReportChallenge sent by 0x22..22, gas paid with
# object 0x33..33 at version 5 (the example program's transaction).
TX = (bytes([0x00, 0x1C]) + b"\x11" * 32 + b"\x22" * 32 + b"\x01" + b"\x33" * 32
      + (5).to_bytes(8, "little") + b"\x20" + b"\x44" * 32)


def expect_error(fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except (TypeError, ValueError, OverflowError, RuntimeError):
        return
    raise AssertionError("expected an error")


ROWS = [
    ("Keypair.generate", lambda: Keypair.generate()),
    ("Keypair.from_secret_key (bytes)", lambda: Keypair.from_secret_key(SECRET)),
    ("Keypair.from_secret_key (hex)", lambda: Keypair.from_secret_key(SECRET.hex())),
    ("Keypair.from_encoded", lambda: Keypair.from_encoded(ENCODED)),
    ("Keypair.from_mnemonic", lambda: Keypair.from_mnemonic(PHRASE)),
    ("Keypair address/secret/encoded", lambda: (KEY.address(), KEY.to_secret_key(), KEY.to_encoded())),
    ("commitment 4 KiB", lambda: VornClient.commitment(DATA)),
    ("encrypt/decrypt 4 KiB", lambda: VornClient.decrypt_weights(VornClient.encrypt_weights(DATA, WEIGHTS_KEY)[0],
                                                                  WEIGHTS_KEY)),
    ("to_shannons/to_vorn", lambda: (VornClient.to_shannons(1.5), VornClient.to_vorn(10**9))),
    ("error: bad secret length", lambda: expect_error(Keypair.from_secret_key, b"short")),
    ("error: bad mnemonic", lambda: expect_error(Keypair.from_mnemonic, "not a phrase")),
    ("error: bad Bech32", lambda: expect_error(Keypair.from_encoded, "vornprivkey1qqqq")),
    ("error: argument type", lambda: expect_error(VornClient.to_vorn, "x")),
    ("error: missing argument", lambda: expect_error(VornClient.commitment)),
    ("error: sign garbage", lambda: expect_error(KEY.sign, b"\x00\x01")),
    ("Keypair.sign", lambda: KEY.sign(TX)),
]


def measure(fn, calls):
    for _ in range(calls // 10):
        fn()
    gc.collect()
    before = rss_kib() * 1024
    for _ in range(calls):
        fn()
    gc.collect()
    return rss_kib() * 1024 - before


def main():
    calls = int(os.environ.get("VORN_BENCH_CALLS", "20000"))
    print(f"{'call':<34} {'growth':>10}  {'per call':>9}  ({calls} calls)")
    for name, fn in ROWS:
        grown = measure(fn, calls)
        print(f"{name:<34} {grown / 1024:8.0f} KiB  {grown / calls:7.1f} B")


if __name__ == "__main__":
    main()
