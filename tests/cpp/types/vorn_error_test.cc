/*
 * Checks the two renderings of each VornError variant: readable(), a value tree printed by
 * to_string, and debug(), a Rust-like text. Each case pairs an error with both expected texts and
 * goes through check. The records_fixture helpers build filled ids, digests and keys, and give the
 * hex, Base64 and Base58 texts those values should render as. Further tests cover escaping in text
 * payloads, map payloads, nested errors, a committee payload and the tag order of the variant
 * list.
 */
#include "types/vorn_error.h"

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace vorn::types {
namespace {

using namespace testing;
using namespace ledger_error;

// Base58 texts of 32 equal bytes, computed outside this project.
const std::string k11 = "29d2S7vB453rNYFdR5Ycwt7y9haRT5fwVwL9zTmBhfV2";
// Each text is what the cases below expect for a digest whose 32 bytes all equal the number in its
// name; k22, for instance, goes with filled<TransactionDigest>(0x22).
const std::string k22 = "3JF3sEqM796hk5WFqA6EtmEwJQ9quALszsfJyvXNQKy3";
const std::string k44 = "5bV6jUfhDHCQVA1WfKBUnXUsboJgoKgkzkKcxr3joew5";

// One error with its two expected renderings. The readable form is written with single quotes so
// the cases need fewer escapes.
struct Case {
  VornError error;
  std::string readable;  // single quotes stand for double quotes
  std::string debug;
};

// EXPECT_EQ does not stop the test, so every case is compared even after a mismatch. The debug
// text is streamed into the first failure so that a readable-form mismatch still names its case.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(readable(c.error)), dq(c.readable)) << c.debug;
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(VornError, EveryPayloadShape) {
  auto id = filled<ObjectID>(0x5a);
  // Object ids render as "0x" followed by 64 lowercase hex digits in both forms, so this id is
  // "0x5a5a…5a".
  std::string id_text = "0x" + hex(rep(0x5a, 32));
  auto key = bls_name(1);
  // Keys render as Base64 in the readable form and as "k#" plus hex in the debug form.
  std::string kb64 = b64(key.bytes), khex = "k#" + hex(key.bytes);
  // An object reference renders as a three-part tuple of id, version and digest: ('0x5a…', 5, k44)
  // in readable form and (0x5a…, Version(5), o#k44) in debug form.
  ObjectRef ref{id, Version{5}, filled<ObjectDigest>(0x44)};
  // The cases walk the payload shapes. A variant without data renders as its bare name. One with a
  // single value is a one-key map in readable form and Name(value) in debug. Two unnamed values
  // make a tuple. Named fields make a map of those fields, or Name { field: value } in debug. An
  // absent optional is None in both forms; a present one is the bare value in readable form and
  // Some(…) in debug.
  check({
      {{TimeoutError{}}, "'TimeoutError'", "TimeoutError"},
      {{InvalidPrivateKey{}}, "'InvalidPrivateKey'", "InvalidPrivateKey"},
      {{SignatureKeyGenError{"Invalid path"}},
       "{'SignatureKeyGenError': 'Invalid path'}",
       "SignatureKeyGenError(\"Invalid path\")"},
      {{Storage{"disk full"}}, "{'Storage': 'disk full'}", "Storage(\"disk full\")"},
      {{EpochEnded{7}}, "{'EpochEnded': 7}", "EpochEnded(7)"},
      {{PeerNotFound{filled<PeerId>(0xab)}},
       "{'PeerNotFound': '" + hex(rep(0xab, 32)) + "'}",
       "PeerNotFound(PeerId(" + hex(rep(0xab, 32)) + "))"},
      {{CheckpointContentsNotFound{filled<CheckpointContentsDigest>(0x11)}},
       "{'CheckpointContentsNotFound': '" + k11 + "'}",
       "CheckpointContentsNotFound(CheckpointContentsDigest(" + k11 + "))"},
      {{RpcError{"status", "detail"}}, "{'RpcError': ('status', 'detail')}", "RpcError(\"status\", \"detail\")"},
      {{WrongEpoch{3, 4}},
       "{'WrongEpoch': {'expected_epoch': 3, 'actual_epoch': 4}}",
       "WrongEpoch { expected_epoch: 3, actual_epoch: 4 }"},
      {{UnsupportedFeatureError{"key derivation not supported BLS12381"}},
       "{'UnsupportedFeatureError': {'error': 'key derivation not supported BLS12381'}}",
       "UnsupportedFeatureError { error: \"key derivation not supported BLS12381\" }"},
      {{ValidatorConsensusLagging{10, 8}},
       "{'ValidatorConsensusLagging': {'round': 10, 'last_committed_round': 8}}",
       "ValidatorConsensusLagging { round: 10, last_committed_round: 8 }"},
      {{ObjectNotFound{id, std::nullopt}},
       "{'ObjectNotFound': {'object_id': '" + id_text + "', 'version': None}}",
       "ObjectNotFound { object_id: " + id_text + ", version: None }"},
      {{ObjectNotFound{id, Version{9}}},
       "{'ObjectNotFound': {'object_id': '" + id_text + "', 'version': 9}}",
       "ObjectNotFound { object_id: " + id_text + ", version: Some(Version(9)) }"},
      {{ObjectLockConflict{ref, filled<TransactionDigest>(0x22)}},
       "{'ObjectLockConflict': {'obj_ref': ('" + id_text + "', 5, '" + k44 + "'), 'pending_transaction': '" + k22 +
           "'}}",
       "ObjectLockConflict { obj_ref: (" + id_text + ", Version(5), o#" + k44 +
           "), pending_transaction: TransactionDigest(" + k22 + ") }"},
      {{ObjectVersionUnavailableForConsumption{ref, Version{6}}},
       "{'ObjectVersionUnavailableForConsumption': {'provided_obj_ref': ('" + id_text + "', 5, '" + k44 +
           "'), 'current_version': 6}}",
       "ObjectVersionUnavailableForConsumption { provided_obj_ref: (" + id_text + ", Version(5), o#" + k44 +
           "), current_version: Version(6) }"},
      {{InvalidObjectDigest{id, filled<ObjectDigest>(0x44)}},
       "{'InvalidObjectDigest': {'object_id': '" + id_text + "', 'expected_digest': '" + k44 + "'}}",
       "InvalidObjectDigest { object_id: " + id_text + ", expected_digest: o#" + k44 + " }"},
      {{ObjectLockAlreadyInitialized{{ref, ref}}},
       "{'ObjectLockAlreadyInitialized': {'refs': [('" + id_text + "', 5, '" + k44 + "'), ('" + id_text + "', 5, '" +
           k44 + "')]}}",
       "ObjectLockAlreadyInitialized { refs: [(" + id_text + ", Version(5), o#" + k44 + "), (" + id_text +
           ", Version(5), o#" + k44 + ")] }"},
      {{TransactionsNotFound{{filled<TransactionDigest>(0x11), filled<TransactionDigest>(0x22)}}},
       "{'TransactionsNotFound': {'digests': ['" + k11 + "', '" + k22 + "']}}",
       "TransactionsNotFound { digests: [TransactionDigest(" + k11 + "), TransactionDigest(" + k22 + ")] }"},
      {{SignerSignatureAbsent{"a", {"b", "c"}}},
       "{'SignerSignatureAbsent': {'expected': 'a', 'actual': ['b', 'c']}}",
       "SignerSignatureAbsent { expected: \"a\", actual: [\"b\", \"c\"] }"},
      {{StakeAggregatorRepeatedSigner{key, true}},
       "{'StakeAggregatorRepeatedSigner': {'signer': '" + kb64 + "', 'conflicting_sig': True}}",
       "StakeAggregatorRepeatedSigner { signer: " + khex + ", conflicting_sig: true }"},
      {{FailedToVerifyTxCertWithExecutedEffects{key, "mismatch"}},
       "{'FailedToVerifyTxCertWithExecutedEffects': {'validator_name': '" + kb64 + "', 'error': 'mismatch'}}",
       "FailedToVerifyTxCertWithExecutedEffects { validator_name: " + khex + ", error: \"mismatch\" }"},
      {{MutableParameterExpected{id}},
       "{'MutableParameterExpected': {'object_id': '" + id_text + "'}}",
       "MutableParameterExpected { object_id: " + id_text + " }"},
  });
}

// One case per field type not shown above: booleans both ways, the widest u64 and u32,
// a digest whose first byte is zero (a leading "1"), ids and keys with letter digits
// (lowercase hex), and the remaining named-text and named-integer rows.
TEST(VornError, FieldValueForms) {
  // Expected hex of an id filled with 0xab is 32 times "ab", which checks that letter digits come
  // out lowercase.
  std::string ab64;
  for (int i = 0; i < 32; ++i) ab64 += "ab";
  auto key = bls_name(3);
  std::string kb64 = b64(key.bytes), khex = "k#" + hex(key.bytes);
  // Base58 writes each leading zero byte as the digit "1", so zeroing the first byte checks that
  // rule: lz58 starts with "1".
  TransactionDigest leading_zero = filled<TransactionDigest>(0x33);
  leading_zero.bytes[0] = 0;
  // Base58 of 0x00 followed by 31 bytes 0x33, computed outside this project.
  const std::string lz58 = "1nHL6kDaZu9HLdCJW46BPMFFbuxLnpaiaGBJSToLxjU";
  // The widest u64, 18446744073709551615, must print as all twenty digits in both forms. A double
  // cannot hold it exactly, so this catches any floating-point path. Empty strings and an empty
  // list must also render as '' and [].
  check({
      {{StakeAggregatorRepeatedSigner{key, false}},
       "{'StakeAggregatorRepeatedSigner': {'signer': '" + kb64 + "', 'conflicting_sig': False}}",
       "StakeAggregatorRepeatedSigner { signer: " + khex + ", conflicting_sig: false }"},
      {{EpochEnded{18446744073709551615u}}, "{'EpochEnded': 18446744073709551615}", "EpochEnded(18446744073709551615)"},
      {{MissingCommitteeAtEpoch{0}}, "{'MissingCommitteeAtEpoch': 0}", "MissingCommitteeAtEpoch(0)"},
      {{VerifiedCheckpointNotFound{uint64_t{1} << 40}},
       "{'VerifiedCheckpointNotFound': 1099511627776}",
       "VerifiedCheckpointNotFound(1099511627776)"},
      {{ValidatorConsensusLagging{4294967295u, 0}},
       "{'ValidatorConsensusLagging': {'round': 4294967295, 'last_committed_round': 0}}",
       "ValidatorConsensusLagging { round: 4294967295, last_committed_round: 0 }"},
      {{SignerSignatureNumberMismatch{18446744073709551615u, 1}},
       "{'SignerSignatureNumberMismatch': {'expected': 18446744073709551615, 'actual': 1}}",
       "SignerSignatureNumberMismatch { expected: 18446744073709551615, actual: 1 }"},
      {{TransactionNotFound{leading_zero}},
       "{'TransactionNotFound': {'digest': '" + lz58 + "'}}",
       "TransactionNotFound { digest: TransactionDigest(" + lz58 + ") }"},
      {{TransactionsNotFound{{}}}, "{'TransactionsNotFound': {'digests': []}}", "TransactionsNotFound { digests: [] }"},
      {{MutableObjectUsedMoreThanOnce{filled<ObjectID>(0xab)}},
       "{'MutableObjectUsedMoreThanOnce': {'object_id': '0x" + ab64 + "'}}",
       "MutableObjectUsedMoreThanOnce { object_id: 0x" + ab64 + " }"},
      {{PeerNotFound{filled<PeerId>(0x0f)}},
       "{'PeerNotFound': '" + hex(rep(0x0f, 32)) + "'}",
       "PeerNotFound(PeerId(" + hex(rep(0x0f, 32)) + "))"},
      {{ByzantineAuthoritySuspicion{key, "equivocation"}},
       "{'ByzantineAuthoritySuspicion': {'authority': '" + kb64 + "', 'reason': 'equivocation'}}",
       "ByzantineAuthoritySuspicion { authority: " + khex + ", reason: \"equivocation\" }"},
      {{GrpcMessageDeserializeError{"vorn.rpc.Object", "truncated"}},
       "{'GrpcMessageDeserializeError': {'type_info': 'vorn.rpc.Object', 'error': 'truncated'}}",
       "GrpcMessageDeserializeError { type_info: \"vorn.rpc.Object\", error: \"truncated\" }"},
      {{TotalTransactionSizeTooLargeInBatch{70000, 65536}},
       "{'TotalTransactionSizeTooLargeInBatch': {'size': 70000, 'limit': 65536}}",
       "TotalTransactionSizeTooLargeInBatch { size: 70000, limit: 65536 }"},
      {{ErrorWhileProcessingCertificate{""}},
       "{'ErrorWhileProcessingCertificate': {'err': ''}}",
       "ErrorWhileProcessingCertificate { err: \"\" }"},
      {{RpcError{"", "x"}}, "{'RpcError': ('', 'x')}", "RpcError(\"\", \"x\")"},
  });
  // The 96-byte name is 128 Base64 characters and 192 hex digits after "k#".
  EXPECT_EQ(kb64.size(), 128u);
  // 96 / 3 = 32 groups of four Base64 characters, so no padding is needed; the hex length is 192
  // plus 2 for the prefix, giving 194.
  EXPECT_EQ(khex.size(), 194u);
}

// Text payloads take debug escapes: a quote or backslash gains a backslash, tab, newline and
// carriage return become \t, \n and \r, and NUL becomes \0. The NUL is appended as std::string(1,
// '\0') because a string literal would end at it.
TEST(VornError, TextPayloadsUseDebugEscapes) {
  VornError e{Storage{"quote\" backslash\\ tab\t nl\n cr\r nul" + std::string(1, '\0')}};
  EXPECT_EQ(e.debug(), "Storage(\"quote\\\" backslash\\\\ tab\\t nl\\n cr\\r nul\\0\")");
  // The readable form carries the text unchanged.
  EXPECT_EQ(std::get<Map>(readable(e).v).entries[0].second.as<std::string>(), std::get<Storage>(e.value).value);
}

// effects_map renders as a mapping from digest to a (keys, number) tuple, and the empty map gives
// {} in both forms. In the second case the 0x22 digest is given first, yet the expected text lists
// 0x11 first, so entries come out ordered by digest rather than as written.
TEST(VornError, EffectsMapRendersAsMappingOfTuples) {
  auto key = bls_name(2);
  check({
      {{QuorumFailedToGetEffectsQuorumWhenProcessingTransaction{{}}},
       "{'QuorumFailedToGetEffectsQuorumWhenProcessingTransaction': {'effects_map': {}}}",
       "QuorumFailedToGetEffectsQuorumWhenProcessingTransaction { effects_map: {} }"},
      {{QuorumFailedToGetEffectsQuorumWhenProcessingTransaction{
           {{filled<TransactionEffectsDigest>(0x22), {{key, key}, 6667}},
            {filled<TransactionEffectsDigest>(0x11), {{}, 0}}}}},
       "{'QuorumFailedToGetEffectsQuorumWhenProcessingTransaction': {'effects_map': {'" + k11 + "': ([], 0), '" + k22 +
           "': (['" + b64(key.bytes) + "', '" + b64(key.bytes) + "'], 6667)}}}",
       "QuorumFailedToGetEffectsQuorumWhenProcessingTransaction { effects_map: {TransactionEffectsDigest(" + k11 +
           "): ([], 0), TransactionEffectsDigest(" + k22 + "): ([k#" + hex(key.bytes) + ", k#" + hex(key.bytes) +
           "], 6667)} }"},
  });
}

// An error held inside an error renders by the same rules, recursively. Each (key, error) pair
// becomes a tuple of the key's text and the inner error's rendering, so the unit TimeoutError
// shows as the bare 'TimeoutError' two levels down.
TEST(VornError, NestedAuthorityErrorsRenderRecursively) {
  auto a = bls_name(1), b = bls_name(2);
  VornError inner{TooManyIncorrectAuthorities{{{b, VornError{TimeoutError{}}}}, "inner"}};
  VornError outer{TooManyIncorrectAuthorities{{{a, inner}, {b, VornError{EpochEnded{3}}}}, "outer"}};
  EXPECT_EQ(to_string(readable(outer)), dq("{'TooManyIncorrectAuthorities': {'errors': [('" + b64(a.bytes) +
                                           "', {'TooManyIncorrectAuthorities': {'errors': [('" + b64(b.bytes) +
                                           "', 'TimeoutError')], 'action': 'inner'}}), ('" + b64(b.bytes) +
                                           "', {'EpochEnded': 3})], 'action': 'outer'}}"));
  EXPECT_EQ(outer.debug(), "TooManyIncorrectAuthorities { errors: [(k#" + hex(a.bytes) +
                               ", TooManyIncorrectAuthorities { errors: [(k#" + hex(b.bytes) +
                               ", TimeoutError)], action: \"inner\" }), (k#" + hex(b.bytes) +
                               ", EpochEnded(3))], action: \"outer\" }");
}

// Both forms embed the committee's own debug_string and readable output. This test therefore
// checks only how UnknownSigner wraps the committee and how its two optionals render.
TEST(VornError, UnknownSignerCarriesTheCommittee) {
  auto c = *committee(2, {{1, 6000}, {2, 4000}});
  VornError e{UnknownSigner{std::nullopt, std::nullopt, c}};
  EXPECT_EQ(e.debug(), "UnknownSigner { signer: None, index: None, committee: " + debug_string(c) + " }");
  EXPECT_EQ(to_string(readable(e)),
            dq("{'UnknownSigner': {'signer': None, 'index': None, 'committee': ") + to_string(readable(c)) + "}}");
  // A present signer renders as Some("v1") in debug but plain 'v1' in readable form; the index
  // renders as Some(4) and 4.
  VornError named{UnknownSigner{"v1", 4u, c}};
  EXPECT_EQ(named.debug(),
            "UnknownSigner { signer: Some(\"v1\"), index: Some(4), committee: " + debug_string(c) + " }");
  EXPECT_EQ(to_string(readable(named)),
            dq("{'UnknownSigner': {'signer': 'v1', 'index': 4, 'committee': ") + to_string(readable(c)) + "}}");
}

// tag() is the variant's position in a catalogue of 91, so tags run from 0 to 90. The samples
// include both ends, so any insertion or reordering that shifts positions shows up here.
TEST(VornError, TagsFollowTheCatalogueOrder) {
  EXPECT_EQ(VornError::kCount, 91u);
  struct {
    size_t tag;
    VornError error;
  } cases[] = {{0, {InvalidCommittee{""}}},           {7, {RpcError{"", ""}}},
               {18, {TooManyIncorrectAuthorities{}}}, {32, {ObjectNotFound{}}},
               {54, {CheckpointContentsNotFound{}}},  {66, {UnsupportedFeatureError{}}},
               {74, {ValidatorConsensusLagging{}}},   {90, {VdfComputationFailed{""}}}};
  // name() in the failure message shows which variant had the wrong tag.
  for (const auto& c : cases) EXPECT_EQ(c.error.tag(), c.tag) << c.error.name();
  EXPECT_EQ(VornError{GasPaymentError{"x"}}.name(), "GasPaymentError");
}

TEST(VornError, EveryVariantRendersByItsShape) { check_every_variant<VornError>(); }

}  // namespace
}  // namespace vorn::types
