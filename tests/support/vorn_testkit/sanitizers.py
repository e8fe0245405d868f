"""The sanitizer runtime preloaded into the test process, if any.

A sanitizer build's module links clang's shared sanitizer runtime, and the
interpreter is not instrumented, so the Python tests run such a build with the
runtime preloaded (LD_PRELOAD=.../libclang_rt.asan-x86_64.so or
libclang_rt.tsan-x86_64.so, as README.md shows). Tests whose bounds are times
ask here: under a sanitizer the same work takes longer. Under ThreadSanitizer
no bound is checked, only outcomes; under AddressSanitizer the heartbeat's
bounds on the loop's thread are, corrected for freezes, but not the bounds on
the module's work elsewhere (a hash, a worker's turn) nor a 256 MiB result's
allocation (why: vorn_testkit.heartbeat.assert_the_loop_stays_free and
within_attempts). The doubles' interpreters
(which load grpcio) and the heartbeat's sentinels start without the runtime and
its options (environment_without_sanitizers): preloaded there, ThreadSanitizer
would only report the races of their own uninstrumented code."""
import os

ADDRESS = "address"  # AddressSanitizer (with UndefinedBehaviorSanitizer)
THREAD = "thread"  # ThreadSanitizer

_RUNTIMES = {"libclang_rt.asan": ADDRESS, "libclang_rt.tsan": THREAD}
# What preloads a runtime, and what configures one.
_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")


def preloaded():
    """ADDRESS, THREAD or None: the sanitizer whose runtime LD_PRELOAD names."""
    for entry in os.environ.get("LD_PRELOAD", "").replace(":", " ").split():
        name = os.path.basename(entry)
        for prefix, sanitizer in _RUNTIMES.items():
            if name.startswith(prefix):
                return sanitizer
    return None


def under_address_sanitizer():
    return preloaded() == ADDRESS


def under_thread_sanitizer():
    return preloaded() == THREAD


def environment_without_sanitizers(environ=None):
    """A copy of `environ` (os.environ by default) without LD_PRELOAD and the
    sanitizers' options, everything else kept."""
    environ = os.environ if environ is None else environ
    return {name: value for name, value in environ.items() if name not in _VARIABLES}
