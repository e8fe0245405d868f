// References to Python objects that an asynchronous call's operation reads
// in place (large `bytes` arguments, which never change), and the scope in
// which a call's argument readers take them.
//
// A reference is taken with the interpreter attached, by the argument reader,
// into the HoldingScope of the call being read (the innermost one of the
// thread: a reader may run Python code that makes another call). The
// wrapper's Operation then owns them (bridge.h); spawn_operation hands them
// to the call's completion, which drops them with the interpreter attached
// once the body has ended, on every path. An Operation dropped before it was
// spawned drops them on the calling thread. The body sees only spans.
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace vorn::python {

// Owned references, dropped on destruction: must be destroyed with the
// interpreter attached unless empty (moved from, or released).
class HeldReferences {
 public:
  HeldReferences() = default;
  HeldReferences(HeldReferences&& other) noexcept : objects_(std::exchange(other.objects_, {})) {}
  HeldReferences& operator=(HeldReferences&& other) noexcept {
    HeldReferences dropped(std::move(*this));
    objects_ = std::exchange(other.objects_, {});
    return *this;
  }
  HeldReferences(const HeldReferences&) = delete;
  HeldReferences& operator=(const HeldReferences&) = delete;
  ~HeldReferences() {
    for (PyObject* obj : objects_) Py_DECREF(obj);
  }

  // Takes a new reference to `obj`.
  void add(PyObject* obj) {
    Py_INCREF(obj);
    objects_.push_back(obj);
  }
  // Moves the other's references in.
  void add(HeldReferences other) {
    if (objects_.empty()) {
      objects_ = std::exchange(other.objects_, {});
      return;
    }
    objects_.insert(objects_.end(), other.objects_.begin(), other.objects_.end());
    other.objects_.clear();
  }
  bool empty() const { return objects_.empty(); }
  // Gives the references up: the caller now drops them (or leaks them).
  [[nodiscard]] std::vector<PyObject*> release() { return std::exchange(objects_, {}); }

 private:
  std::vector<PyObject*> objects_;
};

// The reading of one asynchronous call's arguments: while it lives, it is
// the calling thread's current scope, into which byte readers put the
// objects they hold and count the bytes they read (held or copied), so that
// a call whose content is large starts on the runtime's workers even when
// the content comes inside other objects. Stack-like per thread.
class HoldingScope {
 public:
  HoldingScope() : outer_(std::exchange(current_, this)) {}
  ~HoldingScope() { current_ = outer_; }
  HoldingScope(const HoldingScope&) = delete;
  HoldingScope& operator=(const HoldingScope&) = delete;

  // The innermost scope of this thread; null outside any call's reading.
  static HoldingScope* current() { return current_; }

  void hold(PyObject* obj) { held_.add(obj); }
  void count(std::size_t bytes) { bytes_read_ += bytes; }

  // The bytes the readers held or copied.
  std::size_t bytes_read() const { return bytes_read_; }
  HeldReferences take() { return std::move(held_); }

 private:
  static inline thread_local HoldingScope* current_ = nullptr;
  HoldingScope* outer_;
  HeldReferences held_;
  std::size_t bytes_read_ = 0;
};

}  // namespace vorn::python
