"""Shared argument parsers of the module (addresses, object ids, 32-byte hex,
fields by attribute or item, object references, byte sequences, score model
entries, embeddings, manifests) and the mapping of lower-layer errors to
ValueError and RuntimeError, reached through the test-only module
vorn_sdk_probe."""
import base64
import ctypes
import hashlib
import types

import pytest

from vorn_testkit.encodings import base58, f32
from vorn_testkit.shapes import UNSIGNED_BYTE_BUFFERS, byte_forms, closed_mapping, released_view

vorn_sdk_probe = pytest.importorskip("vorn_sdk_probe")

HEX = bytes(range(32)).hex()


@pytest.mark.parametrize("text", [HEX, HEX.upper(), "0x" + HEX, "0x" + HEX.upper()])
def test_parse_hex_32_accepts(text):
    assert vorn_sdk_probe.parse_hex_32(text, "data-commitment") == bytes(range(32))


@pytest.mark.parametrize("text, message", [
    ("0x" + HEX[:62], "data-commitment must be exactly 32 bytes"),
    (HEX + "00", "data-commitment must be exactly 32 bytes"),
    ("", "data-commitment must be exactly 32 bytes"),
    ("0x", "data-commitment must be exactly 32 bytes"),
    (HEX[:63], "Invalid hex for data-commitment: Odd number of digits"),
    ("0", "Invalid hex for data-commitment: Odd number of digits"),
    ("0X" + HEX, "Invalid hex for data-commitment: Invalid character 'X' at position 1"),
    ("0x" + HEX[:10] + "g" + HEX[11:], "Invalid hex for data-commitment: Invalid character 'g' at position 10"),
])
def test_parse_hex_32_refuses(text, message):
    with pytest.raises(ValueError) as err:
        vorn_sdk_probe.parse_hex_32(text, "data-commitment")
    assert str(err.value) == message


ADDRESS_ERROR = "Unable to parse AccountAddress (must be hex string of length 32)"


@pytest.mark.parametrize("text, result", [
    ("0x1", "00" * 31 + "01"), (HEX, HEX), (HEX.upper(), HEX), ("0x" + HEX.upper(), HEX),
    (HEX[:63], None), ("", None), ("0x" + HEX + "0", None), (HEX[:62] + "zz", None),
])
def test_parse_address(text, result):
    if result is None:
        with pytest.raises(ValueError) as err:
            vorn_sdk_probe.parse_address(text)
        assert str(err.value) == ADDRESS_ERROR
    else:
        assert vorn_sdk_probe.parse_address(text) == result


@pytest.mark.parametrize("text, result", [
    ("0x1", "0x" + "00" * 31 + "01"), (HEX, "0x" + HEX), ("0x" + HEX, "0x" + HEX),
    ("12", "ObjectID hex literal must start with 0x"),
])
def test_parse_object_id(text, result):
    if result.startswith("0x"):
        assert vorn_sdk_probe.parse_object_id(text) == result
    else:
        with pytest.raises(ValueError) as err:
            vorn_sdk_probe.parse_object_id(text)
        assert str(err.value) == result


class Both:
    url = "from-attribute"

    def __getitem__(self, key):
        return "from-item"


class ItemOnly:
    def __getitem__(self, key):
        if key == "url":
            return None
        raise KeyError(key)


class Raises:
    def __init__(self, exc, on_item=None):
        self.exc, self.on_item = exc, on_item

    def __getattr__(self, name):
        raise self.exc

    def __getitem__(self, key):
        if self.on_item is not None:
            raise self.on_item
        return "item"


def test_get_field_attribute_then_item():
    assert vorn_sdk_probe.get_field(Both(), "url") == "from-attribute"
    assert vorn_sdk_probe.get_field({"url": 5}, "url") == 5
    assert vorn_sdk_probe.get_field(ItemOnly(), "url") is None
    assert vorn_sdk_probe.get_field(types.SimpleNamespace(url=[1]), "url") == [1]
    # Any Exception of the attribute selects the item.
    assert vorn_sdk_probe.get_field(Raises(ValueError("no")), "url") == "item"
    with pytest.raises(ValueError) as err:
        vorn_sdk_probe.get_field({"other": 1}, "url")
    assert str(err.value) == "missing 'url'"
    with pytest.raises(ValueError) as err:
        vorn_sdk_probe.get_field(Raises(RuntimeError("a"), on_item=LookupError("b")), "url")
    assert str(err.value) == "missing 'url'"


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_get_field_never_swallows_base_exceptions(exc):
    with pytest.raises(exc):
        vorn_sdk_probe.get_field(Raises(exc()), "url")
    with pytest.raises(exc):
        vorn_sdk_probe.get_field(Raises(AttributeError("x"), on_item=exc()), "url")


