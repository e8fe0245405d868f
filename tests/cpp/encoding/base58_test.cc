// Known answers from the Base58 encode/decode test vectors of the Bitcoin reference client
// (base58_encode_decode.json), checked against Python integer arithmetic when copied here.
#include "encoding/base58.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/hex.h"

namespace vorn::encoding {
namespace {

struct KnownAnswer {
  const char* hex;
  const char* text;
};

constexpr KnownAnswer kKnownAnswers[] = {
    {"", ""},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    // 32-byte values: all zero, all 0xff (the longest, 44 characters), one leading zero.
    {"0000000000000000000000000000000000000000000000000000000000000000", "11111111111111111111111111111111"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG"},
    {"00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "14uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziofL"},
};

TEST(Base58, KnownAnswersBothWays) {
  for (const auto& k : kKnownAnswers) {
    auto bytes = *decode_hex(k.hex);
    EXPECT_EQ(encode_base58(bytes), k.text) << k.hex;
    auto back = decode_base58(k.text);
    ASSERT_TRUE(back.ok()) << k.text;
    EXPECT_EQ(*back, bytes) << k.text;
  }
}

TEST(Base58, RejectsCharactersOutsideTheAlphabet) {
  // 0, O, I and l are left out of the alphabet; anything non-alphanumeric too.
  const std::string cases[] = {"0",       "O", "I", "l", "2g ", " 2g", "2g\n", "+", "2g=", std::string("2\0g", 3),
                               "\xc3\xa9"};
  for (const auto& text : cases) {
    auto r = decode_base58(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), "Invalid value was given to the function") << text;
  }
}

TEST(Base58, LengthLimitStopsEarlyButBadCharactersWin) {
  const std::string max32 = "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG";
  EXPECT_EQ(decode_base58(max32, 32)->size(), 32u);
  EXPECT_EQ(decode_base58(max32, 31).error().message(), kBase58TooLong);
  EXPECT_EQ(decode_base58("111", 2).error().message(), kBase58TooLong);
  EXPECT_EQ(decode_base58("111", 3)->size(), 3u);
  // A long text is refused after a bounded amount of work ...
  std::string long_text(1'000'000, 'z');
  EXPECT_EQ(decode_base58(long_text, 33).error().message(), kBase58TooLong);
  // ... but a bad character anywhere is reported as such.
  long_text.back() = '0';
  EXPECT_EQ(decode_base58(long_text, 33).error().message(), kBase58InvalidCharacter);
}

TEST(Base58, RoundTripsEveryLengthUpTo64) {
  for (size_t n = 0; n <= 64; ++n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 151 + n * 7) & 0xff);
    if (n > 2) bytes[0] = 0;  // keep some leading zeros in play
    auto back = decode_base58(encode_base58(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes) << n;
  }
}

}  // namespace
}  // namespace vorn::encoding
