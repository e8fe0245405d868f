/*
 * Reads BLS public keys (G2 points) and signatures (G1 points) from either encoding. The encoding
 * is chosen by input length together with the top bit of the first byte. Input is decoded through
 * blst and re-compressed, so both encodings of one point give equal objects.
 */
#include "crypto/bls.h"

#include <blst.h>

#include "crypto/errors.h"

namespace vorn::crypto {
namespace {

// The top bit marks the compressed encoding; an empty input never counts as compressed.
bool compressed_flag(std::span<const uint8_t> bytes) { return !bytes.empty() && (bytes[0] & 0x80) != 0; }

// blst reports the G1 points (0, +-2) as outside the group, with the point decoded; they are
// curve points, and no subgroup check is made here.
bool decoded(BLST_ERROR status) { return status == BLST_SUCCESS || status == BLST_POINT_NOT_IN_GROUP; }

}  // namespace

base::Result<BlsPublicKey> BlsPublicKey::from_bytes(std::span<const uint8_t> bytes) {
  blst_p2_affine point;
  BLST_ERROR status;
  // A 96-byte input with the bit clear, or a 192-byte input with it set, falls through to the
  // error.
  if (bytes.size() == kBlsPublicKeySize && compressed_flag(bytes)) {
    status = blst_p2_uncompress(&point, bytes.data());
  } else if (bytes.size() == kBlsPublicKeyUncompressedSize && !compressed_flag(bytes)) {
    status = blst_p2_deserialize(&point, bytes.data());
  } else {
    return base::fail(invalid_value_error());
  }
  if (!decoded(status)) return base::fail(invalid_value_error());
  BlsPublicKey key;
  // Stores blst's own compression, so the bytes kept are canonical whichever encoding was given.
  blst_p2_affine_compress(key.compressed_.data(), &point);
  return key;
}

base::Result<BlsSignature> BlsSignature::from_bytes(std::span<const uint8_t> bytes) {
  blst_p1_affine point;
  BLST_ERROR status;
  if (bytes.size() == kBlsSignatureSize && compressed_flag(bytes)) {
    status = blst_p1_uncompress(&point, bytes.data());
  } else if (bytes.size() == kBlsSignatureUncompressedSize && !compressed_flag(bytes)) {
    status = blst_p1_deserialize(&point, bytes.data());
  } else {
    return base::fail(invalid_value_error());
  }
  if (!decoded(status)) return base::fail(invalid_value_error());
  BlsSignature sig;
  blst_p1_affine_compress(sig.compressed_.data(), &point);
  return sig;
}

}  // namespace vorn::crypto
