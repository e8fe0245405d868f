// Running native work with the interpreter lock released.
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>

namespace vorn::python {

// Releases the interpreter lock for its scope and takes it back at the end,
// also when the scope is left by an exception. Only for work that touches no
// Python object and reads buffers that cannot change meanwhile (bytes).
class WithoutGil {
 public:
  WithoutGil() : state_(PyEval_SaveThread()) {}
  ~WithoutGil() { PyEval_RestoreThread(state_); }
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;

 private:
  PyThreadState* state_;
};

template <class F>
decltype(auto) without_gil(F&& work) {
  WithoutGil released;
  return std::forward<F>(work)();
}

// The input size from which releasing the lock pays: below it, handing the
// lock over and taking it back costs more than the work itself (the bound
// CPython's own hash functions use).
inline constexpr std::size_t kGilReleaseMinimumBytes = 2048;

// `work` with the lock released when its input has at least
// kGilReleaseMinimumBytes bytes, else with the lock kept.
template <class F>
decltype(auto) without_gil_for(std::size_t input_bytes, F&& work) {
  if (input_bytes < kGilReleaseMinimumBytes) return std::forward<F>(work)();
  WithoutGil released;
  return std::forward<F>(work)();
}

}  // namespace vorn::python
