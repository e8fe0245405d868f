"""A canonical-bytes (BCS) reader driven only by tests/data/transaction_transcription.json
(the written layout of the ledger records), the counterpart of the writer in
bcs_writer.py. Nothing here reads the C++ code.

Values come out in the writer's shapes: a record is a dict of its fields; an enumeration
is (variant name, payload), the payload being None (unit), one value ("one") or a dict
(named fields); an ObjectRef is a tuple (id, version, digest); 32-byte values are `bytes`;
an absent optional is None; a URL is its text; a checksum its 32 bytes; a tensor is
(values, shape) with the values as 32-bit floats widened to Python floats.

    data = bcs_reader.transaction_data(raw)   # {"kind": (name, fields), "sender", "gas_payment"}
"""
import base64
import re
import struct

from vorn_testkit.bcs_writer import DIGESTS, ENUMS, RECORDS


class Malformed(ValueError):
    """The bytes do not follow the layout."""


class Reader:
    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Malformed("unexpected end of input at %d (wanted %d bytes)" % (self.pos, n))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def uleb(self):
        value, shift = 0, 0
        while True:
            byte = self.take(1)[0]
            value |= (byte & 0x7F) << shift
            if not byte & 0x80:
                if byte == 0 and shift:
                    raise Malformed("ULEB128 not minimal")
                if value >= 2 ** 32:
                    raise Malformed("ULEB128 beyond 32 bits")
                return value
            shift += 7

    def end(self):
        if self.pos != len(self.data):
            raise Malformed("%d bytes left after the value" % (len(self.data) - self.pos))

    # Plain values, for messages read without the transcription (the side services').

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def text(self):
        return self.take(self.uleb()).decode("utf-8")

    def floats(self):
        """A vector of little-endian 32-bit floats."""
        return [struct.unpack("<f", self.take(4))[0] for _ in range(self.uleb())]

    def option(self, read):
        flag = self.take(1)[0]
        if flag not in (0, 1):
            raise Malformed("option tag %d" % flag)
        return read() if flag else None


def read(r, written):
    """The value of type `written` (as the transcription writes it) at the reader's position."""
    t = written
    if t.startswith("optional "):
        flag = r.take(1)[0]
        if flag == 0:
            return None
        if flag != 1:
            raise Malformed("option tag %d" % flag)
        return read(r, t[len("optional "):])
    if t.startswith("list of "):
        return [read(r, t[len("list of "):]) for _ in range(r.uleb())]
    m = re.fullmatch(r"\((\w+), (\w+)\)", t)
    if m:
        return (read(r, m.group(1)), read(r, m.group(2)))
    if t in ("u8", "IntentScope (u8)"):
        return r.take(1)[0]
    if t == "u16":
        return struct.unpack("<H", r.take(2))[0]
    if t in ("u64", "Version (u64)", "Version", "ProtocolVersion"):
        return struct.unpack("<Q", r.take(8))[0]
    if t in ("bytes", "byte string", "byte vector", "GenericSignature"):
        return r.take(r.uleb())
    if t in ("VornAddress", "ObjectID", "32 bytes raw"):
        return r.take(32)
    if t in DIGESTS or t in ("DecryptionKey", "32 bytes"):
        if r.uleb() != 32:
            raise Malformed("a %s must have 32 bytes" % t)
        return r.take(32)
    if t == "64 bytes raw":
        return r.take(64)
    if t == "Checksum":
        text = r.take(r.uleb()).decode()
        return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    if t == "URL":
        return r.take(r.uleb()).decode()
    if t == "VornTensor":
        record = read_record(r, "VornTensorBcs")
        if record["dtype"] != 0:
            raise Malformed("tensor element type %d" % record["dtype"])
        raw = record["bytes"]
        values = [v for (v,) in struct.iter_unpack("<f", raw)]
        return (values, record["shape"])
    if t == "Object":
        return read_record(r, "ObjectInner")
    if t == "ObjectRef":
        return tuple(read(r, f["type"]) for f in RECORDS["ObjectRef"]["fields"])
    if t.startswith("SizeOneVec of "):
        if r.uleb() != 1:
            raise Malformed("expected a vec of size 1")
        return read(r, t[len("SizeOneVec of "):])
    if t == "IntentMessage of TransactionData":
        return read_record(r, "IntentMessage")
    if t == "the message, here TransactionData":
        return read(r, "TransactionData")
    if t in ENUMS:
        return read_enum(r, t)
    if t in RECORDS:
        return read_record(r, t)
    raise AssertionError("no reader for %r" % t)


def read_record(r, name):
    fields = RECORDS[name]["fields"]
    if RECORDS[name].get("shape") == "wrapper":
        return read(r, fields[0]["type"])
    return {f["name"]: read(r, f["type"]) for f in fields}


def read_enum(r, name):
    index = r.uleb()
    matching = [v for v in ENUMS[name]["variants"] if v["index"] == index]
    if not matching:
        raise Malformed("%s has no variant %d" % (name, index))
    v = matching[0]
    if v["shape"] == "unit":
        return (v["name"], None)
    if v["shape"] == "one":
        return (v["name"], read(r, v["fields"][0]["type"]))
    return (v["name"], {f["name"]: read(r, f["type"]) for f in v["fields"]})


def decode(written, data):
    """The whole of `data` as one value of type `written`."""
    r = Reader(data)
    value = read(r, written)
    r.end()
    return value


def transaction_data(data):
    """Unsigned transaction bytes as {"kind", "sender", "gas_payment"} (version 1 only)."""
    version, content = decode("TransactionData", data)
    if version != "V1":
        raise Malformed("transaction data version %r" % version)
    return content
