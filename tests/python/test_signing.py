"""Keypair.sign: the signed transaction's bytes, and its signature checked
with python3-nacl over hashlib's Blake2b-256 of the intent message."""

import ctypes
import hashlib

import nacl.signing
import pytest

from vorn_sdk import Keypair
from vorn_testkit.key_oracle import EXAMPLE_TX, RFC8032, TRANSACTION_INTENT, split_signed


@pytest.mark.parametrize("vector", RFC8032, ids=lambda v: v["public"][:8])
def test_signature_verifies_with_nacl_over_blake2b_of_the_intent_message(vector):
    key = Keypair.from_secret_key(vector["secret"])
    signed = key.sign(EXAMPLE_TX)
    assert len(signed) == 1 + 3 + 140 + 2 + 97
    assert signed.startswith(bytes([0x01, 0x00, 0x00, 0x01, 0x00]))
    intent_message, signature = split_signed(signed)
    assert intent_message == TRANSACTION_INTENT + EXAMPLE_TX
    assert signature[0] == 0x00  # Ed25519 flag
    public = bytes.fromhex(vector["public"])
    assert signature[65:] == public
    digest = hashlib.blake2b(intent_message, digest_size=32).digest()
    nacl.signing.VerifyKey(public).verify(digest, signature[1:65])  # raises if wrong


def test_signing_is_deterministic_and_per_key():
    a, b = Keypair.generate(), Keypair.generate()
    assert a.sign(EXAMPLE_TX) == a.sign(tx_data_bytes=EXAMPLE_TX)
    assert a.sign(EXAMPLE_TX) != b.sign(EXAMPLE_TX)


@pytest.mark.parametrize("tx,exc,message", [
    (EXAMPLE_TX + b"\x00", ValueError, "remaining input"),
    (EXAMPLE_TX[:-1], ValueError, "unexpected end of input"),
    (b"", ValueError, "unexpected end of input"),
    (bytes([0x01]) + EXAMPLE_TX[1:], ValueError, "invalid value: integer `1`, expected variant index 0 <= i < 1"),
    (bytes([0x00, 0x1F]) + EXAMPLE_TX[2:], ValueError,
     "invalid value: integer `31`, expected variant index 0 <= i < 31"),
    (bytearray(EXAMPLE_TX), TypeError, "argument 'tx_data_bytes': 'bytearray' object cannot be converted to 'bytes'"),
    (EXAMPLE_TX.hex(), TypeError, "argument 'tx_data_bytes': 'str' object cannot be converted to 'bytes'"),
    ((ctypes.c_ubyte * len(EXAMPLE_TX)).from_buffer_copy(EXAMPLE_TX), TypeError,
     "argument 'tx_data_bytes': 'c_ubyte_Array_%d' object cannot be converted to 'bytes'" % len(EXAMPLE_TX)),
    (memoryview(EXAMPLE_TX).cast("B", (len(EXAMPLE_TX), 1)), TypeError,
     "argument 'tx_data_bytes': 'memoryview' object cannot be converted to 'bytes'"),
])
def test_sign_failures(tx, exc, message):
    with pytest.raises(exc) as info:
        Keypair.generate().sign(tx)
    assert type(info.value) is exc
    assert str(info.value) == message


def test_sign_argument_matching():
    key = Keypair.generate()
    with pytest.raises(TypeError) as info:
        key.sign()
    assert str(info.value) == "Keypair.sign() missing 1 required positional argument: 'tx_data_bytes'"
    with pytest.raises(TypeError) as info:
        key.sign(EXAMPLE_TX, EXAMPLE_TX)
    assert str(info.value) == "Keypair.sign() takes 1 positional arguments but 2 were given"
