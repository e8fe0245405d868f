"""What the Python tests, the test doubles and the benchmarks share.

One folder reaches it: tests/support, put on sys.path once.

- pytest: `pythonpath = ../support` in tests/python/pytest.ini.
- Entry scripts run by hand or as subprocesses (bench/*.py, the doubles in
  tests/doubles): their one line

      sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))

  (parents[1] / "support" from tests/doubles), before any other import of
  their own; everything else they need is found through `vorn_testkit.paths`.

Modules:
  paths          the repository, the build folder and what the build made
  encodings      Base58, LEB128 and protobuf varints, 32-bit floats, Blake2b-256
  bcs_writer     canonical bytes (BCS) written from tests/data/transaction_transcription.json
  bcs_reader     the same layout read back
  doubles        starts the doubles of tests/doubles and drives their commands
  client         running coroutines on a chosen loop, clients of the doubles
  heartbeat      the event-loop tests' heartbeat and bounds, warmed clients, refusing ports
  sentinels      freezes of the machine's processors, seen by pinned real-time processes
  transactions   object references, a large AddValidator, coins and listings of the fake node
  execution      the fake node's own reading and checking of submitted transactions
  rpc_build      the generated protobuf modules and the C++ wire tools
  convert_build  the C++ conversion tool
  declarations   what the compiled declarations say about themselves
  key_oracle     key derivation written independently of the module
  shapes         objects of unusual shapes passed where a sequence is asked for,
                 byte buffers among them
  sanitizers     the sanitizer runtime preloaded into the test process, if any
  preloaded      scripts run with the library of thread faults preloaded, and their forked children

Nothing here imports grpcio: the doubles load it in their own processes (their
harness lives in tests/doubles), and the tests' process loads vorn_sdk.
"""
