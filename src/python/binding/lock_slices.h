// Making many Python objects without keeping other threads from the
// interpreter lock for long: the maker counts its work between two objects
// and, about every kSliceBudget of holding the lock, hands it over to a thread
// that waits for it (the event loop's), then takes it back and goes on.
#pragma once

#include <chrono>
#include <cstddef>

namespace vorn::python {

// One thread's hold of the interpreter lock, cut into slices. Used with the
// interpreter attached, by the thread that holds the lock, between objects:
// whatever it has built but not yet handed out must be reachable only from
// that thread while the lock is given up (a list or tuple with items still
// unset is kept out of the collector's lists meanwhile, see to_python.cc). A hold that ends within
// kUnitsPerCheck units never reads the clock.
class LockSlices {
 public:
  // Longest time the lock is held at once, give or take kUnitsPerCheck units.
  static constexpr std::chrono::microseconds kSliceBudget{1500};
  // Units of work (one object made; text and bytes one more per
  // kBytesPerUnit) between two readings of the clock.
  static constexpr std::size_t kUnitsPerCheck = 128;
  static constexpr std::size_t kBytesPerUnit = 4096;

  // Counts `units` of work done since the last step: a chance to give the lock up.
  void step(std::size_t units = 1) {
    units_ += units;
    if (units_ >= kUnitsPerCheck) check();
  }

  // The units of an object of `size` bytes of text or bytes.
  static std::size_t units_of_bytes(std::size_t size) { return 1 + size / kBytesPerUnit; }

  // How many times the lock was handed over.
  std::size_t hand_overs() const { return hand_overs_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Reads the clock; past the budget, hands the lock over. The first check
  // of a hold starts its clock.
  void check();

  std::size_t units_ = 0;
  std::size_t hand_overs_ = 0;
  Clock::time_point slice_start_{};
};

}  // namespace vorn::python
