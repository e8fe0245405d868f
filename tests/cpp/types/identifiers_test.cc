/*
 * Pins parsing, printing and binary encoding of identifiers: addresses, object ids, base58
 * digests, base64url checksums, small debug forms and multiaddrs. Most tests are case tables run
 * through from_str. Each case checks either the printed form plus a round trip, or the exact error
 * message. Binary checks write with to_bcs and read with from_bcs, then corrupt a length or the
 * text to reach each reader error.
 */
#include "types/identifiers.h"

#include <gtest/gtest.h>

#include "encoding/base58.h"
#include "types/codec.h"

namespace vorn::types {
namespace {

// Local helper returning n copies of a character, for building expected texts.
std::string rep(char c, size_t n) { return std::string(n, c); }

// An optional 0x with 1 to 64 hex digits is left-padded with zeros to 64, while without 0x exactly
// 64 digits are needed. Uppercase is accepted and printed lowercase. 0X, spaces, a bare 0x and
// non-hex digits all fail with one message.
TEST(VornAddress, ParserAcceptsAndRejects) {
  struct Case {
    std::string text;
    bool ok;
    std::string hex;  // expected to_hex when ok
  } cases[] = {
      {"0x", false, ""},
      {"0x0", true, rep('0', 64)},
      {"0x1", true, rep('0', 63) + "1"},
      {"0x" + rep('A', 64), true, rep('a', 64)},
      {rep('b', 64), true, rep('b', 64)},
      {"0x" + rep('C', 30) + rep('c', 34), true, rep('c', 64)},
      {"0X" + rep('1', 64), false, ""},
      {rep('1', 63), false, ""},
      {rep('1', 65), false, ""},
      {"0x" + rep('1', 65), false, ""},
      {" 0x1", false, ""},
      {"0x1 ", false, ""},
      {"0xg", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    auto r = VornAddress::from_str(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->to_hex(), c.hex) << c.text;
      // to_hex has no 0x, so this also checks that 64 bare digits parse back to the same address.
      EXPECT_EQ(*VornAddress::from_str(r->to_hex()), *r);
    } else {
      EXPECT_EQ(r.error().message(), "Unable to parse AccountAddress (must be hex string of length 32)");
    }
  }
}

// Object ids follow the same digit rules as addresses but print with 0x, always 66 characters, and
// debug prints the same text. Every rejection, even after a valid 0x, reports the missing-prefix
// message.
TEST(ObjectID, ParserAcceptsAndRejects) {
  struct Case {
    std::string text;
    bool ok;
    std::string printed;
  } cases[] = {
      {"0x5", true, "0x" + rep('0', 63) + "5"},
      {"0x", false, ""},
      {"0x0", true, "0x" + rep('0', 64)},
      {"0x1", true, "0x" + rep('0', 63) + "1"},
      {rep('d', 64), true, "0x" + rep('d', 64)},
      {"0x" + rep('D', 64), true, "0x" + rep('d', 64)},
      {"0x0x5", false, ""},
      {rep('d', 63), false, ""},
      {"0xzz", false, ""},
      {"0x" + rep('1', 65), false, ""},
      {"12", false, ""},
  };
  for (const auto& c : cases) {
    auto r = ObjectID::from_str(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->to_string(), c.printed) << c.text;
      EXPECT_EQ(r->to_string().size(), 66u);
      EXPECT_EQ(debug_string(*r), c.printed);
    } else {
      EXPECT_EQ(r.error().message(), "ObjectID hex literal must start with 0x") << c.text;
    }
  }
}

TEST(Digest, TextFormsAndParser) {
  TransactionDigest d;
  // Bytes 3, 10, 17 up to 31 * 7 + 3 = 220 give a digest with no leading zero byte. Its base58
  // text is at most 44 characters.
  for (size_t i = 0; i < 32; ++i) d.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  auto back = TransactionDigest::from_str(d.to_string());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, d);
  EXPECT_LE(d.to_string().size(), 44u);

