/*
 * Implements the two readings declared in the header. The checked one fails on negative input and
 * on overflow, and the Timestamp overload only forwards to it. The clamped one works in signed 128
 * bits and saturates at either end instead of failing.
 */
#include "convert/timestamps.h"

#include <limits>

namespace vorn::convert {

base::Result<uint64_t, TimestampRangeError> timestamp_from_wire(int64_t seconds, int32_t nanos) {
  if (seconds < 0) return base::fail(TimestampRangeError{"seconds", {}});
  if (nanos < 0) return base::fail(TimestampRangeError{"nanos", {}});
  constexpr unsigned __int128 kNanosPerSecond = 1'000'000'000;
  // For example, seconds 5 and nanos 1,500,000,000 give whole_seconds 6. The milliseconds are then
  // 6000 + 500 = 6500.
  const unsigned __int128 whole_seconds = static_cast<unsigned __int128>(seconds) +
                                          static_cast<unsigned __int128>(nanos) / kNanosPerSecond;
  const unsigned __int128 milliseconds = whole_seconds * 1000 +
                                         (static_cast<unsigned __int128>(nanos) % kNanosPerSecond) / 1'000'000;
  if (milliseconds > std::numeric_limits<uint64_t>::max()) {
    return base::fail(TimestampRangeError{"seconds + nanos", {}});
  }
  return static_cast<uint64_t>(milliseconds);
}

base::Result<uint64_t, TimestampRangeError> timestamp_from_wire(const google::protobuf::Timestamp& timestamp) {
  return timestamp_from_wire(timestamp.seconds(), timestamp.nanos());
}

uint64_t clamped_timestamp_from_wire(const google::protobuf::Timestamp& timestamp) {
  // With seconds 2 and nanos -1,500,000, this gives 2000 + (-1) = 1999.
  const __int128 millis = static_cast<__int128>(timestamp.seconds()) * 1000 + timestamp.nanos() / 1'000'000;
  if (millis < 0) return 0;
  if (millis > static_cast<__int128>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(millis);
}

}  // namespace vorn::convert
