"""Commitments and weight encryption against independent implementations:
hashlib's Blake2b with digest_size=32, and AES-256-CTR with an all-zero
initial counter block from python3-cryptography."""

import collections.abc
import ctypes
import hashlib
import os

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from vorn_sdk import VornClient
from vorn_testkit.shapes import byte_forms, closed_mapping, released_view

# 2047 and 2048 stand on either side of the size from which the interpreter lock is released;
# the last one is split across threads.
LENGTHS = [0, 1, 15, 16, 17, 31, 32, 33, 255, 2047, 2048, 4096, 100_003, (24 << 20) + 7]


def reference_ctr(key, data):
    encryptor = Cipher(algorithms.AES(key), modes.CTR(bytes(16))).encryptor()
    return encryptor.update(data) + encryptor.finalize()


@pytest.mark.parametrize("length", LENGTHS + [1 << 20])
def test_commitment_is_blake2b_256(length):
    data = os.urandom(length)
    assert VornClient.commitment(data) == hashlib.blake2b(data, digest_size=32).hexdigest()


def test_commitment_of_empty_input():
    assert VornClient.commitment(b"") == (
        "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8")


@pytest.mark.parametrize("length", LENGTHS)
def test_encrypt_weights_is_aes256_ctr_from_zero(length):
    key = os.urandom(32)
    data = os.urandom(length)
    ciphertext, key_hex = VornClient.encrypt_weights(data, key)
    assert ciphertext == reference_ctr(key, data)
    assert key_hex == key.hex()
    assert VornClient.decrypt_weights(ciphertext, key) == data


def test_encrypt_without_key_draws_a_fresh_key():
    data = os.urandom(1000)
    c1, k1 = VornClient.encrypt_weights(data)
    c2, k2 = VornClient.encrypt_weights(data, None)
    assert len(k1) == 64 and k1 == k1.lower() and int(k1, 16) >= 0
    assert k1 != k2 and c1 != c2
    assert c1 == reference_ctr(bytes.fromhex(k1), data)


def test_encrypt_empty_without_key():
    ciphertext, key_hex = VornClient.encrypt_weights(b"")
    assert ciphertext == b"" and len(key_hex) == 64


def test_encryption_is_deterministic_for_a_key():
    key, data = os.urandom(32), os.urandom(77)
    assert VornClient.encrypt_weights(data, key) == VornClient.encrypt_weights(data, key=key)


def test_decrypt_accepts_every_key_form():
    data = os.urandom(100)
    ciphertext, key_hex = VornClient.encrypt_weights(data)
    key = bytes.fromhex(key_hex)
    for form in (key, bytearray(key), list(key), tuple(key), key_hex, key_hex.upper(), "0x" + key_hex,
                 *byte_forms(key), memoryview(key).cast("B", (4, 8))):
        assert VornClient.decrypt_weights(ciphertext, form) == data, form


def test_decrypt_with_a_wrong_key_gives_other_bytes_of_the_same_length():
    ciphertext, _ = VornClient.encrypt_weights(b"weights" * 10)
    wrong = VornClient.decrypt_weights(ciphertext, bytes(32))
    assert len(wrong) == 70 and wrong != b"weights" * 10


HEX64 = "ab" * 32

