"""Checks a signed transaction with tools independent of the C++ code.

Reads one JSON object from stdin: {"phrase": mnemonic, "envelope": hex of the signed
transaction bytes, "digest": hex of the transaction digest}. Derives the Ed25519 key from the
mnemonic (python3-mnemonic seed, SLIP-10 along m/44'/784'/0'/0'/0' with hmac), takes the
envelope apart, and verifies with python3-nacl the signature over Blake2b-256 (hashlib) of
the intent message. Exits 0 when everything agrees, 1 otherwise (reason on stderr).
"""
import hashlib
import hmac
import json
import sys

from mnemonic import Mnemonic
from nacl.exceptions import BadSignatureError
from nacl.signing import SigningKey, VerifyKey


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def slip10_ed25519(seed, path):
    i = hmac.new(b"ed25519 seed", seed, hashlib.sha512).digest()
    key, chain = i[:32], i[32:]
    for index in path:
        data = b"\x00" + key + (index | 0x80000000).to_bytes(4, "big")
        i = hmac.new(chain, data, hashlib.sha512).digest()
        key, chain = i[:32], i[32:]
    return key


def main():
    req = json.load(sys.stdin)
    seed = Mnemonic.to_seed(req["phrase"], "")
    private_key = slip10_ed25519(seed, [44, 784, 0, 0, 0])
    public_key = bytes(SigningKey(private_key).verify_key)
    address = hashlib.blake2b(b"\x00" + public_key, digest_size=32).digest()

    env = bytes.fromhex(req["envelope"])
    # 01 (one transaction), intent 00 00 01, transaction data, 01 (one signature),
    # 61 (97 bytes), flag 00, 64 signature bytes, 32 public-key bytes.
    if env[0] != 1 or env[1:4] != b"\x00\x00\x01":
        fail("bad envelope head")
    if env[-99] != 1 or env[-98] != 0x61 or env[-97] != 0:
        fail("bad signature entry")
    tx = env[4:-99]
    signature, signer = env[-96:-32], env[-32:]
    if tx[0] != 0:
        fail("transaction data does not start with V1")
    if signer != public_key:
        fail("signer is not the key derived from the mnemonic")
    # With one gas reference the sender sits just before the count byte and 73 bytes.
    if tx[-106:-74] != address:
        fail("sender is not the address of the derived key")
    digest = hashlib.blake2b(b"TransactionData::" + tx, digest_size=32).hexdigest()
    if digest != req["digest"]:
        fail("transaction digest differs")
    message = hashlib.blake2b(env[1:4] + tx, digest_size=32).digest()
    try:
        VerifyKey(public_key).verify(message, signature)
    except BadSignatureError:
        fail("signature does not verify")
    sys.exit(0)


main()
