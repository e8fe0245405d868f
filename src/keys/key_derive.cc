/*
 * Reads and writes BIP-32 path strings, checks a path against the Ed25519 rules, and derives a
 * private key along it with SLIP-10 HMAC-SHA512 chaining. generate_new_key joins these steps: it
 * picks a word count, makes a mnemonic, turns it into a seed with an empty passphrase, then
 * validates the path, derives the key pair and its address. The result also holds the phrase as
 * secret bytes. slip10_ed25519 hardens every index itself, so path rules are enforced only by
 * validate_path before it.
 */
#include "keys/key_derive.h"

#include "crypto/hash.h"
#include "crypto/secret.h"
#include "keys/mnemonic.h"
#include "types/codec.h"

namespace vorn::keys {

// Accepts "m" and then any number of "/N" parts, where N is decimal and may end in ' or h for
// hardened; "m" alone gives an empty path, and "m/44'/0" gives {0x8000002C, 0}.
base::Result<DerivationPath> DerivationPath::parse(std::string_view text) {
  auto bad = [] { return base::fail("Cannot parse path"); };
  // substr also covers empty text: "" differs from "m", so it fails.
  if (text.substr(0, 1) != "m") return bad();
  text.remove_prefix(1);
  DerivationPath p;
  while (!text.empty()) {
    if (text[0] != '/') return bad();
    text.remove_prefix(1);
    size_t i = 0;
    uint64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      n = n * 10 + static_cast<uint64_t>(text[i] - '0');
      // Checked at each digit, so n never overflows; 2147483648 or more fails because its top bit
      // would be taken for the hardened flag.
      if (n >= kHardened) return bad();
      ++i;
    }
    // An empty part, as in "m//1" or a trailing "m/", has no digits.
    if (i == 0) return bad();
    uint32_t index = static_cast<uint32_t>(n);
    // Any other character after the digits stays in place and fails the '/' test on the next pass,
    // e.g. "m/1x".
    if (i < text.size() && (text[i] == '\'' || text[i] == 'h')) {
      index |= kHardened;
      ++i;
    }
    text.remove_prefix(i);
    p.indices.push_back(index);
  }
  return p;
}

// Always writes ', so "m/44h" comes back as "m/44'".
std::string DerivationPath::to_string() const {
  std::string s = "m";
  for (uint32_t i : indices) {
    s += "/" + std::to_string(i & ~kHardened);
    if (i & kHardened) s += "'";
  }
  return s;
}

namespace {

types::VornError key_gen_error(std::string text) {
  return {types::ledger_error::SignatureKeyGenError{std::move(text)}};
}

}  // namespace

// A given path needs exactly five parts, with 44' and 784' first and the rest hardened;
// m/44'/784'/0'/0/0 fails with "Invalid path".
base::Result<DerivationPath, types::VornError> validate_path(types::SignatureScheme scheme,
                                                             const std::optional<DerivationPath>& path) {
  if (scheme != types::SignatureScheme::Ed25519)
    return base::fail(types::VornError{types::ledger_error::UnsupportedFeatureError{
        "key derivation not supported " + std::string(types::scheme_name(scheme))}});
  if (!path) {
    auto p = DerivationPath::parse("m/44'/784'/0'/0'/0'");
    if (!p.ok()) return base::fail(key_gen_error("Cannot parse path"));
    return *p;
  }
  const auto& ix = path->indices;
  bool ok = ix.size() == 5 && ix[0] == (44 | kHardened) && ix[1] == (784 | kHardened);
  // Starts at 2 because the first two parts were matched exactly above.
  for (size_t i = 2; ok && i < 5; ++i) ok = (ix[i] & kHardened) != 0;
  if (!ok) return base::fail(key_gen_error("Invalid path"));
  return *path;
}

// The master node is HMAC-SHA512 keyed with "ed25519 seed" over the seed. Its left 32 bytes are
// the key and its right 32 the chain code. Each step hashes 0x00, the key and the index under the
// chain code.
crypto::SecretArray<32> slip10_ed25519(std::span<const uint8_t> seed, const std::vector<uint32_t>& indices) {
  static constexpr std::string_view kCurve = "ed25519 seed";
  auto node =
      std::move(crypto::hmac_sha512({reinterpret_cast<const uint8_t*>(kCurve.data()), kCurve.size()}, seed)).value();
  crypto::SecretArray<1 + 32 + 4> data;
  for (uint32_t index : indices) {
    index |= kHardened;  // Ed25519 derivation is hardened only
    data[0] = 0;
    std::copy(node.data(), node.data() + 32, data.data() + 1);
    // Big-endian: 0x8000002C becomes 80 00 00 2C.
    for (int i = 0; i < 4; ++i) data[33 + i] = static_cast<uint8_t>(index >> (24 - 8 * i));
    // The new node's halves replace key and chain code for the next index.
    node = std::move(crypto::hmac_sha512({node.data() + 32, 32}, data.span())).value();
  }
  crypto::SecretArray<32> key;
  // Only the key half is returned; the chain code is dropped.
  std::copy(node.data(), node.data() + 32, key.data());
  return key;
}

base::Result<std::pair<types::VornAddress, types::VornKeyPair>, types::VornError> derive_key_pair_from_path(
    std::span<const uint8_t> seed, const std::optional<DerivationPath>& path, types::SignatureScheme scheme) {
  VORN_TRY(DerivationPath p, validate_path(scheme, path));
  auto key = slip10_ed25519(seed, p.indices);
  auto pair = types::VornKeyPair::from_private_key(key.span());
  // Key-pair errors keep their text but become SignatureKeyGenError.
  if (!pair.ok()) return base::fail(key_gen_error(pair.error().message()));
  auto address = pair->address();
  return std::pair{address, std::move(pair).value()};
}

base::Result<NewKey> generate_new_key(types::SignatureScheme scheme, const std::optional<DerivationPath>& path,
                                      const std::optional<std::string>& word_length) {
  size_t words = 12;
  if (word_length) {
    static constexpr std::pair<std::string_view, size_t> kLengths[] = {
        {"word12", 12}, {"word15", 15}, {"word18", 18}, {"word21", 21}, {"word24", 24}};
    // Reset so an unknown name such as "word13" leaves 0 and fails.
    words = 0;
    for (auto [name, n] : kLengths)
      if (*word_length == name) words = n;
    if (!words) return base::fail("Invalid word length");
  }
  auto mnemonic = Mnemonic::generate(words);
  // Same text as an unknown name, since the table only yields counts that generate allows.
  if (!mnemonic.ok()) return base::fail("Invalid word length");
  auto seed = mnemonic->to_seed("");
  auto derived = derive_key_pair_from_path(seed.span(), path, scheme);
  // The ledger error is flattened to its debug text for this plain Result.
  if (!derived.ok()) return base::fail(derived.error().debug());
  // The phrase is copied into secret bytes; the Mnemonic wipes its own copy when it goes out of
  // scope.
  return NewKey{derived->first, std::move(derived->second), scheme, crypto::SecretBytes::from_text(mnemonic->phrase())};
}

}  // namespace vorn::keys
