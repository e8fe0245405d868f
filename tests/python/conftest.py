"""Shared pytest setup for the Python tests."""
import os

# Protobuf messages are read with the pure-Python runtime, which shares no code
# with the C++ library under test. Must be set before google.protobuf is imported.
os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")
