// Known answers from RFC 4648 section 10; strictness cases beside them.
#include "encoding/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::encoding {
namespace {

// Copies the characters into a byte vector.
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The standard form pads to a multiple of four with '=', and the url-safe form drops the padding.
// For example, one byte "f" becomes two symbols plus "==".
TEST(Base64, Rfc4648KnownAnswers) {
  struct Case {
    const char* plain;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    auto plain = bytes_of(c.plain);
    EXPECT_EQ(encode_base64(plain), c.standard);
    EXPECT_EQ(encode_base64url(plain), c.url);
    EXPECT_EQ(*decode_base64(c.standard), plain) << c.standard;
    EXPECT_EQ(*decode_base64url(c.url), plain) << c.url;
  }
}

// The standard text uses + and /, and the url-safe text uses - and _ at the same positions,
// without padding.
TEST(Base64, AlphabetsDifferInTheLastTwoSymbols) {
  // Expected texts from Python's base64.b64encode and base64.urlsafe_b64encode.
  const std::vector<uint8_t> bytes = {0xfb, 0xef, 0xff, 0xff, 0xfe};
  EXPECT_EQ(encode_base64(bytes), "++////4=");
  EXPECT_EQ(encode_base64url(bytes), "--____4");
  EXPECT_EQ(*decode_base64("++////4="), bytes);
  EXPECT_EQ(*decode_base64url("--____4"), bytes);
}

// The padding must be exactly what the data length needs. A data part with one symbol left over
// (Z, Zm9vY, Z===) is a length error. The final symbol's unused bits must be zero: g is 32
// (100000) and h is 33 (100001), so "Zh==" leaves a nonzero low bit and is refused at offset 1.
TEST(Base64, StandardDecoderIsStrict) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zm9v====", "Invalid padding"},
      {"Z", "Invalid input length."},
      {"Zm9vY", "Invalid input length."},
      {"Z===", "Invalid input length."},
      {"=", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Z=g=", "Invalid symbol 61, offset 1."},
      {" Zg==", "Invalid symbol 32, offset 0."},
      {"Zg==\n", "Invalid symbol 10, offset 4."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"-_8=", "Invalid symbol 45, offset 0."},
      {"Zm9\xff", "Invalid symbol 255, offset 3."},
  };
  for (const auto& c : cases) {
    auto r = decode_base64(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

// The url-safe decoder treats '=' as an ordinary invalid symbol, refuses '+' and '/', and applies
// the same length and last-symbol rules as the standard one.
TEST(Base64, UrlSafeDecoderIsStrict) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"Zg==", "Invalid symbol 61, offset 2."},
      {"Zm8=", "Invalid symbol 61, offset 3."},
      {"Zm9vYmFy=", "Invalid symbol 61, offset 8."},
      {"Z", "Invalid input length."},
      {"Zm9vY", "Invalid input length."},
      {"Zh", "Invalid last symbol 104, offset 1."},
      {"Zm9", "Invalid last symbol 57, offset 2."},
      {"+/8", "Invalid symbol 43, offset 0."},
      {"Zm9v ", "Invalid symbol 32, offset 4."},
      {"\tZm9v", "Invalid symbol 9, offset 0."},
  };
  for (const auto& c : cases) {
    auto r = decode_base64url(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

// 32 bytes are ten 3-byte groups (40 symbols) plus 2 bytes (3 symbols), giving 43. A trailing '='
// is refused.
TEST(Base64, ThirtyTwoByteChecksumIs43UrlSafeCharacters) {
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xf0 + i);
  std::string text = encode_base64url(bytes);
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(*decode_base64url(text), bytes);
  EXPECT_FALSE(decode_base64url(text + "=").ok());
  // Sixteen bytes decode fine; the 32-byte rule belongs to the checksum reader.
  EXPECT_EQ(decode_base64url(encode_base64url(std::vector<uint8_t>(16, 7)))->size(), 16u);
}

// These lengths cover every remainder mod 3 and therefore every padding case.
TEST(Base64, RoundTripsEveryLengthUpTo100) {
  for (size_t n = 0; n <= 100; ++n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + n);
    EXPECT_EQ(*decode_base64(encode_base64(bytes)), bytes);
    EXPECT_EQ(*decode_base64url(encode_base64url(bytes)), bytes);
  }
}

}  // namespace
}  // namespace vorn::encoding