  ObjectDigest z;
  z.bytes[0] = 0;
  z.bytes[1] = 1;
  // A leading zero byte becomes a leading '1' in base58, and parsing restores it, so zero bytes
  // survive the round trip.
  EXPECT_EQ(z.to_string()[0], '1');
  EXPECT_EQ(ObjectDigest::from_str(z.to_string())->bytes, z.bytes);
  EXPECT_EQ(debug_string(z).substr(0, 2), "o#");
  EXPECT_EQ(debug_string(d), "TransactionDigest(" + d.to_string() + ")");

  EXPECT_EQ(TransactionDigest::from_str("0OIl").error().message(), "Invalid value was given to the function");
  EXPECT_EQ(TransactionDigest::from_str("").error().message(), "Invalid digest length. Expected 32 bytes");
  // 31 bytes: decodes fine but is not a digest (no zero padding).
  std::vector<uint8_t> ff(31, 0xff);
  auto shorter = TransactionDigest::from_str(encoding::encode_base58(ff));
  ASSERT_FALSE(shorter.ok());
  EXPECT_EQ(shorter.error().message(), "Invalid digest length. Expected 32 bytes");
}

TEST(Digest, CanonicalBytes) {
  ObjectDigest d;
  d.bytes.fill(9);
  // A digest encodes as the length byte 0x20 (32) and then its 32 bytes, 33 in all. A 31-byte body
  // behind 0x1f is refused by length, and the readable form is the base58 text in quotes.
  auto bytes = to_bcs(d);
  ASSERT_EQ(bytes.size(), 33u);
  EXPECT_EQ(bytes[0], 0x20);
  EXPECT_EQ(*from_bcs<ObjectDigest>(bytes), d);
  bytes[0] = 0x1f;
  bytes.pop_back();
  EXPECT_EQ(from_bcs<ObjectDigest>(bytes).error().message(), "invalid length 31, expected an byte array of size 32");
  EXPECT_EQ(to_string(readable(d)), "\"" + d.to_string() + "\"");
}

TEST(Checksum, CanonicalTextAndReader) {
  Checksum c;
  for (size_t i = 0; i < 32; ++i) c.bytes[i] = static_cast<uint8_t>(250 - i);
  // The checksum encodes as its text: 43 base64url characters without padding (256 bits / 6,
  // rounded up, is 43), after the length byte 0x2b = 43, so 44 bytes in all.
  auto bytes = to_bcs(c);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes[0], 0x2b);
  EXPECT_EQ(*from_bcs<Checksum>(bytes), c);

  // Writes a one-byte length prefix, so it builds valid input only for strings under 128 bytes,
  // which covers these texts.
  auto str_bytes = [](const std::string& s) {
    std::vector<uint8_t> out{static_cast<uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  // Appending = padding makes the text invalid base64url; only the message prefix is fixed.
  auto padded = from_bcs<Checksum>(str_bytes(c.to_string() + "="));
  ASSERT_FALSE(padded.ok());
  EXPECT_EQ(padded.error().message().rfind("invalid base64url: ", 0), 0u) << padded.error().message();
  // 16 bytes of zeros: "AAAAAAAAAAAAAAAAAAAAAA"
  EXPECT_EQ(from_bcs<Checksum>(str_bytes("AAAAAAAAAAAAAAAAAAAAAA")).error().message(),
            "checksum must be 32 bytes, got 16");
  // from_bytes takes raw bytes and refuses 31 of them with the generic invalid-value message.
  EXPECT_EQ(Checksum::from_bytes(std::vector<uint8_t>(31)).error().message(),
            "Invalid value was given to the function");
}

TEST(SmallIds, DebugForms) {
  EXPECT_EQ(debug_string(Version{42}), "Version(42)");
  PeerId p;
  p.bytes.fill(0xab);
  // PeerId's debug form prints its bytes as lowercase hex, here ab 32 times.
  EXPECT_EQ(
      debug_string(p), "PeerId(" + rep('a', 0) + [] {
        std::string s;
        for (int i = 0; i < 32; ++i) s += "ab";
        return s;
      }() + ")");
}

}  // namespace
}  // namespace vorn::types

#include "types/multiaddr.h"

