/*
 * Checks conversion of a wire timestamp (seconds plus nanoseconds) into unsigned milliseconds. The
 * checked form fails and names the field at fault, reporting negative seconds before negative
 * nanos and overflow as "seconds + nanos". The clamped form never fails: it maps negatives to zero
 * and overflow to the uint64 maximum.
 */
#include "convert/timestamps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vorn::convert {
namespace {

TEST(Timestamps, MillisecondsAndRangeFailures) {
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max();
  constexpr int32_t kMaxNanos = std::numeric_limits<int32_t>::max();
  // Nanos above one second carry into the total rather than failing, so 1'500'000'000 ns gives
  // 1'500 ms. Sub-millisecond nanos truncate, so 999'999 ns gives 0 and kMaxNanos gives 2'147.
  struct Case {
    int64_t seconds;
    int32_t nanos;
    std::optional<uint64_t> millis;
    std::string field;  // when it fails
  } cases[] = {
      {1'700'000'000, 123'456'789, 1'700'000'000'123u, ""},
      {0, 1'500'000'000, 1'500u, ""},
      {0, 0, 0u, ""},
      {0, 999'999, 0u, ""},
      {0, 1'000'000, 1u, ""},
      {0, kMaxNanos, 2'147u, ""},
      {-1, 0, std::nullopt, "seconds"},
      {std::numeric_limits<int64_t>::min(), -1, std::nullopt, "seconds"},
      {0, -1, std::nullopt, "nanos"},
      {5, std::numeric_limits<int32_t>::min(), std::nullopt, "nanos"},
      // The largest representable total: 18446744073709551615 ms.
      {18'446'744'073'709'551, 615'000'000, UINT64_MAX, ""},
      {18'446'744'073'709'551, 615'999'999, UINT64_MAX, ""},
      {18'446'744'073'709'551, 616'000'000, std::nullopt, "seconds + nanos"},
      {18'446'744'073'709'550, 1'616'000'000, std::nullopt, "seconds + nanos"},
      {18'446'744'073'709'552, 0, std::nullopt, "seconds + nanos"},
      {kMaxSeconds, kMaxNanos, std::nullopt, "seconds + nanos"},
  };
  // Boundary rows: 18'446'744'073'709'551 s × 1000 + 615 ms = 18446744073709551615. One more
  // millisecond (616'000'000 ns) overflows, and so does 1'616 ms on one second fewer.
  for (const auto& c : cases) {
    auto r = timestamp_from_wire(c.seconds, c.nanos);
    if (c.millis) {
      ASSERT_TRUE(r.ok()) << c.seconds << " " << c.nanos;
      EXPECT_EQ(*r, *c.millis) << c.seconds << " " << c.nanos;
    } else {
      ASSERT_FALSE(r.ok()) << c.seconds << " " << c.nanos;
      EXPECT_EQ(r.error().field, c.field) << c.seconds << " " << c.nanos;
      // Every failing row, whichever field it names, carries the same underlying conversion error
      // text.
      EXPECT_EQ(r.error().source.message(), "out of range integral type conversion attempted");
    }
  }
  // The Timestamp message overload gives the same result: 2 s and 3'000'000 ns give 2'003 ms.
  google::protobuf::Timestamp timestamp;
  timestamp.set_seconds(2);
  timestamp.set_nanos(3'000'000);
  EXPECT_EQ(*timestamp_from_wire(timestamp), 2'003u);
}

TEST(Timestamps, ClampedMillisecondsNeverFail) {
  struct Case {
    std::int64_t seconds;
    std::int32_t nanos;
    std::uint64_t expected;
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Just below the boundary, 614'999'999 ns truncates to 614 ms, giving kMax - 1. Negative seconds
  // clamp to 0 even when nanos are nearly a full second.
  const Case cases[] = {
      {1'700'000'000, 999'999'999, 1'700'000'000'999ull},
      {0, 0, 0},
      {0, 1'999'999, 1},
      {-1, 0, 0},
      {-5, 999'999'999, 0},
      {std::numeric_limits<std::int64_t>::max(), 999'999'999, kMax},
      {std::numeric_limits<std::int64_t>::min(), 0, 0},
      {18'446'744'073'709'551, 615'000'000, kMax},
      {18'446'744'073'709'551, 614'999'999, kMax - 1},
  };
  for (const auto& c : cases) {
    google::protobuf::Timestamp timestamp;
    timestamp.set_seconds(c.seconds);
    timestamp.set_nanos(c.nanos);
    EXPECT_EQ(clamped_timestamp_from_wire(timestamp), c.expected) << c.seconds << " " << c.nanos;
  }
}

}  // namespace
}  // namespace vorn::convert