ID = "0x" + "ab" * 32
DIGEST = base58(bytes(range(1, 33)))


class Ref:
    def __init__(self, id, version, digest):
        self.id, self.version, self.digest = id, version, digest


def test_parse_object_ref_accepts_any_holder_of_the_three_fields():
    expected = (ID, 7, DIGEST)
    for holder in ({"id": ID, "version": 7, "digest": DIGEST}, types.SimpleNamespace(id=ID, version=7, digest=DIGEST),
                   Ref("0xab" + "ab" * 31, 7, DIGEST)):
        assert vorn_sdk_probe.parse_object_ref(holder) == expected
    assert vorn_sdk_probe.parse_object_ref({"id": "0x1", "version": 2**64 - 1, "digest": DIGEST}) == (
        "0x" + "00" * 31 + "01", 2**64 - 1, DIGEST)


@pytest.mark.parametrize("holder, exc, message", [
    ({"id": ID, "version": 7}, ValueError, "missing 'digest'"),
    ({"version": 7, "digest": DIGEST}, ValueError, "missing 'id'"),
    ({"id": ID, "version": -1, "digest": DIGEST}, OverflowError, None),
    ({"id": ID, "version": 2**64, "digest": DIGEST}, OverflowError, None),
    ({"id": None, "version": 1, "digest": DIGEST}, TypeError, "'NoneType' object cannot be converted to 'str'"),
    ({"id": ID, "version": "1", "digest": DIGEST}, TypeError, None),
    ({"id": "12", "version": 1, "digest": DIGEST}, ValueError, "ObjectID hex literal must start with 0x"),
    ({"id": ID, "version": 1, "digest": base58(bytes(range(1, 32)))}, ValueError,
     "Invalid digest length. Expected 32 bytes"),
    ({"id": ID, "version": 1, "digest": "0OIl"}, ValueError, None),
])
def test_parse_object_ref_errors(holder, exc, message):
    with pytest.raises(exc) as err:
        vorn_sdk_probe.parse_object_ref(holder)
    if message is not None:
        assert str(err.value) == message


# ------------------------------------------------------------ byte sequences

FORMATS = ["B", "<B", ">B", "=B", "!B", "@B", None]  # None: the export gives no format
DATA = bytes(range(1, 25))
# (name, keyword arguments of shaped_buffer besides data and format)
LAYOUTS = [
    ("whole", {}),
    ("empty", dict(shape=(0,))),
    ("0-D", dict(shape=())),
    ("2-D", dict(shape=(4, 6))),
    ("3-D", dict(shape=(2, 3, 4))),
    ("every-second", dict(shape=(12,), strides=(2,))),
    ("backwards", dict(shape=(24,), strides=(-1,))),
    ("columns-first", dict(shape=(4, 6), strides=(1, 4))),
    ("rows-backwards", dict(shape=(4, 6), strides=(-6, 1))),
    ("indirect", dict(shape=(4, 6), indirect=True)),
    ("indirect-strided", dict(shape=(3, 4), strides=(-8, 2), indirect=True)),
]


@pytest.mark.parametrize("layout", [kwargs for _, kwargs in LAYOUTS], ids=[name for name, _ in LAYOUTS])
@pytest.mark.parametrize("fmt", FORMATS, ids=str)
def test_buffers_of_unsigned_bytes_are_read_as_bytes_reads_them(fmt, layout):
    """Every shape, strides and suboffsets, "B" with or without one byte-order
    or alignment mark or no format: the bytes are bytes(obj), and no export
    is left."""
    given = vorn_sdk_probe.shaped_buffer(DATA, fmt, **layout)
    assert vorn_sdk_probe.byte_sequence(given) == bytes(given)
    assert given.exports == 0


@pytest.mark.parametrize("make", [make for _, make in UNSIGNED_BYTE_BUFFERS],
                         ids=[name for name, _ in UNSIGNED_BYTE_BUFFERS])
def test_python_buffers_of_unsigned_bytes_are_read_as_bytes_reads_them(make):
    given = make()
    assert vorn_sdk_probe.byte_sequence(given) == bytes(given)


