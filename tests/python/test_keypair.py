"""Keypair: creation, export and address, checked against independent
implementations (vorn_testkit.key_oracle) and published vectors."""

import array
import ctypes
import threading

import pytest
from mnemonic import Mnemonic

from vorn_sdk import Keypair
from vorn_testkit.key_oracle import (RFC8032, address_of_public_key, address_of_secret, bech32_decode,
                                     secret_of_mnemonic)
from vorn_testkit.shapes import byte_forms, closed_mapping, released_view


@pytest.mark.parametrize("vector", RFC8032, ids=lambda v: v["public"][:8])
def test_rfc8032_secret_gives_the_published_public_keys_address(vector):
    key = Keypair.from_secret_key(bytes.fromhex(vector["secret"]))
    assert key.address() == address_of_public_key(bytes.fromhex(vector["public"]))
    assert key.to_secret_key() == vector["secret"]


def test_mnemonics_from_python_mnemonic_derive_the_same_key():
    words = Mnemonic("english")
    for strength in (128, 160, 192, 224, 256):
        for _ in range(3):
            phrase = words.generate(strength)
            key = Keypair.from_mnemonic(phrase)
            secret = secret_of_mnemonic(phrase)
            assert key.to_secret_key() == secret.hex(), phrase
            assert key.address() == address_of_secret(secret)


def test_from_mnemonic_is_deterministic():
    phrase = "abandon " * 11 + "about"
    assert Keypair.from_mnemonic(phrase).address() == Keypair.from_mnemonic(phrase).address()
    assert Keypair.from_mnemonic(phrase).address() == address_of_secret(secret_of_mnemonic(phrase))


def bad_checksum_phrase():
    # A valid phrase with its last word changed to another list word that
    # python3-mnemonic also rejects.
    words = Mnemonic("english")
    phrase = words.generate(128).split()
    for candidate in words.wordlist:
        changed = " ".join(phrase[:-1] + [candidate])
        if not words.check(changed):
            return changed
    raise AssertionError("no bad checksum found")


@pytest.mark.parametrize("phrase,kind", [
    ("abandon " * 10 + "about", "InvalidWordLength(11)"),
    ("abandon " * 12 + "about", "InvalidWordLength(13)"),
    ("abandon " * 11 + "notaword", "InvalidWord"),
    (bad_checksum_phrase(), "InvalidChecksum"),
    ("", "InvalidWordLength(0)"),
])
def test_from_mnemonic_failures(phrase, kind):
    with pytest.raises(ValueError) as info:
        Keypair.from_mnemonic(phrase)
    assert str(info.value) == "Key error: Invalid mnemonic: " + kind


def test_every_secret_key_form_gives_the_same_key():
    key = Keypair.generate()
    hex_text = key.to_secret_key()
    raw = bytes.fromhex(hex_text)
    forms = [hex_text, "0x" + hex_text, hex_text.upper(), raw, bytearray(raw), list(raw), tuple(raw),
             key.to_encoded(), *byte_forms(raw), memoryview(raw).cast("B", (4, 8))]
    for form in forms:
        again = Keypair.from_secret_key(form)
        assert again.address() == key.address(), form
        assert again.to_secret_key() == hex_text
    assert Keypair.from_encoded(key.to_encoded()).address() == key.address()


def test_exports_and_address_are_independently_right():
    key = Keypair.generate()
    secret = bytes.fromhex(key.to_secret_key())
    assert len(secret) == 32 and key.to_secret_key() == secret.hex()
    assert key.address() == address_of_secret(secret)
    hrp, payload = bech32_decode(key.to_encoded())
    assert hrp == "vornprivkey" and payload == b"\x00" + secret


def test_generate_gives_fresh_keys():
    addresses = {Keypair.generate().address() for _ in range(20)}
    assert len(addresses) == 20
    for address in addresses:
        assert len(address) == 64 and address == address.lower()


