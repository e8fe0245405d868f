/*
 * Tests key derivation against published vectors and a reference implementation. It covers
 * SLIP-0010 ed25519 private and public keys, BIP-39 phrases, seeds and checksum failures read from
 * a JSON data file, Ed25519 path validation, and new-key generation. Mnemonic::parse and to_seed
 * feed derive_key_pair_from_path, so a generated key must be reproducible from its own phrase. The
 * last test writes generated phrases and seeds to a Python script and requires it to exit with
 * status 0.
 */
#include "keys/key_derive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "encoding/hex.h"
#include "keys/mnemonic.h"

namespace vorn::keys {
namespace {

using types::SignatureScheme;

// Opens and parses the whole data file on each call, then returns the member named key. The
// directory comes from the VORN_TEST_DATA_DIR macro.
nlohmann::json vectors(const char* key) {
  std::ifstream in(std::string(VORN_TEST_DATA_DIR) + "/standard.json");
  return nlohmann::json::parse(in)[key];
}

// Dereferences the result unchecked, so every hex string in the test data must decode.
std::vector<uint8_t> unhex(const std::string& h) { return *encoding::decode_hex(h); }

// SLIP-0010 ed25519 test vectors 1 and 2 (tests/data/standard.json).
TEST(Slip10, PublishedVectors) {
  auto sets = vectors("slip10_ed25519");
  ASSERT_GE(sets.size(), 2u);
  for (const auto& set : sets) {
    auto seed = unhex(set["seed"]);
    for (const auto& step : set["chain"]) {
      // Each chain step is an array of path text, expected private key hex and expected public key
      // hex.
      auto path = DerivationPath::parse(step[0].get<std::string>());
      ASSERT_TRUE(path.ok()) << step[0];
      auto key = slip10_ed25519(seed, path->indices);
      EXPECT_EQ(encoding::encode_hex(key.span()), step[1].get<std::string>()) << step[0];
      auto kp = types::VornKeyPair::from_private_key(key.span());
      // The vector's public key carries a leading 00 byte that public_key() does not return, so it
      // is prepended before comparing.
      EXPECT_EQ("00" + encoding::encode_hex(kp->public_key()), step[2].get<std::string>()) << step[0];
    }
  }
}

// BIP-39 reference vectors (passphrase "TREZOR").
TEST(Bip39, ReferenceVectors) {
  auto cases = vectors("bip39_english_passphrase_TREZOR");
  ASSERT_GE(cases.size(), 5u);
  for (const auto& c : cases) {
    auto m = Mnemonic::from_entropy(unhex(c["entropy"]));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->phrase(), c["mnemonic"].get<std::string>());
    auto parsed = Mnemonic::parse(c["mnemonic"].get<std::string>());
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(encoding::encode_hex(parsed->to_seed("TREZOR").span()), c["seed"].get<std::string>());
  }
  // Every bad-checksum phrase must fail with exactly InvalidChecksum.
  for (const auto& bad : vectors("bip39_bad_checksum"))
    EXPECT_EQ(Mnemonic::parse(bad.get<std::string>()).error().message(), "InvalidChecksum");
}

TEST(Bip39, ParseErrors) {
  std::string eleven, thirteen;
  for (int i = 0; i < 11; ++i) eleven += "abandon ";
  thirteen = eleven + "abandon about";
  struct Case {
    std::string phrase;
    std::string kind;
  } cases[] = {
      {eleven, "InvalidWordLength(11)"},    {thirteen, "InvalidWordLength(13)"}, {"", "InvalidWordLength(0)"},
      {eleven + "abandonx", "InvalidWord"}, {eleven + "Abandon", "InvalidWord"}, {eleven + "zoo", "InvalidChecksum"},
  };
  // The word count is checked first and reported in the message, including 0 for an empty phrase.
  // Word lookup is case-sensitive, so "Abandon" fails as InvalidWord. "zoo" is a listed word, so
  // that phrase fails only its checksum.
  for (const auto& c : cases) EXPECT_EQ(Mnemonic::parse(c.phrase).error().message(), c.kind) << c.phrase;
  // Extra white space between words is accepted.
  EXPECT_TRUE(Mnemonic::parse("  " + eleven + "\tabout \n").ok());
}

// Phrases and passphrases are taken in NFKD form. Expected seeds from python3-mnemonic:
// Mnemonic.to_seed("abandon ... about", "caf\u00e9") (and the same with "cafe\u0301").
TEST(Bip39, NormalisesPhraseAndPassphrase) {
  std::string ascii, fullwidth;
  for (int i = 0; i < 12; ++i) {
    std::string word = i < 11 ? "abandon" : "about";
    ascii += (i ? " " : "") + word;
    if (i) fullwidth += "\u3000";  // ideographic space: white space after NFKD
    for (char c : word) {           // FULLWIDTH LATIN SMALL LETTER: U+FF41 + (c - 'a')
      unsigned cp = 0xff41 + static_cast<unsigned>(c - 'a');
      // Hand-built three-byte UTF-8: 0xE0 with the top 4 bits, then two continuation bytes of 6
      // bits each. For example, 'a' is U+FF41, which gives the bytes EF BD 81.
      fullwidth += static_cast<char>(0xe0 | (cp >> 12));
      fullwidth += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      fullwidth += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  auto parsed = Mnemonic::parse(fullwidth);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  // After NFKD, fullwidth letters become ASCII and the ideographic space separates words, so
  // phrase() returns single-spaced ASCII.
  EXPECT_EQ(parsed->phrase(), ascii);
  const std::string want =
      "af8bbd2566df7b69d926f2b09dfdbd75db6c994a3399b2cc65f928d63e3fd4e61218ee0d15f8c810be4d45e66d47b43c15a5cc753976b1666912377ff7ae9818";
  // Precomposed é and e plus a combining acute normalise to the same bytes, so both passphrases
  // must give the same seed.
  EXPECT_EQ(encoding::encode_hex(parsed->to_seed("caf\xc3\xa9").span()), want);
  EXPECT_EQ(encoding::encode_hex(parsed->to_seed("cafe\xcc\x81").span()), want);
}

TEST(KeyDerive, ValidatePath) {
  auto p = [](const char* t) { return std::optional<DerivationPath>(*DerivationPath::parse(t)); };
  // Without a path, Ed25519 defaults to m/44'/784'/0'/0'/0'. The account, change and index levels
  // may vary if hardened. The rejected paths cover an unhardened last level, four levels, coin
  // 60', an unhardened purpose, and six levels.
  EXPECT_EQ(validate_path(SignatureScheme::Ed25519, std::nullopt)->to_string(), "m/44'/784'/0'/0'/0'");
  EXPECT_TRUE(validate_path(SignatureScheme::Ed25519, p("m/44'/784'/0'/0'/0'")).ok());
  EXPECT_TRUE(validate_path(SignatureScheme::Ed25519, p("m/44'/784'/7'/1'/9'")).ok());
  for (const char* bad : {"m/44'/784'/0'/0'/1", "m/44'/784'/0'/0'", "m/44'/60'/0'/0'/0'", "m/44/784'/0'/0'/0'",
                          "m/44'/784'/0'/0'/0'/0'"}) {
    auto r = validate_path(SignatureScheme::Ed25519, p(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().debug(), "SignatureKeyGenError(\"Invalid path\")") << bad;
  }
  // BLS12381 fails whatever the path, with an UnsupportedFeatureError whose text is compared
  // directly.
  auto bls = validate_path(SignatureScheme::Bls12381, std::nullopt);
  EXPECT_EQ(std::get<types::ledger_error::UnsupportedFeatureError>(bls.error().value).error,
            "key derivation not supported BLS12381");
  EXPECT_EQ(bls.error().debug(), "UnsupportedFeatureError { error: \"key derivation not supported BLS12381\" }");
}

TEST(KeyDerive, GenerateNewKey) {
  // "word24" asks for 24 words, and no length means 12. The texts "word13", "Word12", "word12 "
  // and "12" each fail with "Invalid word length".
  auto k = generate_new_key(SignatureScheme::Ed25519, std::nullopt, std::string("word24"));
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(Mnemonic::parse(k->phrase.text())->word_count(), 24u);
  auto seed = Mnemonic::parse(k->phrase.text())->to_seed();
  // Re-deriving from the phrase's seed, using to_seed's default argument and the default path,
  // must give the same address and key bytes.
  auto again = derive_key_pair_from_path(seed.span(), std::nullopt, SignatureScheme::Ed25519);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->first, k->address);
  auto a = again->second.to_bytes_no_flag();
  auto b = k->key_pair.to_bytes_no_flag();
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
  EXPECT_EQ(Mnemonic::parse(generate_new_key(SignatureScheme::Ed25519, std::nullopt, std::nullopt)->phrase.text())
                ->word_count(),
            12u);
  for (const char* bad : {"word13", "Word12", "word12 ", "12"})
    EXPECT_EQ(generate_new_key(SignatureScheme::Ed25519, std::nullopt, std::string(bad)).error().message(),
              "Invalid word length");
  EXPECT_EQ(generate_new_key(SignatureScheme::Bls12381, std::nullopt, std::nullopt).error().message(),
            "UnsupportedFeatureError { error: \"key derivation not supported BLS12381\" }");
}

// Phrases generated here are valid for python3-mnemonic, the BIP-39 reference
// implementation, and give the same seed.
TEST(Bip39, AgreesWithReferenceImplementation) {
  std::string script = std::string(VORN_SOURCE_DIR) + "/tests/cpp/keys/bip39_oracle.py";
  std::string cmd = "/usr/bin/python3 " + script;
  // The pipe is opened for writing. The test sends "phrase|seed-hex" lines, and pclose returns the
  // script's exit status, which must be 0.
  FILE* p = popen(cmd.c_str(), "w");
  ASSERT_NE(p, nullptr);
  std::string input;
  // One phrase for each BIP-39 length from 12 to 24 words, with seeds under the passphrase "pass".
  for (size_t words : {12, 15, 18, 21, 24}) {
    auto m = Mnemonic::generate(words);
    ASSERT_TRUE(m.ok());
    input += m->phrase() + "|" + encoding::encode_hex(m->to_seed("pass").span()) + "\n";
  }
  fputs(input.c_str(), p);
  EXPECT_EQ(pclose(p), 0) << "python3-mnemonic disagreed";
}

}  // namespace
}  // namespace vorn::keys