@pytest.mark.parametrize("fmt", ["b", "<b", "c", "?", "x", "BB", "<<B", "B ", "1B", "^B", "b:B", ""])
def test_buffers_of_other_items_are_read_only_as_sequences(fmt):
    """Other formats (even with one-byte items) are read as sequences, which
    the probe's exporter is not."""
    given = vorn_sdk_probe.shaped_buffer(b"ab", fmt)
    with pytest.raises(TypeError) as err:
        vorn_sdk_probe.byte_sequence(given)
    assert str(err.value) == "'ShapedBuffer' object cannot be converted to 'Sequence'"
    assert given.exports == 0


@pytest.mark.parametrize("given, result", [
    (memoryview(b"\x01\x7f").cast("b"), b"\x01\x7f"),
    (memoryview(bytes([1, 0, 2, 0])).cast("H"), b"\x01\x02"),
])
def test_memoryviews_of_other_items_are_read_item_by_item(given, result):
    assert vorn_sdk_probe.byte_sequence(given) == result


@pytest.mark.parametrize("given, exc, message", [
    ((ctypes.c_byte * 2)(), TypeError, "'c_byte_Array_2' object cannot be converted to 'Sequence'"),
    (memoryview(b"\xff").cast("b"), OverflowError, "byte value out of range 0..255"),
    ("ab", TypeError, "Can't extract 'str' as a sequence"),
    (closed_mapping(), ValueError, "mmap closed or invalid"),
    (released_view(), ValueError, "operation forbidden on released memoryview object"),
])
def test_byte_sequence_errors(given, exc, message):
    with pytest.raises(exc) as err:
        vorn_sdk_probe.byte_sequence(given)
    assert type(err.value) is exc and str(err.value) == message


@pytest.mark.parametrize("exception", [ValueError("no export"), BufferError("busy"), TypeError("odd"),
                                       KeyboardInterrupt(), SystemExit(3)], ids=lambda e: type(e).__name__)
def test_a_failed_export_passes_on_as_bytes_passes_it_on(exception):
    given = vorn_sdk_probe.refusing_buffer(exception)
    with pytest.raises(type(exception)) as by_bytes:
        bytes(given)
    with pytest.raises(type(exception)) as err:
        vorn_sdk_probe.byte_sequence(given)
    assert err.value is exception and by_bytes.value is exception


# ------------------------------------------------------------ score model entries


def commitment(data):
    return hashlib.blake2b(bytes(data), digest_size=32).hexdigest()


def test_extract_manifest_prefers_the_weights_over_the_stated_checksum():
    weights = b"encrypted weights"
    entry = {"url": "https://w/1", "encrypted_weights": weights, "checksum": "wrong", "size": 1,
             "decryption_key": "00ff"}
    assert vorn_sdk_probe.extract_manifest(entry) == ("https://w/1", commitment(weights), len(weights), "00ff")
    as_list = types.SimpleNamespace(url="u", encrypted_weights=[1, 2, 3])
    assert vorn_sdk_probe.extract_manifest(as_list) == ("u", commitment(b"\x01\x02\x03"), 3, None)
    as_bytearray = {"url": "u", "encrypted_weights": bytearray(b"ab")}
    assert vorn_sdk_probe.extract_manifest(as_bytearray) == ("u", commitment(b"ab"), 2, None)


def test_set_checksums_gives_each_checksum_the_hex_of_its_digest():
    digests = [hashlib.blake2b(bytes([i]), digest_size=32).digest() for i in range(3)]
    assert vorn_sdk_probe.set_checksums(3, digests) == tuple(digest.hex() for digest in digests)
    assert vorn_sdk_probe.set_checksums(0, []) == ()


@pytest.mark.parametrize("count, digest_count", [(2, 1), (1, 2), (1, 0)])
def test_set_checksums_refuses_a_digest_count_unlike_the_checksum_count(count, digest_count):
    digests = [bytes(32)] * digest_count
    with pytest.raises(RuntimeError, match=f"^Content hashing mismatch: {digest_count} digests for {count} contents$"):
        vorn_sdk_probe.set_checksums(count, digests)


WEIGHTS = b"encrypted \xff weights"


@pytest.mark.parametrize("weights", byte_forms(WEIGHTS), ids=lambda w: type(w).__name__)
def test_extract_manifest_reads_weights_from_buffers(weights):
    entry = {"url": "u", "encrypted_weights": weights, "checksum": "wrong", "size": 1}
    assert vorn_sdk_probe.extract_manifest(entry) == ("u", commitment(WEIGHTS), len(WEIGHTS), None)


