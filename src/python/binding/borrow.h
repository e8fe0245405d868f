// The borrow flag of an instance: methods take a shared borrow for the length
// of a call. The flag is atomic, so calls from several threads may share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "python/binding/py_error.h"

namespace vorn::python {

// The RuntimeError text of a shared borrow refused while an exclusive one is held.
inline constexpr std::string_view kAlreadyMutablyBorrowedText = "Already mutably borrowed";

class BorrowFlag {
 public:
  class Shared {
   public:
    explicit Shared(BorrowFlag* flag) : flag_(flag) {}
    Shared(Shared&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    Shared& operator=(Shared&&) = delete;
    ~Shared() {
      if (flag_ != nullptr) flag_->count_.fetch_sub(1, std::memory_order_release);
    }

   private:
    BorrowFlag* flag_;
  };

  // Fails only while an exclusive borrow is held; no method takes one.
  PyResult<Shared> borrow_shared() {
    std::int64_t current = count_.load(std::memory_order_relaxed);
    do {
      if (current < 0) return base::fail(PyError::runtime(std::string(kAlreadyMutablyBorrowedText)));
    } while (!count_.compare_exchange_weak(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return Shared(this);
  }

 private:
  std::atomic<std::int64_t> count_{0};  // readers, or -1 while exclusively borrowed
};

}  // namespace vorn::python
