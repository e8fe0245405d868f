// Account addresses, object ids, versions, digests, checksums and peer ids:
// their canonical bytes, text forms, parsers and readable/debug forms.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "types/codec.h"

namespace vorn::types {

using Bytes32 = std::array<uint8_t, 32>;
using Ed25519PublicKeyBytes = std::array<uint8_t, 32>;
using Ed25519SignatureBytes = std::array<uint8_t, 64>;

// 64 lowercase hex digits of 32 bytes.
std::string hex32(const Bytes32& bytes);

struct AccountAddressParseError {
  std::string message() const { return "Unable to parse AccountAddress (must be hex string of length 32)"; }
  std::string debug() const { return "AccountAddressParseError"; }
};

struct ObjectIDParseError {
  enum class Kind { HexLiteralPrefixMissing = 0, TryFromSliceError = 1 };
  Kind kind = Kind::HexLiteralPrefixMissing;
  std::string message() const {
    return kind == Kind::HexLiteralPrefixMissing ? "ObjectID hex literal must start with 0x"
                                                 : "Could not convert from bytes slice";
  }
  std::string debug() const {
    return kind == Kind::HexLiteralPrefixMissing ? "HexLiteralPrefixMissing" : "TryFromSliceError";
  }
};

struct VornAddress {
  Bytes32 bytes{};

  static constexpr size_t kLength = 32;
  static VornAddress zero() { return {}; }
  // Blake2b-256 of the scheme flag 0x00 followed by the Ed25519 public key.
  static VornAddress from_ed25519_public_key(std::span<const uint8_t, 32> public_key);
  // "0x" and 1 to 64 hex digits, right-aligned; "0x" alone is refused.
  static Result<VornAddress> from_hex_literal(std::string_view text);
  // A hex literal as above, or exactly 64 hex digits without prefix.
  static Result<VornAddress, AccountAddressParseError> from_str(std::string_view text);

  std::string to_hex() const { return hex32(bytes); }
  std::string to_string() const { return to_hex(); }
  auto operator<=>(const VornAddress&) const = default;
};

struct ObjectID {
  Bytes32 bytes{};

  static constexpr size_t kLength = 32;
  static ObjectID zero() { return {}; }
  // 64 hex digits, with or without "0x", else a hex literal as below.
  static Result<ObjectID, ObjectIDParseError> from_str(std::string_view text);
  // "0x" and at least one hex digit, right-aligned; "0x" alone is refused.
  static Result<ObjectID, ObjectIDParseError> from_hex_literal(std::string_view text);
  // 32 fresh bytes from the operating system's random source.
  static ObjectID random();

  // "0x" and 64 lowercase hex digits.
  std::string to_string() const { return "0x" + hex32(bytes); }
  std::string to_hex() const { return hex32(bytes); }
  auto operator<=>(const ObjectID&) const = default;
};

struct Version {
  uint64_t value = 0;
  auto operator<=>(const Version&) const = default;
};

enum class DigestDebug { TypeName, ObjectHash, Plain };

// Base58 text of 32 bytes.
std::string base58_32(const Bytes32& bytes);
// The readable form of a 32-byte digest, typed or raw: its Base58 text.
Value readable_digest(const Bytes32& bytes);
// Base58 text to exactly 32 bytes ("Invalid value was given to the function",
// "Invalid digest length. Expected 32 bytes").
Result<Bytes32> parse_digest_text(std::string_view text);

template <class Tag>
struct DigestOf {
  Bytes32 bytes{};

  static constexpr std::string_view kName = Tag::kName;
  static Result<DigestOf> from_str(std::string_view text)
    requires Tag::kParsable
  {
    VORN_TRY(Bytes32 b, parse_digest_text(text));
    return DigestOf{b};
  }
  std::string to_string() const { return base58_32(bytes); }
  auto operator<=>(const DigestOf&) const = default;
};

#define VORN_DIGEST_TAG(Name, Parsable, Debug)                \
  struct Name##Tag {                                          \
    static constexpr std::string_view kName = #Name;          \
    static constexpr bool kParsable = Parsable;               \
    static constexpr DigestDebug kDebug = DigestDebug::Debug; \
  };                                                          \
  using Name = DigestOf<Name##Tag>

