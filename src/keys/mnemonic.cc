/*
 * Builds, parses and stretches BIP-39 English mnemonics. from_entropy turns 128 to 256 bits plus a
 * SHA-256 checksum into words, and generate feeds it fresh random entropy. parse normalises the
 * input, splits it, looks up each word and checks the checksum. to_seed runs PBKDF2 over the
 * phrase. Strings that hold phrase or passphrase text are sized in advance and wiped after use, so
 * appends leave no stray copies. Mnemonic wipes its text when it is destroyed or assigned over.
 */
#include "keys/mnemonic.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/secret.h"
#include "keys/bip39_wordlist.h"

namespace vorn::keys {

namespace {

// Space and \t through \r only; NFKD has already mapped compatibility spaces such as U+00A0 to
// U+0020.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Index of a word in the English list, or -1.
int word_index(std::string_view w) {
  // lower_bound needs the table sorted by byte order.
  auto it = std::lower_bound(kBip39English.begin(), kBip39English.end(), w);
  if (it == kBip39English.end() || *it != w) return -1;
  return static_cast<int>(it - kBip39English.begin());
}

// Used only to size the phrase buffer ahead.
constexpr size_t kMaxWordLength = 8;  // "abstract", "accident", ...

// Zeroes the UTF-16 buffer of a string that held secret text.
void zero(icu::UnicodeString& s) {
  // The whole capacity is wiped, not just the length, and releaseBuffer(0) leaves the string
  // empty.
  const int32_t capacity = s.getCapacity();
  char16_t* buffer = s.getBuffer(capacity);
  if (buffer != nullptr) {
    crypto::wipe(buffer, static_cast<size_t>(capacity) * sizeof(char16_t));
    s.releaseBuffer(0);
  }
}

// Allows 12, 15, 18, 21 or 24.
bool allowed_word_count(size_t n) { return n >= 12 && n <= 24 && n % 3 == 0; }

}  // namespace

std::string nfkd(std::string_view text) {
  // NFKD leaves ASCII unchanged, so ICU is skipped.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKDInstance(status);
  // On any ICU failure the text comes back unnormalised.
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString dst = norm->normalize(src, status);
  zero(src);
  if (U_FAILURE(status)) return std::string(text);
  // At most three UTF-8 bytes per UTF-16 unit: reserved once, so appending leaves no copies.
  std::string out;
  out.reserve(static_cast<size_t>(dst.length()) * 3);
  dst.toUTF8String(out);
  zero(dst);
  return out;
}

// 16 bytes give 128 bits, 4 checksum bits and (128 + 4) / 11 = 12 words.
base::Result<Mnemonic, MnemonicError> Mnemonic::from_entropy(std::span<const uint8_t> entropy) {
  size_t bits = entropy.size() * 8;
  if (bits < 128 || bits > 256 || bits % 32 != 0)
    return base::fail(MnemonicError{"InvalidEntropyLength(" + std::to_string(bits) + ")"});
  auto hash = *crypto::sha256(entropy);
  size_t checksum_bits = bits / 32;
  size_t words = (bits + checksum_bits) / 11;
  // Sized for the longest words up front: growing would leave copies of the phrase behind.
  std::string phrase;
  phrase.reserve(words * (kMaxWordLength + 1));
  for (size_t w = 0; w < words; ++w) {
    uint32_t index = 0;
    for (size_t b = 0; b < 11; ++b) {
      size_t bit = w * 11 + b;
      // Bits past the entropy come from the hash; at most 8 checksum bits means only hash[0] is
      // read.
      uint8_t byte = bit < bits ? entropy[bit / 8] : hash[(bit - bits) / 8];
      // Most significant bit first, so 11 bits give an index below 2048.
      index = (index << 1) | ((byte >> (7 - bit % 8)) & 1);
    }
    if (w) phrase += ' ';
    phrase += kBip39English[index];
  }
  return Mnemonic(std::move(phrase));
}

base::Result<Mnemonic, MnemonicError> Mnemonic::generate(size_t word_count) {
  if (!allowed_word_count(word_count))
    return base::fail(MnemonicError{"InvalidWordLength(" + std::to_string(word_count) + ")"});
  // Three words per 4 bytes: 12 words give 16 bytes, 24 give 32.
  crypto::SecretBytes entropy(word_count * 4 / 3);
  crypto::random_bytes(entropy.span());
  return from_entropy(entropy.span());
}

base::Result<Mnemonic, MnemonicError> Mnemonic::parse(std::string_view input) {
  std::string normalized_text = nfkd(input);
  auto normalized = crypto::SecretBytes::from_text(normalized_text);
  // From here on the words are views into the secret copy.
  crypto::wipe(normalized_text);
  std::string_view text = normalized.text();
  std::vector<std::string_view> words;
  // Runs of white space at either end or between words produce no empty words.
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  if (!allowed_word_count(words.size()))
    return base::fail(MnemonicError{"InvalidWordLength(" + std::to_string(words.size()) + ")"});

  // 11 bits per word: entropy bits then checksum bits.
  crypto::SecretArray<33> bitsbuf;
  size_t bit = 0;
  for (auto w : words) {
    // The count check above keeps bit below 24 * 11 = 264, the size of bitsbuf.
    int index = word_index(w);
    if (index < 0) return base::fail(MnemonicError{"InvalidWord"});
    for (int b = 10; b >= 0; --b, ++bit)
      if ((index >> b) & 1) bitsbuf[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
  size_t total = words.size() * 11;
  // 12 words give 132 bits: 4 checksum bits and 16 entropy bytes; 24 words give 8 and 32.
  size_t checksum_bits = total / 33;
  size_t entropy_bytes = (total - checksum_bits) / 8;
  // Only the entropy bytes are hashed, not the checksum bits after them.
  auto hash = *crypto::sha256(std::span<const uint8_t>(bitsbuf.data(), entropy_bytes));
  for (size_t i = 0; i < checksum_bits; ++i) {
    size_t pos = entropy_bytes * 8 + i;
    bool have = (bitsbuf[pos / 8] >> (7 - pos % 8)) & 1;
    bool want = (hash[i / 8] >> (7 - i % 8)) & 1;
    if (have != want) return base::fail(MnemonicError{"InvalidChecksum"});
  }
  std::string phrase;
  // Each gap had at least one white-space byte, and the result is the normalised words.
  phrase.reserve(text.size());  // the joined words never exceed the text
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) phrase += ' ';
    phrase += words[i];
  }
  return Mnemonic(std::move(phrase));
}

// The source is left empty, so its word_count is 0.
Mnemonic::Mnemonic(Mnemonic&& other) noexcept : phrase_(std::move(other.phrase_)) { other.phrase_.clear(); }

Mnemonic& Mnemonic::operator=(Mnemonic&& other) noexcept {
  if (this != &other) {
    // The old phrase is wiped before it is replaced.
    crypto::wipe(phrase_);
    phrase_ = std::move(other.phrase_);
    other.phrase_.clear();
  }
  return *this;
}

Mnemonic::~Mnemonic() { crypto::wipe(phrase_); }

size_t Mnemonic::word_count() const {
  // Counts spaces plus one, which relies on the single-space joins made above.
  return phrase_.empty() ? 0 : static_cast<size_t>(std::count(phrase_.begin(), phrase_.end(), ' ')) + 1;
}

// The passphrase is NFKD-normalised like the phrase; the password is the phrase's bytes.
crypto::SecretArray<64> Mnemonic::to_seed(std::string_view passphrase) const {
  std::string normalized = nfkd(passphrase);
  std::string salt;
  // Reserved so that the appends do not reallocate and leave copies.
  salt.reserve(8 + normalized.size());
  salt += "mnemonic";
  salt += normalized;
  crypto::wipe(normalized);
  auto derived = crypto::pbkdf2_hmac_sha512({reinterpret_cast<const uint8_t*>(phrase_.data()), phrase_.size()},
                                            {reinterpret_cast<const uint8_t*>(salt.data()), salt.size()}, 2048, 64);
  crypto::wipe(salt);
  crypto::SecretArray<64> seed;
  // If derivation fails, nothing is copied and the array is returned as constructed.
  if (derived.ok()) std::copy(derived->data(), derived->data() + 64, seed.data());
  return seed;
}

}  // namespace vorn::keys
