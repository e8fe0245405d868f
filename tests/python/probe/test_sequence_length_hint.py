"""The length a sequence reports is only a capacity hint to the sequence
readers: an absurd length neither fails nor allocates, a failing len() is
dropped when it is an Exception and passed on otherwise."""
import collections.abc
import hashlib

import pytest

vorn_sdk_probe = pytest.importorskip("vorn_sdk_probe")


class OddLength(collections.abc.Sequence):
    def __init__(self, items, length):
        self.items, self.length = list(items), length

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return self.length

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return iter(self.items)


LENGTHS = [2**62, 2**40, 0, 1, ValueError("no length"), TypeError("no length")]


@pytest.mark.parametrize("length", LENGTHS)
def test_floats_are_read_whatever_length_is_reported(length):
    values, shape = vorn_sdk_probe.embedding_tensor(OddLength([1.0, 2.0, 3.0], length))
    assert values == [1.0, 2.0, 3.0] and shape == [3]


@pytest.mark.parametrize("length", LENGTHS)
def test_bytes_are_read_whatever_length_is_reported(length):
    entry = {"url": "u", "encrypted_weights": OddLength(b"\x01\x02\x03", length)}
    url, checksum, size, key = vorn_sdk_probe.extract_manifest(entry)
    assert (url, checksum, size, key) == ("u", hashlib.blake2b(b"\x01\x02\x03", digest_size=32).hexdigest(), 3, None)


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_from_len_passes_on(exc):
    with pytest.raises(exc):
        vorn_sdk_probe.embedding_tensor(OddLength([1.0], exc()))
    entry = {"url": "u", "encrypted_weights": OddLength(b"\x01", exc()), "checksum": "c", "size": 1}
    with pytest.raises(exc):
        vorn_sdk_probe.extract_manifest(entry)
