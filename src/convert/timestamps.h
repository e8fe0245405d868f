// Wire timestamps (seconds and nanoseconds) to the core's milliseconds: one
// reading that fails out of range, one that clamps.
#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/timestamp.pb.h>

#include "base/result.h"

namespace vorn::convert {

// A value that does not fit the integer type it must become.
struct IntegerRangeError {
  std::string message() const { return "out of range integral type conversion attempted"; }
  std::string debug() const { return "TryFromIntError(())"; }
};

// The part of a timestamp that did not fit: "seconds", "nanos" or "seconds + nanos".
struct TimestampRangeError {
  std::string field;
  IntegerRangeError source;
};

// Negative seconds fail as "seconds", negative nanos as "nanos"; nanos of a second or
// more carry into the seconds, sub-millisecond nanos are dropped, and a total past 64
// unsigned bits fails as "seconds + nanos". Computed in 128 bits: never wraps.
base::Result<uint64_t, TimestampRangeError> timestamp_from_wire(int64_t seconds, int32_t nanos);
base::Result<uint64_t, TimestampRangeError> timestamp_from_wire(const google::protobuf::Timestamp& timestamp);

// The same time where a reply's timestamp is shown rather than checked:
// seconds * 1000 + nanos / 1,000,000 (the division truncating toward zero,
// out-of-range nanos taken as they come), computed exactly in 128 bits and
// clamped to the unsigned 64-bit range: a time before the UNIX epoch gives 0,
// one beyond the range 18446744073709551615. Never fails.
uint64_t clamped_timestamp_from_wire(const google::protobuf::Timestamp& timestamp);

}  // namespace vorn::convert
