// User signatures: the signature schemes, simple Ed25519 signatures over intent
// messages, public keys, multi-signatures and the generic signature of either.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bcs/sink.h"
#include "types/bcs_hash.h"
#include "types/codec.h"
#include "types/identifiers.h"
#include "types/intent.h"

namespace vorn::types {

enum class SignatureScheme : uint8_t { Ed25519 = 0, Bls12381 = 1, MultiSig = 2 };
std::string_view scheme_name(SignatureScheme s);

// ---- simple signatures ----------------------------------------------------

// 97 bytes: flag 0x00, Ed25519 signature, signer's public key.
struct Signature {
  static constexpr size_t kLength = 97;
  std::array<uint8_t, kLength> bytes{};

  std::span<const uint8_t, 64> signature_bytes() const { return std::span<const uint8_t, 97>(bytes).subspan<1, 64>(); }
  std::span<const uint8_t, 32> public_key_bytes() const {
    return std::span<const uint8_t, 97>(bytes).subspan<65, 32>();
  }
  bool operator==(const Signature&) const = default;

  // Ed25519 over Blake2b-256 of the intent message's canonical bytes.
  template <class Signer, class T>
  static Signature new_secure(const IntentMessageRef<T>& message, const Signer& signer);
};

template <class Signer, class T>
Signature Signature::new_secure(const IntentMessageRef<T>& message, const Signer& signer) {
  struct Ctx {
    const IntentMessageRef<T>* m;
  } ctx{&message};
  Bytes32 digest = blake2b256_of(
      [](bcs::Sink& s, const void* p) {
        const auto* m = static_cast<const Ctx*>(p)->m;
        Writer w(s);
        types::write(w, m->intent);
        types::write(w, m->value);
      },
      &ctx);
  return signer.sign(digest);
}

// ---- user public keys, signatures and multi-signatures ---------------------

struct PublicKey {  // Ed25519 only: BCS kind 0 then 32 raw bytes
  Ed25519PublicKeyBytes bytes{};
  auto operator<=>(const PublicKey&) const = default;
};

struct CompressedSignature {  // Ed25519 only: BCS kind 0 then 64 raw bytes
  Ed25519SignatureBytes bytes{};
  bool operator==(const CompressedSignature&) const = default;
};

template <>
struct Codec<PublicKey> {
  static void write(Writer& w, const PublicKey& v) {
    w.tag(0);
    w.raw(v.bytes);
  }
  static Result<PublicKey> read(Reader& r);
};

template <>
struct Codec<CompressedSignature> {
  static void write(Writer& w, const CompressedSignature& v) {
    w.tag(0);
    w.raw(v.bytes);
  }
  static Result<CompressedSignature> read(Reader& r);
};

struct MultiSigPublicKey {
  std::vector<std::pair<PublicKey, uint8_t>> pk_map;
  uint16_t threshold = 0;

  static constexpr std::string_view kName = "MultiSigPublicKey";
  static constexpr auto fields() {
    return std::tuple{field("pk_map", &MultiSigPublicKey::pk_map), field("threshold", &MultiSigPublicKey::threshold)};
  }
  bool operator==(const MultiSigPublicKey&) const = default;
};

class MultiSig {
 public:
  std::vector<CompressedSignature> sigs;
  uint16_t bitmap = 0;
  MultiSigPublicKey multisig_pk;

  static constexpr std::string_view kName = "MultiSig";
  static constexpr auto fields() {
    return std::tuple{field("sigs", &MultiSig::sigs), field("bitmap", &MultiSig::bitmap),
                      field("multisig_pk", &MultiSig::multisig_pk)};
  }

  MultiSig() = default;
  MultiSig(const MultiSig& other);
  MultiSig& operator=(const MultiSig& other);
  bool operator==(const MultiSig& o) const {
    return sigs == o.sigs && bitmap == o.bitmap && multisig_pk == o.multisig_pk;
  }

  // 0x02 then the canonical bytes, validated.
  static Result<MultiSig> from_bytes(std::span<const uint8_t> bytes);
  Status<> init_and_validate() const;
  // 0x02 then the canonical bytes; computed once and kept.
  const std::vector<uint8_t>& flagged_bytes() const;

 private:
  mutable std::mutex cache_mu_;
  mutable std::shared_ptr<const std::vector<uint8_t>> cache_;
};

struct GenericSignature {
  std::variant<Signature, MultiSig> value;

  static Result<GenericSignature> from_bytes(std::span<const uint8_t> bytes);
  // The flagged bytes: 97 bytes of a simple signature, or 0x02 and the multi-signature.
  std::span<const uint8_t> as_ref() const;
  bool operator==(const GenericSignature&) const = default;
};

template <>
struct Codec<GenericSignature> {
  static void write(Writer& w, const GenericSignature& v) { w.bytes(v.as_ref()); }
  static Result<GenericSignature> read(Reader& r);
  static Value readable(const GenericSignature& v);
  static void debug(std::string& out, const GenericSignature& v);
};

}  // namespace vorn::types
