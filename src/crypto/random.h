// Randomness from the operating system's secure source (through libsodium).
#pragma once

#include <cstdint>
#include <span>

#include "crypto/secret.h"

namespace vorn::crypto {

void random_bytes(std::span<uint8_t> out);

// One uniformly random 32-bit draw.
uint32_t random_u32();

template <size_t N>
SecretArray<N> random_secret() {
  SecretArray<N> s;
  random_bytes(s.span());
  return s;
}

}  // namespace vorn::crypto
