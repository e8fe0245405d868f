"""Speed of the module's synchronous helpers against independent Python
implementations. Not a test: prints times and ratios (ours / theirs; below 1
means faster).

    VORN_BUILD_DIR=build /usr/bin/python3 bench/python_helpers.py
"""

import hashlib
import os
import pathlib
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))  # vorn_testkit
from vorn_testkit import paths  # noqa: E402

paths.use_built_module()

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

import nacl.signing  # noqa: E402
from mnemonic import Mnemonic  # noqa: E402

from vorn_sdk import Keypair, VornClient  # noqa: E402
from vorn_testkit.key_oracle import public_key, slip10_ed25519  # noqa: E402

SIZE = 64 << 20
REPEATS = 5


def best_of(fn):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def row(name, ours, theirs, what):
    print(f"{name:<34} {ours * 1e3:9.2f} ms  {theirs * 1e3:9.2f} ms  ratio {ours / theirs:5.2f}  ({what})")


def aes_ctr(key, data):
    enc = Cipher(algorithms.AES(key), modes.CTR(bytes(16))).encryptor()
    return enc.update(data) + enc.finalize()


def parallel_speedup(fn, threads=4):
    # The helpers release the interpreter lock while they hash or encrypt, so
    # several Python threads can use several cores.
    one = best_of(fn)
    def many():
        ts = [threading.Thread(target=fn) for _ in range(threads)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
    return threads * one / best_of(many)


def main():
    data = os.urandom(SIZE)
    key = aes_key = os.urandom(32)
    print(f"{'':<34} {'vorn_sdk':>12} {'reference':>12}")
    row("commitment (64 MiB)", best_of(lambda: VornClient.commitment(data)),
        best_of(lambda: hashlib.blake2b(data, digest_size=32).hexdigest()), "hashlib.blake2b")
    row("encrypt_weights (64 MiB)", best_of(lambda: VornClient.encrypt_weights(data, key)),
        best_of(lambda: aes_ctr(key, data)), "python3-cryptography AES-256-CTR")
    row("decrypt_weights (64 MiB)", best_of(lambda: VornClient.decrypt_weights(data, key)),
        best_of(lambda: aes_ctr(key, data)), "python3-cryptography AES-256-CTR")
    phrase = Mnemonic("english").generate(128)
    row("Keypair.from_mnemonic", best_of(lambda: Keypair.from_mnemonic(phrase)),
        best_of(lambda: public_key(slip10_ed25519(Mnemonic.to_seed(phrase)))),
        "python3-mnemonic seed + Python SLIP-10 + nacl")
    tx = (bytes([0x00, 0x1C]) + b"\x11" * 32 + b"\x22" * 32 + b"\x01" + b"\x33" * 32
          + (5).to_bytes(8, "little") + b"\x20" + b"\x44" * 32)
    key = Keypair.from_mnemonic(phrase)
    signer = nacl.signing.SigningKey(bytes.fromhex(key.to_secret_key()))
    row("Keypair.sign (140-byte tx) x1000", best_of(lambda: [key.sign(tx) for _ in range(1000)]),
        best_of(lambda: [signer.sign(hashlib.blake2b(b"\x00\x00\x01" + tx, digest_size=32).digest())
                         for _ in range(1000)]),
        "nacl signing hashlib's digest")
    big = os.urandom(256 << 20)
    seconds = best_of(lambda: VornClient.encrypt_weights(big, aes_key))
    print(f"encrypt_weights (256 MiB): {len(big) / seconds / 1e9:.2f} GB/s "
          f"(split across {os.cpu_count()} CPUs; target 4 GB/s)")
    print(f"commitment on 4 threads: {parallel_speedup(lambda: VornClient.commitment(data)):.2f}x "
          f"the throughput of one (up to 4x with the lock released; {os.cpu_count()} CPUs)")


if __name__ == "__main__":
    main()
