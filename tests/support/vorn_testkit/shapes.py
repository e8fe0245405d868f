"""Python objects of unusual shapes, passed where the module asks for a sequence."""
import collections.abc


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