VORN_DIGEST_TAG(Digest, false, Plain);
VORN_DIGEST_TAG(TransactionDigest, true, TypeName);
VORN_DIGEST_TAG(ObjectDigest, true, ObjectHash);
VORN_DIGEST_TAG(TransactionEffectsDigest, true, TypeName);
VORN_DIGEST_TAG(CheckpointDigest, true, TypeName);
VORN_DIGEST_TAG(CheckpointContentsDigest, true, TypeName);
VORN_DIGEST_TAG(ConsensusCommitDigest, false, TypeName);
VORN_DIGEST_TAG(AdditionalConsensusStateDigest, false, TypeName);
VORN_DIGEST_TAG(CheckpointArtifactsDigest, false, TypeName);
VORN_DIGEST_TAG(ModelWeightsCommitment, false, TypeName);
VORN_DIGEST_TAG(ModelWeightsUrlCommitment, false, TypeName);
VORN_DIGEST_TAG(DataCommitment, false, TypeName);
#undef VORN_DIGEST_TAG

// Checksum of off-ledger content; written as its base64url text without padding.
struct Checksum {
  Bytes32 bytes{};

  static Result<Checksum> from_bytes(std::span<const uint8_t> bytes);
  std::string to_string() const;  // base64url without padding, 43 characters
  auto operator<=>(const Checksum&) const = default;
};

struct PeerId {
  Bytes32 bytes{};
  auto operator<=>(const PeerId&) const = default;
};

// ---- codecs ----------------------------------------------------------------

template <>
struct Codec<VornAddress> {
  static void write(Writer& w, const VornAddress& v) { w.raw(v.bytes); }
  static Result<VornAddress> read(Reader& r) {
    VORN_TRY(auto b, r.array<32>());
    return VornAddress{b};
  }
  static Value readable(const VornAddress& v) { return Value(v.to_hex()); }
  // The text form: 64 lowercase hex digits without "0x".
  static void debug(std::string& out, const VornAddress& v) { out += v.to_hex(); }
};

template <>
struct Codec<ObjectID> {
  static void write(Writer& w, const ObjectID& v) { w.raw(v.bytes); }
  static Result<ObjectID> read(Reader& r) {
    VORN_TRY(auto b, r.array<32>());
    return ObjectID{b};
  }
  static Value readable(const ObjectID& v) { return Value(v.to_string()); }
  static void debug(std::string& out, const ObjectID& v) { out += v.to_string(); }
};

template <>
struct Codec<Version> {
  static void write(Writer& w, Version v) { w.u64(v.value); }
  static Result<Version> read(Reader& r) {
    VORN_TRY(uint64_t n, r.u64());
    return Version{n};
  }
  static Value readable(Version v) { return Value(v.value); }
  static void debug(std::string& out, Version v) { out += "Version(" + std::to_string(v.value) + ")"; }
};

template <class Tag>
struct Codec<DigestOf<Tag>> {
  using D = DigestOf<Tag>;
  static void write(Writer& w, const D& v) { w.bytes(v.bytes); }
  static Result<D> read(Reader& r) {
    VORN_TRY(auto b, r.sized_array<32>());
    return D{b};
  }
  static Value readable(const D& v) { return readable_digest(v.bytes); }
  static void debug(std::string& out, const D& v) {
    if constexpr (Tag::kDebug == DigestDebug::ObjectHash) {
      out += "o#" + v.to_string();
    } else if constexpr (Tag::kDebug == DigestDebug::Plain) {
      out += v.to_string();
    } else {
      out += std::string(Tag::kName) + "(" + v.to_string() + ")";
    }
  }
};

template <>
struct Codec<Checksum> {
  static void write(Writer& w, const Checksum& v) { w.str(v.to_string()); }
  static Result<Checksum> read(Reader& r);
  static Value readable(const Checksum& v) { return Value(v.to_string()); }
  static void debug(std::string& out, const Checksum& v) { out += "Checksum(" + v.to_string() + ")"; }
};

template <>
struct Codec<PeerId> {
  static void write(Writer& w, const PeerId& v) { w.raw(v.bytes); }
  static Result<PeerId> read(Reader& r) {
    VORN_TRY(auto b, r.array<32>());
    return PeerId{b};
  }
  static Value readable(const PeerId& v) { return Value(hex32(v.bytes)); }
  static void debug(std::string& out, const PeerId& v) { out += "PeerId(" + hex32(v.bytes) + ")"; }
};

}  // namespace vorn::types
