// Readable and debug texts of the committee, checkpoint and validator records, pinned
// against constants computed outside this project (Python's base64 module, a plain
// Base58 of the big-endian integer), not against the project's own encoders.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "records_fixture.h"
#include "types/checkpoint.h"
#include "types/committee.h"
#include "types/system_state.h"

namespace vorn::types {
namespace {

using namespace testing;

// Converts hex text to the fixed-size arrays that typed keys and digests hold. A length other than
// N is reported as a test failure, and copy_n with the minimum then zero-fills a short input or
// truncates a long one instead of writing past the array.
template <size_t N>
std::array<uint8_t, N> arr(const std::string& hex_text) {
  auto v = unhex(hex_text);
  EXPECT_EQ(v.size(), N);
  std::array<uint8_t, N> a{};
  std::copy_n(v.begin(), std::min(N, v.size()), a.begin());
  return a;
}

// The compressed generators of G2 (96 bytes, a public key) and G1 (48 bytes, a signature).
const std::string kG2Hex =
    "93e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e"
    "024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8";
// 96 bytes split evenly into 32 groups of three, so the Base64 text is 128 characters with no
// padding.
const std::string kG2B64 =
    "k+ArYFJxn2B9rNOgiCdPZVlr0NCZILYatdphu9x/UEkzTPESE5RdV+WsfQVdBCt+AkqisvCPCpEmCAUnLcUQUcbketT6QDsCtFELZHrj0XcLrAMmqAW779SAVsjBIb24";
const std::string kG1Hex =
    "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb";
// 48 bytes make 16 groups of three, so the text is 64 characters, again with no padding.
const std::string kG1B64 = "l/HTpzGX15QmlWOMT6msD8NojE+XdLkFoU46PxcbrFhsVeg/+Xoa7/s68ArbIsa7";
// Bytes 0xe0..0xff, and ten times fb ef be followed by ff fe: "+", "/" and one "=".
const std::string kKeyAHex = "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
// 32 bytes are ten groups of three with two bytes left over, which is why both 32-byte keys run to
// 44 characters and end in a single "=".
const std::string kKeyAB64 = "4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/v8=";
const std::string kKeyBHex = "fbefbefbefbefbefbefbefbefbefbefbefbefbefbefbefbefbefbefbefbefffe";
const std::string kKeyBB64 = "++++++++++++++++++++++++++++++++++++++++//4=";
// Base58 of 32 bytes 0x11, of 0x00 then 31 bytes 0xff, of 32 bytes 0xff, of bytes 0..31.
const std::string k58x11 = "29d2S7vB453rNYFdR5Ycwt7y9haRT5fwVwL9zTmBhfV2";
// A leading zero byte becomes a leading "1" in Base58, so this case fails if an encoder drops
// leading zeros; the text for bytes 0..31 starts with "1" for the same reason.
const std::string k58LeadZero = "14uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziofL";
const std::string k58xff = "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG";
const std::string k58Count = "1thX6LZfHDZZKUs92febYZhYRcXddmzfzF2NvTkPNE";
// The largest uint64 checks that integers render in full and unsigned, as 18446744073709551615.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The G2 generator bytes serve as the only member's name, used as the key in both the voting
// rights and the authorities map.
AuthorityPublicKeyBytes g2_name() { return AuthorityPublicKeyBytes{arr<96>(kG2Hex)}; }

// Every field is pinned to a known constant except the hostname, so the test cases differ only in
// how that one text renders.
Authority pinned_authority(std::string hostname) {
  Authority a;
  a.stake = kMax;
  a.address = *Multiaddr::from_str("/dns/validator.example/tcp/8080");
  a.hostname = std::move(hostname);
  a.protocol_key.bytes = arr<32>(kKeyAHex);
  a.network_key.bytes = arr<32>(kKeyBHex);
  a.authority_key = *BlsPublicKey::from_bytes(unhex(kG2Hex));
  return a;
}

// The readable form keeps the hostname verbatim, while the debug form quotes it and writes each
// double quote, backslash, newline and tab as a backslash escape; the empty hostname still becomes
// a pair of quotes.
TEST(RecordForms, AuthorityReadableAndDebugTexts) {
  struct Case {
    std::string hostname;
    std::string debug_hostname;
  } cases[] = {
      {"validator-1", "\"validator-1\""},
      {"", "\"\""},
      {"a \"b\" \\c\n\t", "\"a \\\"b\\\" \\\\c\\n\\t\""},
  };
  for (const auto& c : cases) {
    auto a = pinned_authority(c.hostname);
    auto v = readable(a);
    const auto& e = v.as<Map>().entries;
    // ASSERT rather than EXPECT, because the checks below index six entries and must not run on a
    // shorter map.
    ASSERT_EQ(e.size(), 6u);
    const char* keys[] = {"stake", "address", "hostname", "protocol_key", "network_key", "authority_key"};
    // The map keeps the record's field order, so keys are compared by position rather than looked
    // up.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(std::get<std::string>(e[i].first), keys[i]);
    EXPECT_EQ(e[0].second.as<uint64_t>(), kMax);
    EXPECT_EQ(e[1].second.as<std::string>(), "/dns/validator.example/tcp/8080");
    EXPECT_EQ(e[2].second.as<std::string>(), c.hostname);  // the text itself, unescaped
    EXPECT_EQ(e[3].second.as<std::string>(), kKeyAB64);
    EXPECT_EQ(e[4].second.as<std::string>(), kKeyBB64);
    EXPECT_EQ(e[5].second.as<std::string>(), kG2B64);
    // In the debug form the protocol and network keys are wrapped in their type names, while the
    // stake and the authority key appear bare.
    EXPECT_EQ(debug_string(a),
              "Authority { stake: 18446744073709551615, address: "
              "Multiaddr(/dns/validator.example/tcp/8080), hostname: " +
                  c.debug_hostname + ", protocol_key: ProtocolPublicKey(" + kKeyAB64 +
                  "), network_key: NetworkPublicKey(" + kKeyBB64 + "), authority_key: " + kG2B64 + " }");
  }
}

// A one-member committee at the largest epoch with voting power 10000, checked in both forms.
TEST(RecordForms, CommitteeOfTheG2GeneratorTexts) {
  std::map<AuthorityPublicKeyBytes, Authority> authorities{{g2_name(), pinned_authority("v")}};
  auto c = Committee::create(kMax, {{g2_name(), 10000}}, authorities);
  // The error message of a failed create is printed, and ASSERT stops the test before *c is used.
  ASSERT_TRUE(c.ok()) << c.error().message();
  std::string authority_text =
      "{'stake': 18446744073709551615, 'address': '/dns/validator.example/tcp/8080', 'hostname': 'v', "
      "'protocol_key': '" +
      kKeyAB64 + "', 'network_key': '" + kKeyBB64 + "', 'authority_key': '" + kG2B64 + "'}";
  // In readable form, voting rights are a list of (name, power) pairs, expanded keys map the name
  // to the same Base64 key, the sole member has index 0, and authorities are keyed by the Base64
  // name.
  EXPECT_EQ(to_string(readable(*c)),
            dq("{'epoch': 18446744073709551615, 'voting_rights': [('" + kG2B64 + "', 10000)], 'expanded_keys': {'" +
               kG2B64 + "': '" + kG2B64 + "'}, 'index_map': {'" + kG2B64 + "': 0}, 'authorities': {'" + kG2B64 +
               "': " + authority_text + "}}"));
  // The debug form writes a name as "k#" plus lowercase hex, while the expanded key it maps to
  // still prints as Base64; the authority's own debug text is reused rather than spelled out
  // again.
  std::string name = "k#" + kG2Hex;
  EXPECT_EQ(debug_string(*c), "Committee { epoch: 18446744073709551615, voting_rights: [(" + name +
                                  ", 10000)], expanded_keys: {" + name + ": " + kG2B64 + "}, index_map: {" + name +
                                  ": 0}, authorities: {" + name + ": " + debug_string(authorities.begin()->second) +
                                  "} }");
}

// The first case pushes every integer to its maximum, with a leading-zero digest, a present
// previous digest and empty lists. The second uses small values, an absent previous digest, zero
// fees, one commitment and a full end-of-epoch record.
TEST(RecordForms, CheckpointSummaryTexts) {
  // Built without authorities, so the nested committee text ends in an empty authorities mapping.
  auto committee = *Committee::create(2, {{g2_name(), 10000}}, {});
  struct Case {
    CheckpointSummary summary;
    std::string expected;  // single quotes stand for double quotes
  } cases[] = {
      {CheckpointSummary{kMax,
                         kMax,
                         kMax,
                         CheckpointContentsDigest{arr<32>("00" + std::string(62, 'f'))},
                         CheckpointDigest{filled<32>(0x11)},
                         TransactionFee{kMax, 0, 1, kMax},
                         kMax,
                         {},
                         std::nullopt,
                         {}},
       "{'epoch': 18446744073709551615, 'sequence_number': 18446744073709551615, "
       "'network_total_transactions': 18446744073709551615, 'content_digest': '" +
           k58LeadZero + "', 'previous_digest': '" + k58x11 +
           "', 'epoch_rolling_transaction_fees': {'base_fee': 18446744073709551615, 'operation_fee': 0, "
           "'value_fee': 1, 'total_fee': 18446744073709551615}, 'timestamp_ms': 18446744073709551615, "
           "'checkpoint_commitments': [], 'end_of_epoch_data': None, 'version_specific_data': []}"},
      {CheckpointSummary{
           1,
           2,
           3,
           CheckpointContentsDigest{filled<32>(0xff)},
           std::nullopt,
           TransactionFee{},
           4,
           {{checkpoint_commitment::CheckpointArtifactsDigest{CheckpointArtifactsDigest{filled<32>(0x11)}}}},
           EndOfEpochData{
               committee,
               7,
               {{checkpoint_commitment::ECMHLiveObjectSetDigest{
                    {Digest{arr<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")}}}},
                {checkpoint_commitment::CheckpointArtifactsDigest{CheckpointArtifactsDigest{filled<32>(0xff)}}}}},
           {0, 255, 128}},
       "{'epoch': 1, 'sequence_number': 2, 'network_total_transactions': 3, 'content_digest': '" + k58xff +
           "', 'previous_digest': None, 'epoch_rolling_transaction_fees': {'base_fee': 0, 'operation_fee': 0, "
           "'value_fee': 0, 'total_fee': 0}, 'timestamp_ms': 4, 'checkpoint_commitments': "
           "[{'CheckpointArtifactsDigest': '" +
           k58x11 + "'}], 'end_of_epoch_data': {'nextEpochValidatorCommittee': {'epoch': 2, 'voting_rights': [('" +
           kG2B64 + "', 10000)], 'expanded_keys': {'" + kG2B64 + "': '" + kG2B64 + "'}, 'index_map': {'" + kG2B64 +
           "': 0}, 'authorities': {}}, 'nextEpochProtocolVersion': 7, 'epochCommitments': "
           "[{'ECMHLiveObjectSetDigest': {'digest': '" +
           k58Count + "'}}, {'CheckpointArtifactsDigest': '" + k58xff +
           "'}]}, 'version_specific_data': [0, 255, 128]}"},
  };
  // Index 9 below is version_specific_data, the tenth key of the summary.
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(readable(c.summary)), dq(c.expected));
    // The bytes stay a list of integers, never a bytes object.
    EXPECT_TRUE(readable(c.summary).as<Map>().entries[9].second.is<List>());
  }
}

// Every next-epoch optional is set here. The next-epoch network and worker keys take the opposite
// current key, so the expected text shows kKeyBB64 and kKeyAB64 swapped, which proves each field
// is read from its own slot.
TEST(RecordForms, ValidatorMetadataWithEveryOptionalPresent) {
  ValidatorMetadata m;
  m.vorn_address = filled<VornAddress>(0xab);
  m.protocol_pubkey = *BlsPublicKey::from_bytes(unhex(kG2Hex));
  m.network_pubkey.bytes = arr<32>(kKeyAHex);
  m.worker_pubkey.bytes = arr<32>(kKeyBHex);
  // proxy_address stays the empty multiaddr, which renders as empty text.
  m.net_address = *Multiaddr::from_str("/ip4/127.0.0.1/tcp/1");
  m.p2p_address = *Multiaddr::from_str("/ip4/127.0.0.1/udp/2");
  m.primary_address = *Multiaddr::from_str("/ip4/127.0.0.1/udp/3");
  m.proof_of_possession = *BlsSignature::from_bytes(unhex(kG1Hex));
  m.next_epoch_protocol_pubkey = m.protocol_pubkey;
  m.next_epoch_network_pubkey = m.worker_pubkey;
  m.next_epoch_net_address = *Multiaddr::from_str("/ip4/127.0.0.2/tcp/1");
  m.next_epoch_p2p_address = *Multiaddr::from_str("/ip4/127.0.0.2/udp/2");
  m.next_epoch_primary_address = *Multiaddr::from_str("/ip4/127.0.0.2/udp/3");
  m.next_epoch_worker_pubkey = m.network_pubkey;
  m.next_epoch_proof_of_possession = m.proof_of_possession;
  // An optional that holds the empty multiaddr renders as empty text, not None.
  m.next_epoch_proxy_address = Multiaddr::empty();
  // Builds the expected address text: 32 bytes of 0xab as 64 lowercase hex digits with no 0x
  // prefix.
  std::string ab(64, ' ');
  for (size_t i = 0; i < 64; i += 2) ab[i] = 'a', ab[i + 1] = 'b';
  EXPECT_EQ(to_string(readable(m)),
            dq("{'vorn_address': '" + ab + "', 'protocol_pubkey': '" + kG2B64 + "', 'network_pubkey': '" + kKeyAB64 +
               "', 'worker_pubkey': '" + kKeyBB64 +
               "', 'net_address': '/ip4/127.0.0.1/tcp/1', 'p2p_address': '/ip4/127.0.0.1/udp/2', "
               "'primary_address': '/ip4/127.0.0.1/udp/3', 'proxy_address': '', 'proof_of_possession': '" +
               kG1B64 + "', 'next_epoch_protocol_pubkey': '" + kG2B64 + "', 'next_epoch_network_pubkey': '" + kKeyBB64 +
               "', 'next_epoch_net_address': '/ip4/127.0.0.2/tcp/1', 'next_epoch_p2p_address': "
               "'/ip4/127.0.0.2/udp/2', 'next_epoch_primary_address': '/ip4/127.0.0.2/udp/3', "
               "'next_epoch_worker_pubkey': '" +
               kKeyAB64 + "', 'next_epoch_proof_of_possession': '" + kG1B64 + "', 'next_epoch_proxy_address': ''}"));
}

}  // namespace
}  // namespace vorn::types
