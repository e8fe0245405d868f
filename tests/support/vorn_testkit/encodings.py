"""Small encodings written here from their descriptions, shared by the tests,
the doubles and the benchmarks: Base58 (Bitcoin alphabet), LEB128 and
protobuf varints, 32-bit floats, Blake2b-256."""
import hashlib
import struct

BASE58_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58(data):
    """Base58 (Bitcoin alphabet) of bytes, each leading zero byte as "1"."""
    number = int.from_bytes(data, "big")
    text = ""
    while number:
        number, rest = divmod(number, 58)
        text = BASE58_ALPHABET[rest] + text
    zeros = len(data) - len(data.lstrip(b"\0"))
    return "1" * zeros + text


def unbase58(text):
    """The bytes of a Base58 text, each leading "1" as a zero byte."""
    number = 0
    for char in text:
        number = number * 58 + BASE58_ALPHABET.index(char)
    zeros = len(text) - len(text.lstrip("1"))
    body = number.to_bytes((number.bit_length() + 7) // 8, "big") if number else b""
    return b"\0" * zeros + body


def leb128(n):
    """Unsigned LEB128 of n >= 0: seven bits a byte, least significant first."""
    assert n >= 0, n
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def varint(value):
    """A protobuf varint: the 64-bit two's complement of `value` in LEB128."""
    return leb128(value & ((1 << 64) - 1))


def f32(x):
    """x rounded to the nearest 32-bit float, as a Python float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_bytes(values):
    """The little-endian 32-bit floats of `values`, one after the other."""
    return b"".join(struct.pack("<f", v) for v in values)


def blake2b256(data):
    return hashlib.blake2b(data, digest_size=32).digest()
