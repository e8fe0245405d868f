// Wire timestamps (seconds and nanoseconds) to the core's milliseconds.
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

}  // namespace vorn::convert
