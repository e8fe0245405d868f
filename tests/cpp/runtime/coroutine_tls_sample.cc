// Samples for scripts/coroutine_tls_scan.py (ctest: coroutine_tls_scan_*): a
// coroutine body that reads a thread-local flag in every turn of a loop with
// a suspension in it. Built with VORN_SAMPLE_INLINE_FLAG, the flag's accessor
// is visible here, and clang 16 computes the flag's address once, keeps it in
// the frame and uses it after every resumption: the scan must report the body.
// Built without, the accessor is another file's (as src/runtime/thread_flags.cc
// is to its callers): the body calls it again after every resumption.
#include <coroutine>

namespace vorn::sample {

struct Task {
  struct promise_type {
    Task get_return_object() { return {}; }
    std::suspend_never initial_suspend() { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
};

// Suspends; resumed by whoever the handle is given to (another thread, say).
struct Hop {
  bool await_ready() { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() {}
};

#ifdef VORN_SAMPLE_INLINE_FLAG
bool& flag() {
  thread_local bool value = false;
  return value;
}
#else
bool& flag();
#endif
void use(bool value);

__attribute__((visibility("default"))) Task read_the_flag_in_turns(int turns) {
  for (int i = 0; i < turns; ++i) {
    use(flag());
    co_await Hop{};
  }
}

}  // namespace vorn::sample