@pytest.mark.parametrize("secret,exc,message", [
    (bytes(31), ValueError, "Secret key must be exactly 32 bytes, got 31"),
    (bytes(33), ValueError, "Secret key must be exactly 32 bytes, got 33"),
    (b"", ValueError, "Secret key must be exactly 32 bytes, got 0"),
    ("ab" * 31, ValueError, "Secret key must be exactly 32 bytes, got 31"),
    ("0x", ValueError, "Secret key must be exactly 32 bytes, got 0"),
    ("ab" * 31 + "a", ValueError, "Invalid hex string: Odd number of digits"),
    ("g" * 64, ValueError, "Invalid hex string: Invalid character 'g' at position 0"),
    ("0X" + "ab" * 32, ValueError, "Invalid hex string: Invalid character 'X' at position 1"),
    # The character in single quotes with a character's escapes, its position
    # counted in bytes after the prefix; a character of several bytes shows whole.
    ("0x" + "ab" * 31 + "a'", ValueError, "Invalid hex string: Invalid character '\\'' at position 63"),
    ("\n" + "0" * 63, ValueError, "Invalid hex string: Invalid character '\\n' at position 0"),
    ("\u00e9" + "0" * 62, ValueError, "Invalid hex string: Invalid character '\u00e9' at position 0"),
    ("0x" + "0" * 61 + "\u2028", ValueError, "Invalid hex string: Invalid character '\\u{2028}' at position 61"),
    (7, ValueError, "secret_key must be bytes, a hex string, or a Bech32 vornprivkey1... string"),
    (None, ValueError, "secret_key must be bytes, a hex string, or a Bech32 vornprivkey1... string"),
    ([300] * 32, ValueError, "secret_key must be bytes, a hex string, or a Bech32 vornprivkey1... string"),
    (memoryview(bytes(31)), ValueError, "Secret key must be exactly 32 bytes, got 31"),
    (array.array("B", bytes(33)), ValueError, "Secret key must be exactly 32 bytes, got 33"),
    (memoryview(bytes(33)).cast("B", (3, 11)), ValueError, "Secret key must be exactly 32 bytes, got 33"),
    ((ctypes.c_ubyte * 31)(), ValueError, "Secret key must be exactly 32 bytes, got 31"),
    # Buffers of other items that fail as sequences, and objects that are
    # neither sequences nor buffers of unsigned bytes, are no key bytes.
    (array.array("b", [-1] * 32), ValueError, "secret_key must be bytes, a hex string, or a Bech32 vornprivkey1... string"),
    (memoryview(array.array("f", [0.0] * 32)), ValueError, "secret_key must be bytes, a hex string, or a Bech32 vornprivkey1... string"),
    ((ctypes.c_byte * 32)(), ValueError, "secret_key must be bytes, a hex string, or a Bech32 vornprivkey1... string"),
    # An export that fails passes its error on.
    (closed_mapping(), ValueError, "mmap closed or invalid"),
    (released_view(), ValueError, "operation forbidden on released memoryview object"),
    # Eleven or more characters beginning "vornprivkey" are Bech32, never hex.
    ("vornprivkey", ValueError, "Key error: Failed to decode key: Invalid value was given to the function"),
    ("vornprivkey1qqqq", ValueError, "Key error: Failed to decode key: Invalid value was given to the function"),
])
def test_from_secret_key_failures(secret, exc, message):
    with pytest.raises(exc) as info:
        Keypair.from_secret_key(secret)
    assert type(info.value) is exc
    assert str(info.value) == message


@pytest.mark.parametrize("call,exc,message", [
    (lambda: Keypair.from_encoded("not bech32"), ValueError,
     "Key error: Failed to decode key: Invalid value was given to the function"),
    (lambda: Keypair.from_encoded(b"vornprivkey1"), TypeError,
     "argument 'encoded': 'bytes' object cannot be converted to 'str'"),
    (lambda: Keypair.from_mnemonic(["abandon"]), TypeError,
     "argument 'mnemonic': 'list' object cannot be converted to 'str'"),
    (lambda: Keypair.from_secret_key(), TypeError,
     "Keypair.from_secret_key() missing 1 required positional argument: 'secret'"),
    (lambda: Keypair.from_secret_key(secret_key=b""), TypeError,
     "Keypair.from_secret_key() got an unexpected keyword argument 'secret_key'"),
    (lambda: Keypair.generate(1), TypeError, "Keypair.generate() takes 0 positional arguments but 1 was given"),
    (lambda: Keypair.generate(seed=1), TypeError, "Keypair.generate() got an unexpected keyword argument 'seed'"),
])
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message


def test_a_bech32_key_of_another_kind_is_refused():
    # A valid Bech32 string whose prefix is not vornprivkey.
    with pytest.raises(ValueError, match="^Key error: Failed to decode key: "):
        Keypair.from_encoded("a12uel5l")


def test_instances_take_no_attributes_and_methods_check_their_receiver():
    key = Keypair.generate()
    with pytest.raises(AttributeError):
        key.label = "mine"
    with pytest.raises(TypeError):
        Keypair.address(object())
    with pytest.raises(TypeError):
        key.address(1)


def test_one_key_used_from_many_threads():
    key = Keypair.generate()
    expected = key.address()
    results = []

    def work():
        for _ in range(200):
            results.append(key.address() == expected and len(key.to_encoded()) > 0)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 1600 and all(results)
