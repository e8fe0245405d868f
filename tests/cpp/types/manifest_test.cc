/*
 * Checks the byte layout, URL normalisation, size range, reader errors and readable form of
 * Manifest, ModelWeightsManifest and SubmissionManifest. manifest_of builds a V1 manifest whose
 * checksum bytes run 0xe0..0xff, and the test_bytes helpers assemble the expected encodings by
 * hand. The reader-error cases splice altered pieces into a known-good encoding, at offsets
 * derived from the URL length.
 */
#include "types/manifest.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace vorn::types {
namespace {

using testing::cat;
using testing::filled;
using testing::hex;
using testing::le64;
using testing::rep;

// Writes the raw characters with no length prefix; callers add the prefix themselves.
std::vector<uint8_t> text_bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Bytes 0xe0..0xff; base64url text from Python's base64.urlsafe_b64encode, padding removed.
constexpr char kChecksumText[] = "4OHi4-Tl5ufo6err7O3u7_Dx8vP09fb3-Pn6-_z9_v8";
Checksum checksum() {
  Checksum c;
  for (int i = 0; i < 32; ++i) c.bytes[i] = static_cast<uint8_t>(0xe0 + i);
  return c;
}

Manifest manifest_of(std::string_view url, uint64_t size) {
  // The parse result is dereferenced unchecked, so only URLs that parse may be passed.
  return Manifest::v1(*ManifestUrl::parse(url), checksum(), size);
}

TEST(Manifest, ModelWeightsManifestBytes) {
  ModelWeightsManifest m{manifest_of("https://example.com/w", 0x0102), filled<DecryptionKey>(0x7a)};
  const std::string url = "https://example.com/w";
  // The layout is: 0x00 manifest version tag, URL length and text, 0x00 metadata version tag, 0x2b
  // (43) checksum-text length and text, size as 8 little-endian bytes, then 0x20 (32) and the
  // decryption key. A one-byte URL length holds only while the URL is under 128 characters.
  auto expected = cat({{0x00},
                       {static_cast<uint8_t>(url.size())},
                       text_bytes(url),
                       {0x00},
                       {0x2b},
                       text_bytes(kChecksumText),
                       le64(0x0102),
                       {0x20},
                       rep(0x7a, 32)});
  auto bytes = to_bcs(m);
  EXPECT_EQ(hex(bytes), hex(expected));
  // 1 + 1 + 1 + 1 + 43 + 8 + 1 + 32 = 88 bytes beyond the URL text.
  EXPECT_EQ(bytes.size(), url.size() + 88);
  EXPECT_EQ(*from_bcs<ModelWeightsManifest>(bytes), m);

  SubmissionManifest s{m.manifest};
  // Without the key's length byte and 32 bytes, this is 88 − 33 = 55 bytes beyond the URL.
  EXPECT_EQ(to_bcs(s).size(), url.size() + 55);
  EXPECT_EQ(to_bcs(s), std::vector<uint8_t>(expected.begin(), expected.end() - 33));
  EXPECT_EQ(*from_bcs<SubmissionManifest>(to_bcs(s)), s);
}

TEST(Manifest, BytesDependOnlyOnTheParsedUrl) {
  struct Case {
    const char* typed;
    const char* serialised;
  } cases[] = {
      {"HTTPS://EXAMPLE.COM", "https://example.com/"},
      {"https://example.com:443/a/./b/../c", "https://example.com/a/c"},
      {"  http://Example.com:80/x?y#z", "http://example.com/x?y#z"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
  };
  // Parsing lowercases the scheme and host, drops default ports, resolves dot segments and trims
  // leading spaces. It also turns an internationalised host into its ASCII form. The bytes come
  // from the parsed href, so the typed and serialised spellings encode identically.
  for (const auto& c : cases) {
    auto typed = manifest_of(c.typed, 9);
    EXPECT_EQ(typed.url().href(), c.serialised);
    EXPECT_EQ(to_bcs(typed), to_bcs(manifest_of(c.serialised, 9))) << c.typed;
  }
}

TEST(Manifest, SizeExtremesRoundTrip) {
  // Size is stored as a fixed 8-byte little-endian value, so both ends of the uint64 range read
  // back unchanged.
  for (uint64_t size : {uint64_t{0}, UINT64_MAX}) {
    auto m = manifest_of("https://a.example/", size);
    auto back = from_bcs<Manifest>(to_bcs(m));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->size(), size);
  }
}

TEST(Manifest, ReaderErrors) {
  const std::string url = "https://a.example/";
  auto good = to_bcs(ModelWeightsManifest{manifest_of(url, 1), filled<DecryptionKey>(1)});
  // One version-tag byte and one length byte precede the URL text, so good[after_url] is the
  // metadata version tag.
  const size_t after_url = 2 + url.size();
  // Keeps everything through the metadata tag, then writes new checksum text with its length. It
  // then appends size 1 and a key of 1s, matching how good was built.
  auto with_checksum = [&](const std::string& text) {
    return cat({{good.begin(), good.begin() + static_cast<long>(after_url) + 1},
                {static_cast<uint8_t>(text.size())},
                text_bytes(text),
                le64(1),
                {0x20},
                rep(1, 32)});
  };
  // Swaps in different URL text and keeps everything from the metadata tag onward.
  auto with_url = [&](const std::string& text) {
    return cat({{0x00, static_cast<uint8_t>(text.size())},
                text_bytes(text),
                {good.begin() + static_cast<long>(after_url), good.end()}});
  };
  // Drops the key's length byte and 32 bytes, then writes a key of n bytes.
  auto with_key = [&](size_t n) {
    return cat({{good.begin(), good.end() - 33}, {static_cast<uint8_t>(n)}, rep(1, n)});
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      // The version tag is looked at before the URL.
      {cat({{0x01}, rep(0xff, 5)}), "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {with_url("example.com/w"), "relative URL without a base"},
      {with_url("https://"), "empty host"},
      {with_url("http://a:99999/"), "port out of range"},
      {cat({{good.begin(), good.begin() + static_cast<long>(after_url)}, {0x01}}),
       "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {with_checksum(std::string(42, 'A')), "checksum must be 32 bytes, got 31"},
      {with_checksum(std::string(44, 'A')), "checksum must be 32 bytes, got 33"},
      {with_key(31), "invalid length 31, expected an byte array of size 32"},
      {with_key(33), "invalid length 33, expected an byte array of size 32"},
      {{good.begin(), good.end() - 1}, "unexpected end of input"},
  };
  // Unpadded base64url carries 6 bits per character. 42 characters give 252 bits, or 31 whole
  // bytes, and 44 give 264 bits, or 33 bytes, so neither is 32. The fifth case puts tag 1 where
  // the metadata tag sits.
  for (const auto& c : cases) {
    auto r = from_bcs<ModelWeightsManifest>(c.bytes);
    ASSERT_FALSE(r.ok()) << hex(c.bytes);
    EXPECT_EQ(r.error().message(), c.error) << hex(c.bytes);
  }
  // Any 32 key bytes are accepted.
  EXPECT_TRUE(from_bcs<ModelWeightsManifest>(with_key(32)).ok());
  // The checksum text must be canonical base64url.
  auto padded = from_bcs<ModelWeightsManifest>(with_checksum(std::string(kChecksumText) + "="));
  // Appending "=" makes the text non-canonical, and the error message starts with a fixed prefix.
  EXPECT_EQ(padded.error().message().rfind("invalid base64url: ", 0), 0u);
}

TEST(Manifest, ReadableForm) {
  ModelWeightsManifest m{manifest_of("https://Example.com", 77), filled<DecryptionKey>(3)};
  Map metadata;
  metadata.add("checksum", kChecksumText).add("size", uint64_t{77});
  Map manifest;
  manifest.add("url", "https://example.com/").add("metadata", Value::single("V1", Value(metadata)));
  Map expected;
  expected.add("manifest", Value::single("V1", Value(manifest))).add("decryption_key", Value(Bytes{rep(3, 32)}));
  Value v = readable(m);
  EXPECT_EQ(to_string(v), to_string(Value(expected)));
  // The decryption key stays raw Bytes in the readable form, not text.
  EXPECT_TRUE(v.as<Map>().entries[1].second.is<Bytes>());
}

}  // namespace
}  // namespace vorn::types
