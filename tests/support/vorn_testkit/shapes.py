"""Python objects of unusual shapes, passed where the module asks for a sequence
(byte sequences included)."""
import array
import collections.abc
import mmap


class SequenceOf(collections.abc.Sequence):
    """A collections.abc.Sequence over `items` that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


class OnlyGetitem:
    """Indexable by position, yet no collections.abc.Sequence."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, index):
        return self.items[index]


# ------------------------------------------------------------ byte buffers


def mapped(data):
    """An anonymous mmap holding `data` (not empty): a buffer of unsigned
    bytes that is no collections.abc.Sequence."""
    area = mmap.mmap(-1, len(data))
    area.write(data)
    return area


def closed_mapping():
    """A closed mmap: it claims the buffer protocol, yet every export of it
    fails with ValueError."""
    area = mmap.mmap(-1, 1)
    area.close()
    return area


def released_view():
    """A released memoryview: every use of it fails with ValueError."""
    view = memoryview(b"\x01")
    view.release()
    return view


def byte_forms(data):
    """Objects other than bytes, bytearray, list and tuple that a byte-sequence
    argument reads as `data`: buffers of unsigned bytes, copied whole (a
    memoryview of bytes and of a bytearray, an array('B'), an mmap, a numpy
    uint8 vector where numpy is installed), and memoryviews of other formats
    or strides, read item by item (unsigned shorts, every second byte)."""
    forms = [memoryview(data), memoryview(bytearray(data)), array.array("B", data),
             memoryview(array.array("H", list(data))), memoryview(bytes(b for b in data for _ in (0, 1)))[::2]]
    if data:
        forms.append(mapped(data))
    try:
        import numpy
    except ImportError:
        return forms
    return forms + [numpy.frombuffer(data, dtype=numpy.uint8)]
