/*
 * Builds Ed25519 key pairs from raw seeds, flagged bytes or Bech32 text, encodes them back to
 * Bech32, and produces flagged signatures. Decoding runs from text to from_bytes to
 * from_private_key, and each layer checks its own framing before the seed reaches the crypto
 * library.
 */
#include "types/key_pair.h"

#include <algorithm>

#include "crypto/errors.h"
#include "crypto/secret.h"
#include "encoding/bech32.h"

namespace vorn::types {

Result<VornKeyPair> VornKeyPair::from_private_key(std::span<const uint8_t> private_key) {
  if (private_key.size() != 32) return base::fail(crypto::invalid_value_error());
  VORN_TRY(auto key, crypto::Ed25519KeyPair::from_seed(private_key));
  return VornKeyPair(std::move(key));
}

Result<VornKeyPair> VornKeyPair::from_bytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return base::fail("Invalid length");
  // Only flag 0x00 leads to a key; 0x01 and 0x02 get their own message. The remaining bytes go to
  // from_private_key, which accepts exactly 32, so valid input is 33 bytes.
  switch (bytes[0]) {
    case 0x00: return from_private_key(bytes.subspan(1));
    case 0x01:
    case 0x02: return base::fail("Invalid flag byte");
    default: return base::fail("Invalid bytes");
  }
}

Result<VornKeyPair> VornKeyPair::decode(std::string_view text) {
  auto decoded = encoding::decode_bech32(text);
  if (!decoded.ok()) return base::fail(crypto::invalid_value_error());
  // The decoded bytes are a private key whatever the prefix: wipe them on every path.
  Result<VornKeyPair> key = base::fail(crypto::invalid_value_error());
  if (decoded->hrp == kBech32Prefix) key = from_bytes(decoded->bytes);
  crypto::wipe(decoded->bytes.data(), decoded->bytes.size());
  return key;
}

Result<std::string> VornKeyPair::encode() const {
  crypto::SecretArray<33> bytes;
  auto seed = key_.seed();
  std::copy(seed.begin(), seed.end(), bytes.data() + 1);
  return encoding::encode_bech32(kBech32Prefix, bytes.span());
}

Signature VornKeyPair::sign(std::span<const uint8_t> message) const {
  auto sig = key_.sign(message);
  const auto& pk = key_.public_key();
  Signature s;
  s.bytes[0] = 0x00;
  std::copy(sig.begin(), sig.end(), s.bytes.begin() + 1);
  // This matches the Signature layout: the flag at 0, 64 signature bytes at 1..64, and the 32-byte
  // public key at 65..96.
  std::copy(pk.begin(), pk.end(), s.bytes.begin() + 65);
  return s;
}

}  // namespace vorn::types
