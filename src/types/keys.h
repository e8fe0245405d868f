// User keys and signatures (Ed25519), multi-signatures, intents, typed hashing,
// and the validator keys and quorum signatures that arrive from the network.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bcs/sink.h"
#include "crypto/ed25519.h"
#include "types/codec.h"
#include "types/identifiers.h"

namespace vorn::types {

enum class SignatureScheme : uint8_t { Ed25519 = 0, Bls12381 = 1, MultiSig = 2 };
std::string_view scheme_name(SignatureScheme s);

using Ed25519PublicKeyBytes = std::array<uint8_t, 32>;
using Ed25519SignatureBytes = std::array<uint8_t, 64>;

// ---- intents ---------------------------------------------------------------

struct Intent {
  uint8_t scope = 0;  // IntentScope 0..8; 0 = transaction data
  uint8_t version = 0;
  uint8_t app_id = 1;

  static Intent transaction_data() { return {0, 0, 1}; }
  bool operator==(const Intent&) const = default;
};

template <class T>
struct IntentMessage {
  Intent intent;
  T value;
};

// A borrowed intent message, for signing without copying the value.
template <class T>
struct IntentMessageRef {
  Intent intent;
  const T& value;
};

// 97 bytes: flag 0x00, Ed25519 signature, signer's public key.
struct Signature {
  static constexpr size_t kLength = 97;
  std::array<uint8_t, kLength> bytes{};

  std::span<const uint8_t, 64> signature_bytes() const { return std::span<const uint8_t, 97>(bytes).subspan<1, 64>(); }
  std::span<const uint8_t, 32> public_key_bytes() const { return std::span<const uint8_t, 97>(bytes).subspan<65, 32>(); }
  bool operator==(const Signature&) const = default;

  // Ed25519 over Blake2b-256 of the intent message's canonical bytes.
  template <class Signer, class T>
  static Signature new_secure(const IntentMessageRef<T>& message, const Signer& signer);
};

// Ed25519 key pair; the private key is wiped when released.
class VornKeyPair {
 public:
  static constexpr std::string_view kBech32Prefix = "vornprivkey";

  // From a 32-byte private key (the Ed25519 seed).
  static Result<VornKeyPair> from_private_key(std::span<const uint8_t> private_key);
  // Flag byte 0x00 followed by the 32 private-key bytes.
  static Result<VornKeyPair> from_bytes(std::span<const uint8_t> bytes);
  static Result<VornKeyPair> decode(std::string_view text);
  Result<std::string> encode() const;

  VornKeyPair(const VornKeyPair& other) : key_(other.key_.copy()) {}
  VornKeyPair& operator=(const VornKeyPair& other) {
    if (this != &other) key_ = other.key_.copy();
    return *this;
  }
  VornKeyPair(VornKeyPair&&) noexcept = default;
  VornKeyPair& operator=(VornKeyPair&&) noexcept = default;

  VornKeyPair copy() const { return *this; }
  // The 32 private-key bytes (wiped with the key pair).
  std::span<const uint8_t, 32> to_bytes_no_flag() const { return key_.seed(); }
  const Ed25519PublicKeyBytes& public_key() const { return key_.public_key(); }
  VornAddress address() const { return VornAddress::from_ed25519_public_key(key_.public_key()); }
  SignatureScheme scheme() const { return SignatureScheme::Ed25519; }

  Signature sign(std::span<const uint8_t> message) const;

 private:
  explicit VornKeyPair(crypto::Ed25519KeyPair key) : key_(std::move(key)) {}
  crypto::Ed25519KeyPair key_;
};

template <>
struct Codec<Intent> {
  static void write(Writer& w, const Intent& v) {
    w.u8(v.scope);
    w.u8(v.version);
    w.u8(v.app_id);
  }
  static Result<Intent> read(Reader& r);
};

template <class T>
struct Codec<IntentMessage<T>> {
  static void write(Writer& w, const IntentMessage<T>& v) {
    types::write(w, v.intent);
    types::write(w, v.value);
  }
  static Result<IntentMessage<T>> read(Reader& r) {
    VORN_TRY(Intent intent, types::read<Intent>(r));
    VORN_TRY(T value, types::read<T>(r));
    return IntentMessage<T>{intent, std::move(value)};
  }
};

// Streams "{type name}::" and the value's canonical bytes into a sink (a hasher).
template <class T>
void signable_write(bcs::Sink& sink, std::string_view type_name, const T& value) {
  std::string tag(type_name);
  tag += "::";
  sink.write({reinterpret_cast<const uint8_t*>(tag.data()), tag.size()});
  write_to(sink, value);
}

// Blake2b-256 of whatever a writer puts into the sink.
Bytes32 blake2b256_of(void (*fill)(bcs::Sink&, const void*), const void* ctx);

template <class T>
Bytes32 hash_bcs(const T& value) {
  return blake2b256_of([](bcs::Sink& s, const void* p) { write_to(s, *static_cast<const T*>(p)); }, &value);
}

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

// ---- validator keys --------------------------------------------------------

// Ed25519 network, worker and protocol keys of validators.
template <class Tag>
struct ValidatorEd25519Key {
  Ed25519PublicKeyBytes bytes{};
  auto operator<=>(const ValidatorEd25519Key&) const = default;
};
struct NetworkPublicKeyTag {
  static constexpr std::string_view kName = "NetworkPublicKey";
};
struct ProtocolPublicKeyTag {
  static constexpr std::string_view kName = "ProtocolPublicKey";
};
using NetworkPublicKey = ValidatorEd25519Key<NetworkPublicKeyTag>;
using ProtocolPublicKey = ValidatorEd25519Key<ProtocolPublicKeyTag>;

std::string base64_text(std::span<const uint8_t> bytes);

template <class Tag>
struct Codec<ValidatorEd25519Key<Tag>> {
  static Value readable(const ValidatorEd25519Key<Tag>& v) { return Value(base64_text(v.bytes)); }
  static void debug(std::string& out, const ValidatorEd25519Key<Tag>& v) {
    out += std::string(Tag::kName) + "(" + base64_text(v.bytes) + ")";
  }
};

// Compressed BLS12-381 (min-sig) public key: the name of a validator.
struct AuthorityPublicKeyBytes {
  std::array<uint8_t, 96> bytes{};
  auto operator<=>(const AuthorityPublicKeyBytes&) const = default;
};

template <>
struct Codec<AuthorityPublicKeyBytes> {
  static Value readable(const AuthorityPublicKeyBytes& v) { return Value(base64_text(v.bytes)); }
  static void debug(std::string& out, const AuthorityPublicKeyBytes& v);
};

// Aggregated BLS12-381 signature with the bitmap of signer indices.
struct AuthorityQuorumSignInfo {
  uint64_t epoch = 0;
  std::array<uint8_t, 48> signature{};
  std::vector<uint32_t> signers;  // ascending signer indices

  // Portable serialisation of the signer bitmap.
  Result<std::vector<uint8_t>> signers_map_bytes() const;
  static Result<AuthorityQuorumSignInfo> with_bitmap(uint64_t epoch, std::array<uint8_t, 48> signature,
                                                     std::span<const uint8_t> portable_bitmap);
  bool operator==(const AuthorityQuorumSignInfo&) const = default;
};

template <>
struct Codec<AuthorityQuorumSignInfo> {
  static Result<Value> readable_checked(const AuthorityQuorumSignInfo& v);
  static Value readable(const AuthorityQuorumSignInfo& v);
};

}  // namespace vorn::types
