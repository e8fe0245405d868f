"""Independent key derivation for checking Keypair: python3-mnemonic for
BIP-39 seeds, SLIP-10 Ed25519 written here from its published description,
python3-nacl for Ed25519 public keys, hashlib for Blake2b-256, and a BIP-173
Bech32 decoder written here; with the published Ed25519 vectors and an example
transaction whose signed form the signing tests take apart."""

import hashlib
import hmac
import json
import struct

import nacl.signing
from mnemonic import Mnemonic

from vorn_testkit.paths import DATA

# RFC 8032 section 7.1, tests 1-3 (tests/data/standard.json, "ed25519_rfc8032").
RFC8032 = json.loads((DATA / "standard.json").read_text())["ed25519_rfc8032"]

# The 140-byte example transaction: ReportChallenge of 32 bytes 0x11, sender
# 32 bytes 0x22, one gas reference (id 32 bytes 0x33, version 5, digest 32
# bytes 0x44).
EXAMPLE_TX = (bytes([0x00, 0x1C]) + b"\x11" * 32 + b"\x22" * 32 + b"\x01" + b"\x33" * 32
              + (5).to_bytes(8, "little") + b"\x20" + b"\x44" * 32)
assert len(EXAMPLE_TX) == 140

TRANSACTION_INTENT = bytes([0x00, 0x00, 0x01])  # scope 0, version 0, application 1

HARDENED = 0x80000000
DEFAULT_PATH = [44, 784, 0, 0, 0]  # m/44'/784'/0'/0'/0'


def slip10_ed25519(seed, path=DEFAULT_PATH):
    digest = hmac.new(b"ed25519 seed", seed, hashlib.sha512).digest()
    key, chain = digest[:32], digest[32:]
    for index in path:
        data = b"\x00" + key + struct.pack(">I", index | HARDENED)
        digest = hmac.new(chain, data, hashlib.sha512).digest()
        key, chain = digest[:32], digest[32:]
    return key


def public_key(secret):
    return nacl.signing.SigningKey(secret).verify_key.encode()


def address_of_public_key(public):
    return hashlib.blake2b(b"\x00" + public, digest_size=32).hexdigest()


def address_of_secret(secret):
    return address_of_public_key(public_key(secret))


def secret_of_mnemonic(phrase):
    return slip10_ed25519(Mnemonic.to_seed(phrase, passphrase=""))


BECH32_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


def _polymod(values):
    generator = [0x3B6A57B2, 0x26508E6D, 0x1EA119FA, 0x3D4233DD, 0x2A1462B3]
    chk = 1
    for value in values:
        top = chk >> 25
        chk = (chk & 0x1FFFFFF) << 5 ^ value
        for i in range(5):
            chk ^= generator[i] if (top >> i) & 1 else 0
    return chk


def bech32_decode(text):
    """(hrp, bytes) of a BIP-173 string with constant 1; raises ValueError."""
    if text.lower() != text:
        raise ValueError("mixed or upper case")
    hrp, _, data = text.rpartition("1")
    values = [BECH32_CHARSET.index(c) for c in data]
    expanded = [ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp]
    if _polymod(expanded + values) != 1:
        raise ValueError("checksum")
    acc, bits, out = 0, 0, bytearray()
    for value in values[:-6]:
        acc = (acc << 5) | value
        bits += 5
        if bits >= 8:
            bits -= 8
            out.append((acc >> bits) & 0xFF)
    if bits >= 5 or (acc & ((1 << bits) - 1)):
        raise ValueError("padding")
    return hrp, bytes(out)


def split_signed(signed):
    """(intent message, flagged signature of 97 bytes) of the signed form of
    EXAMPLE_TX: a one-element list of (intent message, list of signatures)."""
    assert signed[:1] == b"\x01"
    intent_message = signed[1:1 + 3 + len(EXAMPLE_TX)]
    rest = signed[1 + len(intent_message):]
    assert rest[:2] == bytes([0x01, 97]), "one signature of 97 bytes"
    signature = rest[2:]
    assert len(signature) == 97
    return intent_message, signature
