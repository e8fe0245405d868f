// Running native work with the interpreter lock released.
#pragma once

#include <Python.h>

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

}  // namespace vorn::python
