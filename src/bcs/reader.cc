/*
 * Decodes canonical binary input from the byte span a Reader holds. Each read takes its bytes
 * through raw, which moves the position only when enough input remains. Fixed-width numbers are
 * little-endian; lengths and tags are ULEB128. Bytes and text read a length first, so a declared
 * length beyond the input fails with the end-of-input text before anything is copied. Every
 * failure is an Error carrying a fixed or formatted text.
 */
#include "bcs/reader.h"

#include <bit>
#include <cstring>
#include <string>

#include "base/utf8.h"

namespace vorn::bcs {

namespace {
Error err(std::string_view text) { return Error{std::string(text)}; }

template <class T>
Result<T> le(Reader& r, size_t n) {
  VORN_TRY(auto s, r.raw(n));
  T v = 0;
  // Byte i lands at bit 8*i, so 0x34 0x12 gives 0x1234; the cast to T comes before the shift so
  // shifts of 32 bits or more stay within the wider types.
  for (size_t i = 0; i < n; ++i) v |= static_cast<T>(s[i]) << (8 * i);
  return v;
}
}  // namespace

Error invalid_value(uint64_t value, std::string_view expected) {
  return err("invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(expected));
}

Error invalid_variant(uint64_t value, uint64_t count) {
  return invalid_value(value, "variant index 0 <= i < " + std::to_string(count));
}

Error invalid_length(uint64_t length, std::string_view expected) {
  return err("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error invalid_array_length(uint64_t length, size_t size) {
  return invalid_length(length, "an byte array of size " + std::to_string(size));
}

Result<std::span<const uint8_t>> Reader::raw(size_t n) {
  if (n > remaining()) return base::fail(err(msg::kEof));
  auto s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

Result<uint8_t> Reader::u8() { return le<uint8_t>(*this, 1); }
Result<uint16_t> Reader::u16() { return le<uint16_t>(*this, 2); }
Result<uint32_t> Reader::u32() { return le<uint32_t>(*this, 4); }
Result<uint64_t> Reader::u64() { return le<uint64_t>(*this, 8); }
Result<u128> Reader::uint128() { return le<u128>(*this, 16); }
Result<int8_t> Reader::i8() {
  VORN_TRY(uint8_t v, u8());
  return static_cast<int8_t>(v);
}
Result<int32_t> Reader::i32() {
  VORN_TRY(uint32_t v, u32());
  return static_cast<int32_t>(v);
}
Result<int64_t> Reader::i64() {
  VORN_TRY(uint64_t v, u64());
  return static_cast<int64_t>(v);
}
Result<i128> Reader::int128() {
  VORN_TRY(u128 v, uint128());
  return static_cast<i128>(v);
}
Result<float> Reader::f32() {
  VORN_TRY(uint32_t v, u32());
  return std::bit_cast<float>(v);
}
Result<double> Reader::f64() {
  VORN_TRY(uint64_t v, u64());
  return std::bit_cast<double>(v);
}

Result<bool> Reader::boolean() {
  VORN_TRY(uint8_t v, u8());
  // Only 0 and 1 are booleans; 2 to 255 fail.
  if (v > 1) return base::fail(err(msg::kExpectedBoolean));
  return v == 1;
}

Result<uint32_t> Reader::uleb128() {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    VORN_TRY(uint8_t byte, u8());
    uint64_t digit = byte & 0x7f;
    value |= digit << shift;
    if ((byte & 0x80) == 0) {
      // A last byte of zero after a continuation byte adds nothing, so 0x80 0x00 for 0 is
      // rejected; a lone 0x00 is accepted.
      if (shift > 0 && digit == 0) return base::fail(err(msg::kNonMinimalUleb));
      // A fifth byte can reach past bit 31: four 0xFF bytes then 0x10 give 2^32 + 2^28 - 1.
      if (value > UINT32_MAX) return base::fail(err(msg::kUlebOverflow));
      return static_cast<uint32_t>(value);
    }
    // Shift takes 0, 7, 14, 21 and 28, so a continuation flag on the fifth byte fails here and at
    // most five bytes are read.
    if (shift + 7 >= 35) return base::fail(err(msg::kUlebOverflow));
  }
  return base::fail(err(msg::kUlebOverflow));
}

Result<size_t> Reader::length() {
  VORN_TRY(uint32_t n, uleb128());
  // Checked before any raw read, so an oversized count fails with this text, not with end of
  // input.
  if (n > kMaxSequenceLength) return base::fail(err("exceeded max sequence length: " + std::to_string(n)));
  return static_cast<size_t>(n);
}

Result<uint32_t> Reader::tag(uint32_t count) {
  VORN_TRY(uint32_t v, uleb128());
  if (v >= count) return base::fail(invalid_variant(v, count));
  return v;
}

Result<bool> Reader::option() {
  VORN_TRY(uint8_t v, u8());
  if (v > 1) return base::fail(err(msg::kExpectedOption));
  return v == 1;
}

Result<std::vector<uint8_t>> Reader::bytes() {
  VORN_TRY(size_t n, length());
  VORN_TRY(auto s, raw(n));
  return std::vector<uint8_t>(s.begin(), s.end());
}

Result<std::string> Reader::str() {
  VORN_TRY(size_t n, length());
  VORN_TRY(auto s, raw(n));
  std::string out(reinterpret_cast<const char*>(s.data()), s.size());
  // Ill-formed text fails as a whole; nothing is replaced.
  if (!base::is_valid_utf8(out)) return base::fail(err(msg::kMalformedUtf8));
  return out;
}

Status<> Reader::enter(std::string_view container) {
  // On failure the depth is not raised, so only a successful enter is paired with leave.
  if (depth_ >= kMaxContainerDepth)
    return base::fail(err("exceeded max container depth while entering: " + std::string(container)));
  ++depth_;
  return base::ok_unit;
}

Status<> Reader::finish() const {
  if (remaining() != 0) return base::fail(err(msg::kRemaining));
  return base::ok_unit;
}

}  // namespace vorn::bcs
