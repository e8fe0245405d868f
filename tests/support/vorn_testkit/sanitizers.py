"""The sanitizer runtime preloaded into the test process, if any.

A sanitizer build's module links clang's shared sanitizer runtime, and the
interpreter is not instrumented, so the Python tests run such a build with the
runtime preloaded (LD_PRELOAD=.../libclang_rt.asan-x86_64.so or
libclang_rt.tsan-x86_64.so, as README.md shows). Tests whose bounds are times
ask here: under a sanitizer the same work takes several times longer."""
import os

ADDRESS = "address"  # AddressSanitizer (with UndefinedBehaviorSanitizer)
THREAD = "thread"  # ThreadSanitizer

_RUNTIMES = {"libclang_rt.asan": ADDRESS, "libclang_rt.tsan": THREAD}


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
