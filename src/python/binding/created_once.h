// A Python object made at the module's first execution and kept for the life of
// the process: the type objects of the classes and of the internal faults.
#pragma once

#include <Python.h>

#include <atomic>

namespace vorn::python {

// Made once, never behind a lock: the module's execution makes it, later
// executions find it made and reuse it. Should two executions race (two
// interpreters, or a build without the global lock), both make one and the
// loser drops its own.
template <class T>
class CreatedOnce {
 public:
  // The object; null until `create` has succeeded once.
  T* get() const { return object_.load(std::memory_order_acquire); }

  // Makes the object with `create` (which returns a new reference, or null with
  // an exception set) unless it exists. False with the exception set when
  // `create` fails; nothing is kept then, and the next execution tries again.
  template <class Create>
  bool make(Create create) {
    if (get() != nullptr) return true;
    T* made = create();
    if (made == nullptr) return false;
    T* expected = nullptr;
    if (!object_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
      Py_DECREF(reinterpret_cast<PyObject*>(made));
    }
    return true;
  }

 private:
  std::atomic<T*> object_{nullptr};
};

}  // namespace vorn::python
