"""A tour of what vorn_sdk does without a network: keys and addresses,
offline signing, amounts in whole coins and shannons, weight commitments, and model-weight
encryption.

Run it with scripts/demo, or with the built module on sys.path:
    VORN_BUILD_DIR=build /usr/bin/python3 examples/offline_tour.py
"""

import os
import pathlib
import sys

build = pathlib.Path(os.environ.get("VORN_BUILD_DIR", pathlib.Path(__file__).resolve().parents[1] / "build"))
sys.path.insert(0, str(build / "src" / "python"))

from vorn_sdk import Keypair, VornClient  # noqa: E402


# A well-known test phrase: never hold funds with it.
TEST_PHRASE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"


def keys():
    print("== Keys")
    fresh = Keypair.generate()
    print(f"  Keypair.generate().address()  = {fresh.address()}")
    restored = Keypair.from_mnemonic(TEST_PHRASE)
    print(f"  from_mnemonic(test phrase)    -> address {restored.address()}")
    hex_key = restored.to_secret_key()
    bech32_key = restored.to_encoded()
    print(f"  to_secret_key()               = {hex_key}")
    print(f"  to_encoded()                  = {bech32_key}")
    same = {Keypair.from_secret_key(hex_key).address(), Keypair.from_secret_key(bech32_key).address(),
            Keypair.from_encoded(bech32_key).address(), Keypair.from_secret_key(bytes.fromhex(hex_key)).address()}
    print(f"  restored from hex, Bech32 and raw bytes: same address = {same == {restored.address()}}")


def signing():
    print("== Offline signing")
    # Unsigned transaction bytes, as the client's build_ methods return them: a
    # ReportChallenge of challenge 0x1111..11 sent by 0x2222..22, paying gas
    # with object 0x3333..33 at version 5 (digest bytes 0x44..44).
    unsigned = (bytes([0x00, 0x1C]) + b"\x11" * 32 + b"\x22" * 32 + b"\x01" + b"\x33" * 32
                + (5).to_bytes(8, "little") + b"\x20" + b"\x44" * 32)
    key = Keypair.from_mnemonic(TEST_PHRASE)
    signed = key.sign(unsigned)
    signature = signed[-97:]
    print(f"  unsigned transaction: {len(unsigned)} bytes")
    print(f"  key.sign(unsigned):   {len(signed)} bytes, ready for execute_transaction")
    print(f"  its signature:        flag {signature[0]:02x}, Ed25519 {signature[1:65].hex()[:32]}...,")
    print(f"                        public key {signature[65:].hex()}")
    try:
        key.sign(unsigned + b"\x00")
    except ValueError as error:
        print(f"  a trailing byte is refused: ValueError({str(error)!r})")


def amounts():
    print("== Amounts: 1 VORN = 1,000,000,000 shannons")
    for coins in (1.5, 1.001, 8.2, -3.0, 1e30):
        print(f"  to_shannons({coins!r}) = {VornClient.to_shannons(coins)}")
    print(f"  to_vorn(2_500_000_000) = {VornClient.to_vorn(2_500_000_000)}")


def weights():
    print("== Model weights")
    weights = bytes(range(256)) * 16
    print(f"  commitment(weights)       = {VornClient.commitment(weights)}")
    ciphertext, key_hex = VornClient.encrypt_weights(weights)
    print(f"  encrypt_weights(weights)  -> {len(ciphertext)} bytes, fresh key {key_hex}")
    print(f"  commitment(ciphertext)    = {VornClient.commitment(ciphertext)}")
    restored = VornClient.decrypt_weights(ciphertext, key_hex)
    print(f"  decrypt_weights(ciphertext, key_hex) restores the weights: {restored == weights}")


def main():
    keys()
    signing()
    amounts()
    weights()


if __name__ == "__main__":
    main()