ERRORS = [
    (lambda: VornClient.commitment(bytearray(b"x")), TypeError,
     "argument 'data': 'bytearray' object cannot be converted to 'bytes'"),
    (lambda: VornClient.commitment("x"), TypeError,
     "argument 'data': 'str' object cannot be converted to 'bytes'"),
    (lambda: VornClient.encrypt_weights(b"x", HEX64), TypeError,
     "argument 'key': 'str' object cannot be converted to 'bytes'"),
    (lambda: VornClient.encrypt_weights(b"x", bytearray(32)), TypeError,
     "argument 'key': 'bytearray' object cannot be converted to 'bytes'"),
    (lambda: VornClient.encrypt_weights(memoryview(b"x")), TypeError,
     "argument 'data': 'memoryview' object cannot be converted to 'bytes'"),
    (lambda: VornClient.encrypt_weights(b"x", bytes(31)), ValueError, "key must be exactly 32 bytes"),
    (lambda: VornClient.encrypt_weights(b"x", b"k", 3), TypeError,
     "VornClient.encrypt_weights() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: VornClient.decrypt_weights(), TypeError,
     "VornClient.decrypt_weights() missing 2 required positional arguments: 'data' and 'key'"),
    (lambda: VornClient.decrypt_weights(b"x"), TypeError,
     "VornClient.decrypt_weights() missing 1 required positional argument: 'key'"),
    (lambda: VornClient.decrypt_weights(list(b"x"), HEX64), TypeError,
     "argument 'data': 'list' object cannot be converted to 'bytes'"),
    (lambda: VornClient.decrypt_weights(b"x", bytes(33)), ValueError, "key must be exactly 32 bytes"),
    (lambda: VornClient.decrypt_weights(b"x", [1] * 31), ValueError, "key must be exactly 32 bytes"),
    (lambda: VornClient.decrypt_weights(b"x", 7), ValueError, "key must be bytes or a hex string"),
    (lambda: VornClient.decrypt_weights(b"x", [256] * 32), ValueError, "key must be bytes or a hex string"),
    (lambda: VornClient.commitment(memoryview(b"x")), TypeError,
     "argument 'data': 'memoryview' object cannot be converted to 'bytes'"),
    (lambda: VornClient.decrypt_weights(memoryview(b"x"), HEX64), TypeError,
     "argument 'data': 'memoryview' object cannot be converted to 'bytes'"),
    (lambda: VornClient.decrypt_weights(b"x", memoryview(bytes(31))), ValueError, "key must be exactly 32 bytes"),
    (lambda: VornClient.decrypt_weights(b"x", memoryview(bytes(33)).cast("B", (3, 11))), ValueError,
     "key must be exactly 32 bytes"),
    (lambda: VornClient.decrypt_weights(b"x", (ctypes.c_ubyte * 31)()), ValueError, "key must be exactly 32 bytes"),
    (lambda: VornClient.decrypt_weights(b"x", (ctypes.c_byte * 32)()), ValueError,
     "key must be bytes or a hex string"),
    (lambda: VornClient.decrypt_weights(b"x", closed_mapping()), ValueError, "mmap closed or invalid"),
    (lambda: VornClient.decrypt_weights(b"x", released_view()), ValueError,
     "operation forbidden on released memoryview object"),
    (lambda: VornClient.commitment((ctypes.c_ubyte * 1)()), TypeError,
     "argument 'data': 'c_ubyte_Array_1' object cannot be converted to 'bytes'"),
    (lambda: VornClient.encrypt_weights(memoryview(b"xy").cast("B", (1, 2))), TypeError,
     "argument 'data': 'memoryview' object cannot be converted to 'bytes'"),
    (lambda: VornClient.encrypt_weights(b"x", (ctypes.c_ubyte * 32)()), TypeError,
     "argument 'key': 'c_ubyte_Array_32' object cannot be converted to 'bytes'"),
    (lambda: VornClient.decrypt_weights((ctypes.c_ubyte * 1)(), HEX64), TypeError,
     "argument 'data': 'c_ubyte_Array_1' object cannot be converted to 'bytes'"),
    (lambda: VornClient.decrypt_weights(b"x", "0x" + "ab" * 31), ValueError, "key must be exactly 32 bytes"),
    (lambda: VornClient.decrypt_weights(b"x", "ab" * 31 + "a"), ValueError,
     "Invalid hex key: Odd number of digits"),
    (lambda: VornClient.decrypt_weights(b"x", "zz" * 32), ValueError,
     "Invalid hex key: Invalid character 'z' at position 0"),
    (lambda: VornClient.decrypt_weights(b"x", "0X" + HEX64), ValueError,
     "Invalid hex key: Invalid character 'X' at position 1"),
    (lambda: VornClient.decrypt_weights(b"x", "0x" + HEX64[:-1] + "\\"), ValueError,
     "Invalid hex key: Invalid character '\\\\' at position 63"),
    (lambda: VornClient.decrypt_weights(b"x", "0x"), ValueError, "key must be exactly 32 bytes"),
]


@pytest.mark.parametrize("call,exc,message", ERRORS, ids=[e[2][:50] for e in ERRORS])
def test_argument_and_key_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message


def test_keyboard_interrupt_while_reading_a_key_is_not_swallowed():
    class Interrupting(collections.abc.Sequence):
        def __len__(self):
            return 32

        def __getitem__(self, i):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        VornClient.decrypt_weights(b"x", Interrupting())
