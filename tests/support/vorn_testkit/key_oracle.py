"""Independent key derivation for checking Keypair: python3-mnemonic for
BIP-39 seeds, SLIP-10 Ed25519 written here from its published description,
python3-nacl for Ed25519 public keys, hashlib for Blake2b-256, and a BIP-173
Bech32 decoder written here."""

import hashlib
import hmac
import struct

import nacl.signing
from mnemonic import Mnemonic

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