@pytest.mark.parametrize("weights", [
    memoryview(b"\x01\x02\x03\x04").cast("B", (2, 2)), memoryview(b"\x07").cast("B", ()),
    vorn_sdk_probe.shaped_buffer(DATA, ">B", shape=(4, 6), strides=(1, 4)),
    vorn_sdk_probe.shaped_buffer(DATA, None, shape=(3, 4), strides=(-8, 2), indirect=True),
], ids=["2-D", "0-D", "big-endian-columns-first", "indirect"])
def test_extract_manifest_reads_weights_of_any_shape(weights):
    entry = {"url": "u", "encrypted_weights": weights, "checksum": "wrong", "size": 1}
    assert vorn_sdk_probe.extract_manifest(entry) == ("u", commitment(bytes(weights)), len(bytes(weights)), None)


@pytest.mark.parametrize("entry, result", [
    ({"url": "u", "checksum": "c", "size": 5}, ("u", "c", 5, None)),
    ({"url": "u", "checksum": "c", "size": 5, "decryption_key": 12}, ("u", "c", 5, None)),
    ({"url": "u", "checksum": "c", "size": 5, "decryption_key": None}, ("u", "c", 5, None)),
    ({"url": "u", "checksum": "c", "size": 5, "encrypted_weights": "text"}, ("u", "c", 5, None)),
    ({"url": "u", "checksum": "c", "size": 5, "encrypted_weights": None}, ("u", "c", 5, None)),
    ({"url": "u", "checksum": "c", "size": 5, "encrypted_weights": [300]}, ("u", "c", 5, None)),
    # Buffers whose items are no bytes, or that cannot be read as sequences,
    # are no weights either.
    *[({"url": "u", "checksum": "c", "size": 5, "encrypted_weights": weights}, ("u", "c", 5, None)) for weights in [
        memoryview(b"\x01\xff").cast("b"), (ctypes.c_byte * 2)(), vorn_sdk_probe.shaped_buffer(b"ab", "b")]],
])
def test_extract_manifest_falls_back_to_checksum_and_size(entry, result):
    assert vorn_sdk_probe.extract_manifest(entry) == result


@pytest.mark.parametrize("entry, exc, message", [
    ({"url": "u"}, ValueError, "missing 'checksum'"),
    ({"url": "u", "checksum": "c"}, ValueError, "missing 'size'"),
    ({"checksum": "c", "size": 1}, ValueError, "missing 'url'"),
    ({"url": 1, "checksum": "c", "size": 1}, TypeError, "'int' object cannot be converted to 'str'"),
    ({"url": "u", "checksum": "c", "size": -1}, OverflowError, None),
])
def test_extract_manifest_errors(entry, exc, message):
    with pytest.raises(exc) as err:
        vorn_sdk_probe.extract_manifest(entry)
    if message is not None:
        assert str(err.value) == message


class Interrupting(dict):
    def __init__(self, field, exc, **entries):
        super().__init__(entries)
        self.field, self.exc = field, exc

    def __getitem__(self, key):
        if key == self.field:
            raise self.exc
        return super().__getitem__(key)


@pytest.mark.parametrize("field", ["decryption_key", "encrypted_weights"])
def test_extract_manifest_never_swallows_base_exceptions(field):
    entry = Interrupting(field, KeyboardInterrupt(), url="u", checksum="c", size=1)
    with pytest.raises(KeyboardInterrupt):
        vorn_sdk_probe.extract_manifest(entry)


@pytest.mark.parametrize("weights, exc, message", [
    (vorn_sdk_probe.refusing_buffer(KeyboardInterrupt()), KeyboardInterrupt, ""),
    (vorn_sdk_probe.refusing_buffer(SystemExit()), SystemExit, ""),
    (vorn_sdk_probe.refusing_buffer(ValueError("no export")), ValueError, "no export"),
    (vorn_sdk_probe.refusing_buffer(BufferError()), BufferError, ""),
    (closed_mapping(), ValueError, "mmap closed or invalid"),
    (released_view(), ValueError, "operation forbidden on released memoryview object"),
], ids=["KeyboardInterrupt", "SystemExit", "ValueError", "BufferError", "closed-mmap", "released-view"])
def test_extract_manifest_passes_on_the_error_of_a_buffer_export(weights, exc, message):
    """As bytes(weights) would, whatever the exception."""
    entry = {"url": "u", "checksum": "c", "size": 1, "encrypted_weights": weights}
    with pytest.raises(exc) as err:
        vorn_sdk_probe.extract_manifest(entry)
    assert type(err.value) is exc and str(err.value) == message


