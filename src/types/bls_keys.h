// Readable and debug forms of the BLS12-381 validator keys and proofs of possession
// (min-sig scheme): both are the standard Base64 text, with padding, of the
// compressed bytes.
#pragma once

#include <string>

#include "crypto/bls.h"
#include "types/authority_keys.h"
#include "types/codec.h"

namespace vorn::types {

using BlsPublicKey = crypto::BlsPublicKey;
using BlsSignature = crypto::BlsSignature;

template <>
struct Codec<BlsPublicKey> {
  static Value readable(const BlsPublicKey& v) { return Value(base64_text(v.bytes())); }
  static void debug(std::string& out, const BlsPublicKey& v) { out += base64_text(v.bytes()); }
};

template <>
struct Codec<BlsSignature> {
  static Value readable(const BlsSignature& v) { return Value(base64_text(v.bytes())); }
  static void debug(std::string& out, const BlsSignature& v) { out += base64_text(v.bytes()); }
};

}  // namespace vorn::types
