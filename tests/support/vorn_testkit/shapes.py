"""Python objects of unusual shapes, passed where the module asks for a sequence
(byte sequences included)."""
import array
import collections.abc
import ctypes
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
    argument reads as `data` (not empty): buffers of unsigned bytes, copied
    whole as bytes(obj) copies them (a memoryview of bytes and of a bytearray,
    an array('B'), an mmap, every second byte of a view, and the buffers of
    unshaped_forms; a numpy uint8 vector where numpy is installed), and a
    memoryview of unsigned shorts, read item by item."""
    forms = [memoryview(data), memoryview(bytearray(data)), array.array("B", data),
             memoryview(array.array("H", list(data))), memoryview(bytes(b for b in data for _ in (0, 1)))[::2],
             mapped(data), *unshaped_forms(data)]
    try:
        import numpy
    except ImportError:
        return forms
    return forms + [numpy.frombuffer(data, dtype=numpy.uint8)]


def unshaped_forms(data):
    """Buffers of unsigned bytes of which bytes() gives `data` (not empty), other
    than a one-dimensional view of format "B": ctypes c_ubyte arrays (format
    "<B") of one and two dimensions, a memoryview cast to "@B", a
    two-dimensional memoryview, a view read backwards; for one byte, a
    zero-dimensional memoryview and a ctypes c_ubyte too."""
    size = len(data)
    forms = [(ctypes.c_ubyte * size).from_buffer_copy(data), ((ctypes.c_ubyte * 1) * size).from_buffer_copy(data),
             memoryview(data).cast("@B"), memoryview(data).cast("B", (size, 1)), memoryview(data[::-1])[::-1]]
    if size == 1:
        forms += [memoryview(data).cast("B", ()), ctypes.c_ubyte(data[0])]
    return forms


def ctypes_bytes(rows, columns=None):
    """A ctypes c_ubyte array (format "<B") holding 0, 1, 2, ...: `rows` long,
    or `rows` by `columns` when `columns` is given."""
    if columns is None:
        return (ctypes.c_ubyte * rows)(*range(rows))
    return ((ctypes.c_ubyte * columns) * rows).from_buffer_copy(bytes(range(rows * columns)))


# Buffers of unsigned bytes of every shape and layout, with their names: a
# byte-sequence argument reads each as bytes(obj) gives it.
UNSIGNED_BYTE_BUFFERS = [
    ("ctypes", lambda: ctypes_bytes(5)),
    ("ctypes-empty", lambda: ctypes_bytes(0)),
    ("ctypes-2-D", lambda: ctypes_bytes(2, 3)),
    ("ctypes-0-D", lambda: ctypes.c_ubyte(7)),
    ("native-B", lambda: memoryview(b"\x01\x02\xff").cast("@B")),
    ("2-D", lambda: memoryview(bytes(range(12))).cast("B", (3, 4))),
    ("3-D", lambda: memoryview(bytearray(range(24))).cast("B", (2, 3, 4))),
    ("0-D", lambda: memoryview(b"\x07").cast("B", ())),
    ("every-third", lambda: memoryview(bytes(range(10)))[1::3]),
    ("backwards", lambda: memoryview(bytes(range(10)))[::-1]),
    ("every-third-backwards", lambda: memoryview(bytearray(range(10)))[::-3]),
    ("mmap-every-second", lambda: memoryview(mapped(bytes(range(9))))[::2]),
]
