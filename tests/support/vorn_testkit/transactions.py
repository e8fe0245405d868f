"""Helpers of the transaction tests: object references as the client takes them and
as the canonical bytes hold them, a large AddValidator transaction, coins and
objects of the fake node with their references computed here (hashlib's
Blake2b-256 over the bytes written by bcs_writer.py), and the requests that
reached the node."""
from vorn_testkit import bcs_writer, doubles
from vorn_testkit.bcs_writer import filled, le64
from vorn_testkit.encodings import base58, blake2b256


def object_id(b):
    """(text "0x..." of 32 bytes b, its bytes)."""
    return "0x" + filled(b).hex(), filled(b)


def address(b):
    """(text of 64 hex digits, its bytes)."""
    return filled(b).hex(), filled(b)


class Ref:
    """An object reference: `given` as the client takes it (a dict), `value` as the
    canonical bytes hold it (id, version, digest)."""

    def __init__(self, b, version):
        self.value = (filled(b), version, filled((b + 1) % 256))
        self.given = {"id": "0x" + self.value[0].hex(), "version": version, "digest": base58(self.value[2])}


ADD_VALIDATOR_FIELDS = [f["name"] for f in bcs_writer.RECORDS["AddValidatorArgs"]["fields"]]


def add_validator(pubkey_size, zeros=False):
    """An AddValidator whose public key is `pubkey_size` bytes, counting 0, 1, ...,
    255 over and over (or zeros), and whose other fields are empty: (its arguments
    as the client's builder takes them, its TransactionData's bytes, sent by
    address(0x5E) with gas Ref(0xF0, 77))."""
    assert zeros or pubkey_size % 256 == 0
    arguments = dict.fromkeys(ADD_VALIDATOR_FIELDS, b"")
    arguments["pubkey_bytes"] = bytes(pubkey_size) if zeros else bytes(range(256)) * (pubkey_size // 256)
    tx = bcs_writer.transaction_data(("AddValidator", arguments), address(0x5E)[1], [Ref(0xF0, 77).value])
    return arguments, tx


PREVIOUS = filled(0x0D)


class Coin:
    """A coin (or, with `contents`, any object) of the fake node's listings: its
    wire message and the reference the client must compute for it."""

    def __init__(self, b, balance, owner, version=3, object_type="Coin", contents=None):
        self.id = filled(b)
        rest = le64(balance) if contents is None else contents
        state = doubles.messages("object")
        wire = state.Object()
        wire.object_id = "0x" + self.id.hex()
        wire.version = version
        wire.object_type = object_type
        wire.owner.kind = state.OWNER_KIND_ADDRESS
        wire.owner.address = owner.hex()
        wire.contents = rest
        wire.previous_transaction = base58(PREVIOUS)
        self.wire = wire
        inner = {"data": {"object_type": (object_type, None), "version": version, "contents": self.id + rest},
                 "owner": ("AddressOwner", owner), "previous_transaction": PREVIOUS}
        digest = blake2b256(b"Object::" + bcs_writer.enc("Object", inner))
        self.ref = (self.id, version, digest)


def listing(*coins, token=None):
    """One ListOwnedObjects page."""
    reply = doubles.messages("state_service").ListOwnedObjectsResponse()
    for coin in coins:
        reply.objects.add().CopyFrom(coin.wire)
    if token is not None:
        reply.next_page_token = token
    return reply


def object_reply(coin):
    reply = doubles.messages("ledger_service").GetObjectResponse()
    reply.object.CopyFrom(coin.wire)
    return reply


def requests(node, method, message_class):
    """The requests of `method` that reached the node, parsed, in arrival order."""
    out = []
    for entry in node.log(method):
        message = message_class()
        message.ParseFromString(bytes.fromhex(entry["request"]))
        out.append(message)
    return out
