/*
 * Out-of-line parts of the canonical writer: floats go out as their raw bit patterns, lengths and
 * tags as ULEB128, and status reports the first failure kept.
 */
#include "bcs/writer.h"

#include <bit>
#include <string>

namespace vorn::bcs {

void Writer::f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
void Writer::f64(double v) { u64(std::bit_cast<uint64_t>(v)); }

// Seven bits per byte, low group first, high bit set while more follow; 300 gives 0xAC 0x02, zero
// gives one 0x00, and a 32-bit value needs at most five bytes.
void Writer::uleb128(uint32_t v) {
  uint8_t buf[5];
  size_t n = 0;
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    if (v) byte |= 0x80;
    buf[n++] = byte;
  } while (v);
  raw({buf, n});
}

void Writer::length(size_t n) {
  if (n > kMaxSequenceLength) {
    if (!error_) error_ = base::Error{"exceeded max sequence length: " + std::to_string(n)};
    return;
  }
  uleb128(static_cast<uint32_t>(n));
}

base::Status<> Writer::status() const {
  if (error_) return base::fail(*error_);
  return base::ok_unit;
}

}  // namespace vorn::bcs