namespace vorn::types {
namespace {

// Printing normalizes: IPv6 is shortened (0:0:0:0:0:0:0:1 to ::1), a trailing slash is dropped,
// and an empty text gives the empty address. Bad IPv4 octets, ports over 65535, a missing value or
// a missing leading slash give invalid multiaddr. An unknown protocol is named in the message, and
// /p2p takes a base58 peer id.
TEST(Multiaddr, ParsesAndPrints) {
  struct Case {
    std::string text;
    std::string printed;  // empty with error set
    std::string error;
  } cases[] = {
      {"/ip4/127.0.0.1/tcp/8080", "/ip4/127.0.0.1/tcp/8080", ""},
      {"/dns/validator.example/udp/9000/quic-v1", "/dns/validator.example/udp/9000/quic-v1", ""},
      {"/ip6/0:0:0:0:0:0:0:1/tcp/1", "/ip6/::1/tcp/1", ""},
      {"/ip4/127.0.0.1/tcp/80/", "/ip4/127.0.0.1/tcp/80", ""},
      {"", "", ""},
      {"/ip4/256.0.0.1", "", "invalid multiaddr"},
      {"/ip4/1.2.3.4/tcp/65536", "", "invalid multiaddr"},
      {"/ip4", "", "invalid multiaddr"},
      {"ip4/1.2.3.4", "", "invalid multiaddr"},
      {"/carrier-pigeon/1", "", "unknown protocol string: carrier-pigeon"},
      {"/p2p/QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N", "/p2p/QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N",
       ""},
      {"/p2p/0OIl", "", "invalid multiaddr"},
      // 128 bytes is the largest peer id (174 "z" decode to 128 bytes, 175 to 129);
      // a longer one is refused before the whole of a long text is decoded.
      {"/p2p/" + std::string(174, 'z'), "/p2p/" + std::string(174, 'z'), ""},
      {"/p2p/" + std::string(175, 'z'), "", "invalid multiaddr"},
      {"/p2p/" + std::string(100000, 'z'), "", "invalid multiaddr"},
  };
  for (const auto& c : cases) {
    auto r = Multiaddr::from_str(c.text);
    // An empty error means the text must parse, print as printed and debug as Multiaddr(printed).
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(r->to_string(), c.printed);
      EXPECT_EQ(debug_string(*r), "Multiaddr(" + c.printed + ")");
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  EXPECT_TRUE(Multiaddr::empty().is_empty());
}

// parse returns a typed error whose message matches from_str and whose debug form names the kind,
// quoting the protocol string with any " escaped.
TEST(Multiaddr, TypedErrorTextAndDebugForm) {
  struct Case {
    std::string text;
    std::string message;
    std::string debug;
  } cases[] = {
      {"/ip4/256.0.0.1", "invalid multiaddr", "InvalidMultiaddr"},
      {"/tcp", "invalid multiaddr", "InvalidMultiaddr"},
      {"nope", "invalid multiaddr", "InvalidMultiaddr"},
      {"/carrier-pigeon/1", "unknown protocol string: carrier-pigeon", "UnknownProtocolString(\"carrier-pigeon\")"},
      {"/a\"b", "unknown protocol string: a\"b", "UnknownProtocolString(\"a\\\"b\")"},
  };
  for (const auto& c : cases) {
    auto r = Multiaddr::parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
    EXPECT_EQ(r.error().debug(), c.debug) << c.text;
    EXPECT_EQ(Multiaddr::from_str(c.text).error().message(), c.message) << c.text;
  }
  EXPECT_EQ(Multiaddr::parse("/ip4/1.2.3.4/tcp/1")->to_string(), "/ip4/1.2.3.4/tcp/1");
}

}  // namespace
}  // namespace vorn::types

namespace vorn::types {
namespace {

// 500 'z' characters are valid base58 and decode, so the failure is the length. One trailing '0'
// outside the alphabet makes it the decoding error instead, which takes precedence over length.
TEST(Digest, LongTextIsALengthError) {
  EXPECT_EQ(TransactionDigest::from_str(std::string(500, 'z')).error().message(),
            "Invalid digest length. Expected 32 bytes");
  EXPECT_EQ(TransactionDigest::from_str(std::string(500, 'z') + "0").error().message(),
            "Invalid value was given to the function");
}

}  // namespace
}  // namespace vorn::types
