// Small records built by the rendering tests: BLS validator keys made with blst,
// committees, and independent Base64 and hex texts to compare renderings with.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/bls_keys.h"
#include "test_bytes.h"
#include "types/committee.h"
#include "types/multiaddr.h"

namespace vorn::types::testing {

// Standard Base64 with padding, by OpenSSL (not the project's encoder).
inline std::string b64(std::span<const uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::string hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

template <size_t N>
std::array<uint8_t, N> filled(uint8_t byte) {
  std::array<uint8_t, N> a;
  a.fill(byte);
  return a;
}

// A compressed BLS12-381 G2 public key (96 bytes) made by blst from a seed byte.
inline AuthorityPublicKeyBytes bls_name(uint8_t seed) {
  AuthorityPublicKeyBytes name;
  name.bytes = vorn::testing::bls_public_key(seed);
  return name;
}

inline BlsPublicKey bls_key(uint8_t seed) { return *BlsPublicKey::from_bytes(bls_name(seed).bytes); }

// A compressed BLS12-381 G1 signature (48 bytes) made by blst, as a proof of possession.
inline BlsSignature bls_signature(uint8_t seed) {
  return *BlsSignature::from_bytes(vorn::testing::bls_signature(seed, vorn::testing::kBlsProofOfPossessionTag));
}

inline Authority authority(uint8_t seed, uint64_t stake) {
  Authority a;
  a.stake = stake;
  a.address = *Multiaddr::from_str("/ip4/127.0.0." + std::to_string(seed) + "/tcp/8080");
  a.hostname = "validator-" + std::to_string(seed);
  a.protocol_key.bytes = filled<32>(seed);
  a.network_key.bytes = filled<32>(static_cast<uint8_t>(seed + 1));
  a.authority_key = bls_key(seed);
  return a;
}

// Members with the given seeds and powers.
inline Result<Committee> committee(uint64_t epoch, const std::vector<std::pair<uint8_t, uint64_t>>& members) {
  std::map<AuthorityPublicKeyBytes, uint64_t> rights;
  std::map<AuthorityPublicKeyBytes, Authority> authorities;
  for (auto [seed, power] : members) {
    rights[bls_name(seed)] = power;
    authorities.emplace(bls_name(seed), authority(seed, power));
  }
  return Committee::create(epoch, rights, std::move(authorities));
}

// Every variant of a table-generated enumeration that can be built with empty payloads
// renders in the form its shape asks for: a unit variant as its name, the others as a
// one-key mapping from the name; debug text "Name", "Name(…)" or "Name { … }".
template <class Enum>
void check_every_variant() {
  using Variant = decltype(Enum::value);
  auto one = [](auto alternative) {
    using A = decltype(alternative);
    Enum e{alternative};
    Value v = readable(e);
    std::string d = debug_string(e);
    EXPECT_EQ(d.substr(0, A::kName.size()), A::kName);
    if constexpr (A::kShape == Shape::Unit) {
      EXPECT_EQ(v.as<std::string>(), A::kName);
      EXPECT_EQ(d, A::kName);
    } else {
      const auto& m = v.as<Map>();
      ASSERT_EQ(m.entries.size(), 1u);
      EXPECT_EQ(std::get<std::string>(m.entries[0].first), A::kName);
      EXPECT_EQ(d[A::kName.size()], A::kShape == Shape::Struct ? ' ' : '(');
      EXPECT_EQ(d.back(), A::kShape == Shape::Struct ? '}' : ')');
      if constexpr (A::kShape == Shape::Struct) {
        EXPECT_TRUE(m.entries[0].second.is<Map>());
      }
    }
  };
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto each = [&](auto tag) {
      using A = std::variant_alternative_t<decltype(tag)::value, Variant>;
      if constexpr (std::is_default_constructible_v<A>) one(A{});
    };
    (each(std::integral_constant<size_t, I>{}), ...);
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace vorn::types::testing
