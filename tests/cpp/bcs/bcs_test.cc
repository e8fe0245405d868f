// Byte layouts from the canonical binary format's own published examples
// (tests/data/standard.json, "bcs_examples"), plus the reader's rejections.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/utf8.h"
#include "bcs/reader.h"
#include "bcs/writer.h"

namespace vorn::bcs {
namespace {

// Reads two hex characters at a time, so a trailing odd character is dropped; std::stoi throws on
// a pair that is not hex.
std::vector<uint8_t> unhex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Runs `f` against a Writer over a fresh BufferSink and returns everything the writer put into the
// sink.
template <class F>
std::vector<uint8_t> written(F&& f) {
  BufferSink sink;
  Writer w(sink);
  f(w);
  return std::move(sink).take();
}

// The JSON file is read and parsed once, on the first call; later tests reuse the cached
// "bcs_examples" object.
const nlohmann::json& examples() {
  static nlohmann::json j = [] {
    // The directory comes from the VORN_TEST_DATA_DIR macro, which has to be defined when the test
    // is built.
    std::ifstream in(std::string(VORN_TEST_DATA_DIR) + "/standard.json");
    return nlohmann::json::parse(in)["bcs_examples"];
  }();
  return j;
}

TEST(Bcs, IntegersMatchPublishedLayouts) {
  const auto& e = examples();
  EXPECT_EQ(written([](Writer& w) { w.u16(4660); }), unhex(e["u16_4660"]));
  EXPECT_EQ(written([](Writer& w) { w.u32(305419896); }), unhex(e["u32_305419896"]));
  EXPECT_EQ(written([](Writer& w) { w.u64(1311768467750121216ull); }), unhex(e["u64_1311768467750121216"]));
  // The signed layout is checked both ways: written here, then read back below to the same
  // negative value.
  EXPECT_EQ(written([](Writer& w) { w.i64(-1311768467750121216ll); }), unhex(e["i64_-1311768467750121216"]));
  auto bytes = unhex(e["i64_-1311768467750121216"]);
  EXPECT_EQ(*read_all(bytes, [](Reader& r) { return r.i64(); }), -1311768467750121216ll);
}

TEST(Bcs, Uleb128RoundTripsAndRejects) {
  const auto& e = examples();
  // Each key is a decimal value and each entry its hex layout; both writing and reading must
  // match, so a writer and reader that agreed with each other but not with the data would fail.
  for (auto& [value, hex] : e["uleb128"].items()) {
    uint32_t v = static_cast<uint32_t>(std::stoul(value));
    auto bytes = unhex(hex);
    EXPECT_EQ(written([&](Writer& w) { w.uleb128(v); }), bytes) << value;
    auto back = read_all(bytes, [](Reader& r) { return r.uleb128(); });
    ASSERT_TRUE(back.ok()) << value;
    EXPECT_EQ(*back, v);
  }
  // Each reject key lists hex inputs that must all fail with the same error text.
  struct Case {
    const char* key;
    std::string_view text;
  } cases[] = {{"uleb128_reject_too_large", msg::kUlebOverflow},
               {"uleb128_reject_not_minimal", msg::kNonMinimalUleb},
               {"uleb128_reject_end_of_input", msg::kEof}};
  for (const auto& c : cases) {
    for (const auto& hex : e[c.key]) {
      auto r = read_all(unhex(hex), [](Reader& r) { return r.uleb128(); });
      ASSERT_FALSE(r.ok()) << hex;
      EXPECT_EQ(r.error().message(), c.text) << hex;
    }
  }
}

TEST(Bcs, OptionsBooleansSequencesStrings) {
  const auto& e = examples();
  auto u8 = [](Reader& r) { return r.u8(); };
  // read_all yields a Result holding an optional, so two dereferences reach the byte.
  EXPECT_EQ(**read_all(unhex(e["option_some_u8_8"]), [&](Reader& r) { return r.opt(u8); }), 8);
  EXPECT_FALSE(read_all(unhex(e["option_none"]), [&](Reader& r) { return r.opt(u8); })->has_value());
  EXPECT_EQ(read_all(unhex(e["option_bad_tag"]), [&](Reader& r) { return r.opt(u8); }).error().message(),
            "expected option type");
  EXPECT_EQ(read_all(unhex(e["bool_bad_byte"]), [](Reader& r) { return r.boolean(); }).error().message(),
            "expected boolean");

  // The same bytes are read as a sequence and rebuilt by hand with length then elements, which
  // ties seq's layout to an explicit count prefix.
  auto v = read_all(unhex(e["vec_u16_1_2"]), [](Reader& r) { return r.seq([](Reader& r) { return r.u16(); }); });
  EXPECT_EQ(*v, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(written([](Writer& w) {
              w.length(2);
              w.u16(1);
              w.u16(2);
            }),
            unhex(e["vec_u16_1_2"]));

  std::string text = e["string_utf8"]["text"];
  EXPECT_EQ(written([&](Writer& w) { w.str(text); }), unhex(e["string_utf8"]["bytes"]));
  EXPECT_EQ(*read_all(unhex(e["string_utf8"]["bytes"]), [](Reader& r) { return r.str(); }), text);
  EXPECT_EQ(read_all(unhex(e["string_bad_utf8"]), [](Reader& r) { return r.str(); }).error().message(),
            "malformed utf8");
}

TEST(Bcs, EnumTags) {
  const auto& e = examples();
  EXPECT_EQ(written([](Writer& w) {
              w.tag(0);
              w.u16(8000);
            }),
            unhex(e["enum_variant0_u16_8000"]));
  EXPECT_EQ(written([](Writer& w) {
              w.tag(2);
              w.str("e");
            }),
            unhex(e["enum_variant2_string_e"]));
  // tag() takes the variant count, so index 31 with 31 variants is one past the last valid index.
  auto bad = read_all(std::vector<uint8_t>{31}, [](Reader& r) { return r.tag(31); });
  EXPECT_EQ(bad.error().message(), "invalid value: integer `31`, expected variant index 0 <= i < 31");
}

TEST(Bcs, WholeInputAndLimits) {
  std::vector<uint8_t> extra{1, 2};
  // read_all fails when bytes are left over after the value, even though the u8 itself was read.
  EXPECT_EQ(read_all(extra, [](Reader& r) { return r.u8(); }).error().message(), "remaining input");

  // A huge declared count on tiny input fails at the end of input, without reserving for the count.
  std::vector<uint8_t> huge{0xff, 0xff, 0xff, 0xff, 0x07, 0x01};
  auto r = read_all(huge, [](Reader& r) { return r.seq([](Reader& r) { return r.u64(); }); });
  EXPECT_EQ(r.error().message(), "unexpected end of input");
  std::vector<uint8_t> too_long{0x80, 0x80, 0x80, 0x80, 0x08};
  // The error text carries the declared count, so the check fails when the limit or the count
  // decoding changes.
  EXPECT_EQ(read_all(too_long, [](Reader& r) { return r.bytes(); }).error().message(),
            "exceeded max sequence length: 2147483648");

  std::vector<uint8_t> short_digest{0x05, 1, 2, 3, 4, 5};
  EXPECT_EQ(read_all(short_digest, [](Reader& r) { return r.sized_array<32>(); }).error().message(),
            "invalid length 5, expected an byte array of size 32");

  // enter() reads no bytes, so an empty input is enough to test the depth limit alone:
  // kMaxContainerDepth entries pass and the next one fails.
  Reader deep(std::span<const uint8_t>{});
  for (size_t i = 0; i < kMaxContainerDepth; ++i) ASSERT_TRUE(deep.enter("Node").ok());
  EXPECT_EQ(deep.enter("Node").error().message(), "exceeded max container depth while entering: Node");
}

// A count that no reader would accept is never written: the largest count is written as
// usual, a larger one (even one that a 32-bit count would wrap around) fails the writer,
// which keeps its first failure and writes nothing after it.
TEST(Bcs, WriterRefusesCountsAboveTheLimit) {
  BufferSink sink;
  Writer w(sink);
  // The limit itself is accepted and written without error.
  w.length(kMaxSequenceLength);
  EXPECT_TRUE(w.status().ok());
  EXPECT_EQ(sink.bytes(), (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0x07}));
  for (size_t n : {kMaxSequenceLength + 1, (size_t{1} << 32) + 3}) {
    BufferSink s;
    Writer bad(s);
    bad.u8(0xaa);
    bad.length(n);
    bad.u8(0xbb);
    bad.length(size_t{1} << 40);
    // The message names n rather than the later 2^40 count, and the sink holds only the byte
    // written before the failure.
    EXPECT_EQ(bad.status().error().message(), "exceeded max sequence length: " + std::to_string(n));
    EXPECT_EQ(s.bytes(), std::vector<uint8_t>{0xaa});
  }
}

// Uses the string overload of is_valid_utf8, unlike the pointer-and-length form in the UTF-8
// tests.
TEST(Bcs, Utf8Validation) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {{"plain", true},     {"\xc3\xa7", true},      {"\xf0\x9f\x98\x80", true},
               {"\xc0\xaf", false}, {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false},
               {"\xe2\x82", false}, {"\x80", false},         {"\xf8\x88\x80\x80\x80", false}};
  for (const auto& c : cases) EXPECT_EQ(base::is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace vorn::bcs
