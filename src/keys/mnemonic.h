// BIP-39 English mnemonics: generation from entropy, parsing with checksum, seeds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/secret.h"

namespace vorn::keys {

// A parse failure, named as the BIP-39 parser names its kinds:
// "InvalidWord", "InvalidWordLength(13)", "InvalidChecksum", ...
class MnemonicError {
 public:
  explicit MnemonicError(std::string kind) : kind_(std::move(kind)) {}

  // The kind's name, which is the whole display text.
  const std::string& message() const { return kind_; }

 private:
  std::string kind_;
};

// A mnemonic phrase; the text is wiped when released.
class Mnemonic {
 public:
  // 128, 160, 192, 224 or 256 bits of entropy.
  static base::Result<Mnemonic, MnemonicError> from_entropy(std::span<const uint8_t> entropy);
  // Fresh entropy from the operating system for 12, 15, 18, 21 or 24 words.
  static base::Result<Mnemonic, MnemonicError> generate(size_t word_count);
  // Words split on white space after NFKD normalisation; each must be in the list,
  // the count allowed and the checksum valid.
  static base::Result<Mnemonic, MnemonicError> parse(std::string_view phrase);

  Mnemonic(const Mnemonic&) = delete;
  Mnemonic& operator=(const Mnemonic&) = delete;
  Mnemonic(Mnemonic&& other) noexcept;
  Mnemonic& operator=(Mnemonic&& other) noexcept;
  ~Mnemonic();

  // The words joined by single spaces.
  const std::string& phrase() const { return phrase_; }
  size_t word_count() const;
  // PBKDF2-HMAC-SHA512 over the phrase with salt "mnemonic" + passphrase, 2048 rounds.
  crypto::SecretArray<64> to_seed(std::string_view passphrase = "") const;

 private:
  explicit Mnemonic(std::string phrase) : phrase_(std::move(phrase)) {}
  std::string phrase_;
};

// NFKD normal form of UTF-8 text (ICU); ASCII text is returned unchanged.
std::string nfkd(std::string_view text);

}  // namespace vorn::keys