def test_embedding_becomes_a_one_dimensional_f32_tensor():
    values, shape = vorn_sdk_probe.embedding_tensor([0.1, 2, -3.5])
    assert values == [f32(0.1), 2.0, -3.5] and shape == [3]
    assert vorn_sdk_probe.embedding_tensor((1.0,)) == ([1.0], [1])
    big, _ = vorn_sdk_probe.embedding_tensor([1e39, -1e39, 3.4028235e38, float("nan")])
    assert big[0] == float("inf") and big[1] == float("-inf") and big[2] == f32(3.4028235e38) and big[3] != big[3]


@pytest.mark.parametrize("value, exc, message", [
    ("0.5", TypeError, "argument 'embedding': Can't extract 'str' as a sequence"),
    (5, TypeError, "argument 'embedding': 'int' object cannot be converted to 'Sequence'"),
    (["a"], TypeError, None),
    ([], ValueError, "Embedding cannot be empty"),
])
def test_embedding_errors(value, exc, message):
    with pytest.raises(exc) as err:
        vorn_sdk_probe.embedding_tensor(value)
    if message is not None:
        assert str(err.value) == message
    if exc is TypeError:
        assert str(err.value).startswith("argument 'embedding': ")


def test_distance_score():
    assert vorn_sdk_probe.distance_score(0.1) == f32(0.1)
    assert vorn_sdk_probe.distance_score(3) == 3.0
    with pytest.raises(TypeError) as err:
        vorn_sdk_probe.distance_score("x")
    assert str(err.value).startswith("argument 'distance_score': ")


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def test_manifests_from_texts():
    checksum, key = bytes(range(32)), bytes(range(32, 64))
    weights = vorn_sdk_probe.weights_manifest("HTTPS://Weights.Example/a/../m.bin", checksum.hex(), 99, key.hex())
    assert weights == {"manifest": {"V1": {"url": "https://weights.example/m.bin",
                                           "metadata": {"V1": {"checksum": b64url(checksum), "size": 99}}}},
                       "decryption_key": key}
    data = vorn_sdk_probe.submission_manifest("https://d.example/x", "0x" + checksum.hex(), 5)
    assert data == {"manifest": {"V1": {"url": "https://d.example/x",
                                        "metadata": {"V1": {"checksum": b64url(checksum), "size": 5}}}}}


@pytest.mark.parametrize("call, message", [
    (lambda: vorn_sdk_probe.weights_manifest("weights.bin", HEX, 1, HEX), "Invalid URL: relative URL without a base"),
    (lambda: vorn_sdk_probe.weights_manifest("https://", HEX, 1, HEX), "Invalid URL: empty host"),
    (lambda: vorn_sdk_probe.weights_manifest("https://h", HEX[:62], 1, HEX),
     "weights-checksum must be exactly 32 bytes"),
    (lambda: vorn_sdk_probe.weights_manifest("https://h", HEX, 1, HEX[:63]),
     "Invalid hex for decryption-key: Odd number of digits"),
    (lambda: vorn_sdk_probe.submission_manifest("https://h", "0X" + HEX, 1),
     "Invalid hex for data-checksum: Invalid character 'X' at position 1"),
])
def test_manifest_errors(call, message):
    with pytest.raises(ValueError) as err:
        call()
    assert str(err.value) == message


@pytest.mark.parametrize("case, exc, message", [
    ("sdk_key_as_value", ValueError, "Key error: Invalid mnemonic: bad"),
    ("sdk_grpc_as_runtime", RuntimeError, "gRPC error: status: NotFound"),
    ("address_parse", ValueError, ADDRESS_ERROR),
    ("object_id_parse", ValueError, "Could not convert from bytes slice"),
    ("layer_error", RuntimeError, "unexpected end of input"),
    ("grpc_status", RuntimeError,
     'status: NotFound, message: "no object returned", details: [], metadata: MetadataMap { headers: {} }'),
    ("rpc_error", RuntimeError, "Some requested entity was not found: no object returned"),
    ("conversion_error", RuntimeError, "error converting from protobuf: field: owner reason: FIELD_MISSING"),
])
def test_error_mapping_keeps_the_text(case, exc, message):
    with pytest.raises(exc) as err:
        vorn_sdk_probe.raise_mapped(case)
    assert type(err.value) is exc and str(err.value) == message
