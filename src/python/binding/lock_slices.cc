#include "python/binding/lock_slices.h"

#include <thread>

#include "python/binding/gil.h"

namespace vorn::python {
namespace {

// How long the lock stays free at a hand-over. Giving the lock up and taking
// it back at once would usually take it back before a waiting thread has
// woken, and each such release restarts that thread's wait for its turn (the
// interpreter asks the holder to give the lock up only after a whole switch
// interval without any release): the waiter would then wait as long as
// without slices. Sleeping this long lets a woken waiter take the lock; when
// nobody waits, it costs a few percent of a long conversion.
constexpr std::chrono::microseconds kHandOverPause{50};

}  // namespace

void LockSlices::check() {
  units_ = 0;
  Clock::time_point now = Clock::now();
  if (slice_start_ == Clock::time_point{}) {
    slice_start_ = now;
    return;
  }
  if (now - slice_start_ < kSliceBudget) return;
  without_gil([] { std::this_thread::sleep_for(kHandOverPause); });
  ++hand_overs_;
  slice_start_ = Clock::now();
}

}  // namespace vorn::python
