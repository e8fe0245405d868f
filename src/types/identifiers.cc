/*
 * Parses and formats the 32-byte identifiers. All hex parsing ends in decode64, which accepts
 * exactly 64 digits, so each parser first strips a "0x" prefix or left-pads with zeros to reach
 * that length. Addresses and object ids try one spelling and then fall back to the other. Digests
 * use bounded Base58 decoding, and checksums use base64url both as text and on the wire.
 */
#include "types/identifiers.h"

#include "base/hex_digits.h"
#include "crypto/errors.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "encoding/base58.h"
#include "encoding/base64.h"
#include "encoding/hex.h"

namespace vorn::types {

namespace {

// Exactly 64 hex digits into 32 bytes.
bool decode64(std::string_view digits, Bytes32& out) {
  if (digits.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    const int hi = base::hex_digit_value(digits[2 * i]);
    const int lo = base::hex_digit_value(digits[2 * i + 1]);
    // A negative value marks a character that is not a hex digit.
    if (hi < 0 || lo < 0) return false;
    // For example, "a7" gives hi 10 and lo 7, which makes the byte 0xa7.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// The object-id hex codec: drops a leading "0x", rejects odd lengths (counted
// with the prefix), decodes pairs; succeeds only with exactly 32 bytes.
bool decode_id_hex(std::string_view text, Bytes32& out) {
  // The "0x" prefix has even length, so the parity check is the same with or without it; an odd
  // digit count fails here.
  if (text.size() % 2 != 0) return false;
  if (text.size() >= 2 && text.substr(0, 2) == "0x") text.remove_prefix(2);
  return decode64(text, out);
}

}  // namespace

std::string hex32(const Bytes32& bytes) { return encoding::encode_hex(bytes); }

VornAddress VornAddress::from_ed25519_public_key(std::span<const uint8_t, 32> public_key) {
  crypto::Blake2b256 h;
  const uint8_t flag = 0x00;
  h.update({&flag, 1});
  h.update(public_key);
  return VornAddress{h.finalize()};
}

Result<VornAddress> VornAddress::from_hex_literal(std::string_view text) {
  // Only a lowercase "0x" is accepted; "0X1" fails.
  if (text.size() < 2 || text.substr(0, 2) != "0x") return base::fail("invalid hex literal");
  std::string_view rest = text.substr(2);
  // "0x" alone names no address: 1 to 64 digits must follow.
  if (rest.empty() || rest.size() > 64) return base::fail("invalid hex literal");
  // The digits are right-aligned: "0x1" becomes 63 zeros followed by "1", so the last byte is
  // 0x01.
  std::string padded(64 - rest.size(), '0');
  padded += rest;
  VornAddress a;
  if (!decode64(padded, a.bytes)) return base::fail("invalid hex literal");
  return a;
}

Result<VornAddress, AccountAddressParseError> VornAddress::from_str(std::string_view text) {
  // Any hex-literal error is dropped; every failure is reported as AccountAddressParseError.
  if (auto a = from_hex_literal(text); a.ok()) return *a;
  VornAddress a;
  if (decode64(text, a.bytes)) return a;
  return base::fail(AccountAddressParseError{});
}

Result<ObjectID, ObjectIDParseError> ObjectID::from_str(std::string_view text) {
  ObjectID id;
  // Exactly 64 digits decode here, with or without a prefix; "0x1" (odd) or "0x12" (too short)
  // fall through to the hex-literal path.
  if (decode_id_hex(text, id.bytes)) return id;
  return from_hex_literal(text);
}

Result<ObjectID, ObjectIDParseError> ObjectID::from_hex_literal(std::string_view text) {
  // Each pass removes a "0x" prefix, so the loop ends.
  std::string candidate(text);
  for (;;) {
    if (candidate.size() < 2 || candidate.compare(0, 2, "0x") != 0)
      return base::fail(ObjectIDParseError{ObjectIDParseError::Kind::HexLiteralPrefixMissing});
    std::string rest = candidate.substr(2);
    // "0x" alone names no object: at least one digit must follow.
    if (rest.empty()) return base::fail(ObjectIDParseError{ObjectIDParseError::Kind::HexLiteralPrefixMissing});
    // "0xabc" pads to 61 zeros followed by "abc"; a rest longer than 64 digits stays unpadded and
    // fails to decode, and the next pass then reports the missing prefix.
    if (rest.size() < 64) rest.insert(0, 64 - rest.size(), '0');
    ObjectID id;
    if (decode_id_hex(rest, id.bytes)) return id;
    candidate = std::move(rest);
  }
}

ObjectID ObjectID::random() {
  ObjectID id;
  // Each byte keeps the low 8 bits of its own 32-bit random draw.
  for (auto& b : id.bytes) b = static_cast<uint8_t>(crypto::random_u32());
  return id;
}

std::string base58_32(const Bytes32& bytes) { return encoding::encode_base58(bytes); }
Value readable_digest(const Bytes32& bytes) { return Value(base58_32(bytes)); }

Result<Bytes32> parse_digest_text(std::string_view text) {
  // Bounded decode: a long text is not decoded past 33 bytes.
  auto decoded = encoding::decode_base58(text, 33);
  if (!decoded.ok()) {
    // Overlong input gets the length message; any other decode failure, such as a character
    // outside Base58, gets the invalid-value error.
    if (decoded.error().message() == encoding::kBase58TooLong)
      return base::fail("Invalid digest length. Expected 32 bytes");
    return base::fail(crypto::invalid_value_error());
  }
  // This catches short results as well, such as 31 bytes.
  if (decoded->size() != 32) return base::fail("Invalid digest length. Expected 32 bytes");
  Bytes32 out;
  std::copy(decoded->begin(), decoded->end(), out.begin());
  return out;
}

Result<Checksum> Checksum::from_bytes(std::span<const uint8_t> bytes) {
  // A wrong length here gives the generic invalid-value error, not the digest length message.
  if (bytes.size() != 32) return base::fail(crypto::invalid_value_error());
  Checksum c;
  std::copy(bytes.begin(), bytes.end(), c.bytes.begin());
  return c;
}

std::string Checksum::to_string() const { return encoding::encode_base64url(bytes); }

Result<Checksum> Codec<Checksum>::read(Reader& r) {
  // On the wire a checksum is its base64url text, so reading starts with a string.
  VORN_TRY(std::string text, r.str());
  auto decoded = encoding::decode_base64url(text);
  if (!decoded.ok()) return base::fail("invalid base64url: " + decoded.error().message());
  // The message includes the decoded size, for example "checksum must be 32 bytes, got 31".
  if (decoded->size() != 32) return base::fail("checksum must be 32 bytes, got " + std::to_string(decoded->size()));
  Checksum c;
  std::copy(decoded->begin(), decoded->end(), c.bytes.begin());
  return c;
}

}  // namespace vorn::types
