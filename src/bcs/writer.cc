#include "bcs/writer.h"

#include <bit>

namespace vorn::bcs {

void Writer::f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
void Writer::f64(double v) { u64(std::bit_cast<uint64_t>(v)); }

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

}  // namespace vorn::bcs
