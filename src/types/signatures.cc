/*
 * Decodes, checks and re-encodes user signatures. Public keys and compressed signatures are read
 * after a variant kind that must be 0. A multi-signature is parsed from bytes led by 0x02, checked
 * by init_and_validate, and serialised on first request into a flagged byte vector kept behind a
 * mutex. A generic signature picks the 97-byte simple form or the multi-signature by its first
 * byte, and as_ref gives the flagged bytes that the codec writes, renders and prints.
 */
#include "types/signatures.h"

#include <algorithm>

#include "crypto/errors.h"
#include "encoding/base64.h"

namespace vorn::types {

std::string_view scheme_name(SignatureScheme s) {
  switch (s) {
    case SignatureScheme::Ed25519: return "ED25519";
    case SignatureScheme::Bls12381: return "BLS12381";
    case SignatureScheme::MultiSig: return "MultiSig";
  }
  // Reached only for a value that is none of the three enumerators, such as a scheme cast from
  // byte 7.
  return "Unknown";
}

// ---- public keys, compressed signatures ------------------------------------

namespace {
Status<> read_kind(Reader& r) {
  VORN_TRY(uint32_t kind, r.uleb128());
  // Any kind other than 0 fails, so a key or signature of another scheme is rejected before its
  // bytes are read.
  if (kind != 0) return base::fail(bcs::invalid_variant(kind, 1));
  return base::ok_unit;
}
}  // namespace

Result<PublicKey> Codec<PublicKey>::read(Reader& r) {
  VORN_CHECK(read_kind(r));
  VORN_TRY(auto b, r.array<32>());
  return PublicKey{b};
}

Result<CompressedSignature> Codec<CompressedSignature>::read(Reader& r) {
  VORN_CHECK(read_kind(r));
  VORN_TRY(auto b, r.array<64>());
  return CompressedSignature{b};
}

// ---- multi-signature -------------------------------------------------------

MultiSig::MultiSig(const MultiSig& other) : sigs(other.sigs), bitmap(other.bitmap), multisig_pk(other.multisig_pk) {
  // Only the source's mutex is locked; the new object has its own fresh mutex, and it shares the
  // source's cached vector through the shared_ptr.
  std::lock_guard lock(other.cache_mu_);
  cache_ = other.cache_;
}

MultiSig& MultiSig::operator=(const MultiSig& other) {
  if (this == &other) return *this;
  sigs = other.sigs;
  bitmap = other.bitmap;
  multisig_pk = other.multisig_pk;
  // The source's cache pointer is read under the source's lock, and that lock is released before
  // this object's lock is taken, so the two mutexes are never held together.
  std::shared_ptr<const std::vector<uint8_t>> cache;
  {
    std::lock_guard lock(other.cache_mu_);
    cache = other.cache_;
  }
  std::lock_guard lock(cache_mu_);
  cache_ = std::move(cache);
  return *this;
}

Result<MultiSig> MultiSig::from_bytes(std::span<const uint8_t> bytes) {
  // The flag byte must be present and equal 0x02; empty input fails here instead of indexing past
  // the end.
  if (bytes.empty() || bytes[0] != 0x02) return base::fail(crypto::invalid_value_error());
  auto ms = from_bcs<MultiSig>(bytes.subspan(1));
  // Any decode failure is reported as an invalid signature, and the decoder's own error is
  // dropped.
  if (!ms.ok()) return base::fail(crypto::invalid_signature_error());
  // Decoding alone does not enforce the limits below.
  VORN_CHECK(ms->init_and_validate());
  return std::move(ms).value();
}

Status<> MultiSig::init_and_validate() const {
  auto invalid = [] { return base::fail(crypto::invalid_value_error()); };
  const auto& keys = multisig_pk.pk_map;
  // At least one signature, and no more signatures than keys.
  if (sigs.empty() || sigs.size() > keys.size()) return invalid();
  // Only the low 10 bits may be set, which fits the cap of 10 keys checked next.
  if (bitmap >= 1024) return invalid();
  if (multisig_pk.threshold == 0 || keys.empty() || keys.size() > 10) return invalid();
  // With at most 10 weights of at most 255, the sum is at most 2550, so it cannot overflow, and a
  // threshold above 2550 always fails. For example, weights 1 and 2 pass a threshold of 3 and fail
  // a threshold of 4.
  unsigned sum = 0;
  for (const auto& [pk, weight] : keys) {
    if (weight == 0) return invalid();
    sum += weight;
  }
  if (sum < multisig_pk.threshold) return invalid();
  // Pairwise duplicate-key check; for 10 keys this is 45 comparisons.
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = i + 1; j < keys.size(); ++j)
      if (keys[i].first == keys[j].first) return invalid();
  return base::ok_unit;
}

const std::vector<uint8_t>& MultiSig::flagged_bytes() const {
  std::lock_guard lock(cache_mu_);
  // The first call serialises the flag and the fields. Later calls return the same cached vector
  // without re-encoding it.
  if (!cache_) {
    bcs::BufferSink sink;
    const uint8_t flag = 0x02;
    sink.write({&flag, 1});
    write_to(sink, *this);
    cache_ = std::make_shared<const std::vector<uint8_t>>(std::move(sink).take());
  }
  return *cache_;
}

// ---- generic signature -----------------------------------------------------

Result<GenericSignature> GenericSignature::from_bytes(std::span<const uint8_t> bytes) {
  // Empty input reports a too-short error with length 0.
  if (bytes.empty()) return base::fail(crypto::input_too_short_error(0));
  switch (bytes[0]) {
    case 0x00: {
      // For flag 0x00 the whole input, flag included, must be exactly 97 bytes. The flag is copied
      // too, so bytes[0] stays 0x00.
      if (bytes.size() != Signature::kLength) return base::fail(crypto::invalid_signature_error());
      Signature s;
      std::copy(bytes.begin(), bytes.end(), s.bytes.begin());
      return GenericSignature{s};
    }
    case 0x02: {
      // The full span is passed on, flag included, because MultiSig::from_bytes checks the flag
      // itself.
      auto ms = MultiSig::from_bytes(bytes);
      if (!ms.ok()) return base::fail(crypto::invalid_value_error());
      return GenericSignature{std::move(ms).value()};
    }
    // Every other flag fails here, including 0x01 for Bls12381.
    default: return base::fail(crypto::invalid_value_error());
  }
}

std::span<const uint8_t> GenericSignature::as_ref() const {
  if (const auto* s = std::get_if<Signature>(&value)) return s->bytes;
  // Any value that is not a Signature is taken to be a MultiSig; std::get throws
  // std::bad_variant_access if the variant is valueless.
  return std::get<MultiSig>(value).flagged_bytes();
}

Result<GenericSignature> Codec<GenericSignature>::read(Reader& r) {
  // The write side emits as_ref through w.bytes, so reading one byte string and parsing it by its
  // flag reverses the write.
  VORN_TRY(auto bytes, r.bytes());
  return GenericSignature::from_bytes(bytes);
}

Value Codec<GenericSignature>::readable(const GenericSignature& v) {
  auto b = v.as_ref();
  // The readable form is a copy of the flagged bytes, the flag included.
  return Value(Bytes{std::vector<uint8_t>(b.begin(), b.end())});
}

void Codec<GenericSignature>::debug(std::string& out, const GenericSignature& v) {
  auto b = v.as_ref();
  // The label follows the held alternative, while the base64 text covers the flagged bytes,
  // leading flag included.
  out += std::holds_alternative<Signature>(v.value) ? "Ed25519VornSignature(" : "MultiSig(";
  out += encoding::encode_base64(b);
  out += ')';
}

}  // namespace vorn::types
