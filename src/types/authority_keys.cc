/*
 * Renders validator keys and quorum signatures as readable values and debug text, and converts a
 * signer index list to and from a portable compressed bitmap. with_bitmap decodes a received
 * bitmap into the signer list, signers_map_bytes encodes that list again, and readable_checked
 * embeds that encoding.
 */
#include "types/authority_keys.h"

#include "crypto/bitmap.h"
#include "encoding/base64.h"
#include "encoding/hex.h"

namespace vorn::types {

std::string base64_text(std::span<const uint8_t> bytes) { return encoding::encode_base64(bytes); }

Value readable_aggregate_signature(const std::array<uint8_t, 48>& signature) { return Value(base64_text(signature)); }

void Codec<AuthorityPublicKeyBytes>::debug(std::string& out, const AuthorityPublicKeyBytes& v) {
  // Debug text is the marker "k#" followed by the hex of all 96 bytes, unlike the Base64 readable
  // form.
  out += "k#";
  out += encoding::encode_hex(v.bytes);
}

Result<std::vector<uint8_t>> AuthorityQuorumSignInfo::signers_map_bytes() const {
  crypto::CompressedBitmap bitmap;
  for (uint32_t i : signers) bitmap.add(i);
  return bitmap.serialize();
}

Result<AuthorityQuorumSignInfo> AuthorityQuorumSignInfo::with_bitmap(uint64_t epoch, std::array<uint8_t, 48> signature,
                                                                     std::span<const uint8_t> portable_bitmap) {
  // A malformed bitmap fails here with the bitmap's own error, and no sign info is built.
  VORN_TRY(auto bitmap, crypto::CompressedBitmap::deserialize(portable_bitmap));
  return AuthorityQuorumSignInfo{epoch, signature, bitmap.values()};
}

Result<Value> Codec<AuthorityQuorumSignInfo>::readable_checked(const AuthorityQuorumSignInfo& v) {
  VORN_TRY(auto bitmap, v.signers_map_bytes());
  Map m;
  m.add("epoch", Value(v.epoch));
  m.add("signature", readable_aggregate_signature(v.signature));
  m.add("signers_map", Value(Bytes{std::move(bitmap)}));
  return Value(std::move(m));
}

Value Codec<AuthorityQuorumSignInfo>::readable(const AuthorityQuorumSignInfo& v) {
  auto r = readable_checked(v);
  // A bitmap failure becomes None here; readable_checked is the form that reports it.
  return r.ok() ? std::move(r).value() : Value(None{});
}

}  // namespace vorn::types
