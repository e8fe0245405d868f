// The ledger's error catalogue: 91 kinds, rendered in readable and debug forms.
// The catalogue is one table below; every variant's name, payload shape and field
// order come from its row, and the codec derives both renderings from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types/authority_keys.h"
#include "types/codec.h"
#include "types/committee.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/variant_table.h"

namespace vorn::types {

// VornError is declared ahead so that AuthorityError, the AuthorityErrors alias and the table's
// structs can name it before its definition further down.
struct VornError;

namespace ledger_error {

// One validator's error inside TooManyIncorrectAuthorities: the pair
// (authority name, its error), defined once VornError is complete. A plain
// std::pair named here would be instantiated with VornError still
// incomplete, which the standard library does not allow.
struct AuthorityError;

using Text = std::string;
using AuthorityErrors = std::vector<AuthorityError>;
// Each effects digest with the validators that reported it and their total stake.
using EffectsMap = std::map<TransactionEffectsDigest, std::pair<std::vector<AuthorityPublicKeyBytes>, uint64_t>>;
using Texts = std::vector<std::string>;
using ObjectRefs = std::vector<ObjectRef>;
using TransactionDigests = std::vector<TransactionDigest>;

// One row per line, as the table is read.
// clang-format off
#define VORN_LEDGER_ERROR_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)                                   \
  ONE(InvalidCommittee, Text)                                                                              \
  ONE(SignatureKeyGenError, Text)                                                                          \
  UNIT(InvalidPrivateKey)                                                                                  \
  ONE(KeyConversionError, Text)                                                                            \
  NAMED1(InvalidSignature, Text, error)                                                                    \
  UNIT(InvalidAddress)                                                                                     \
  NAMED1(IncorrectSigner, Text, error)                                                                     \
  TWO(RpcError, Text, Text)                                                                                \
  UNIT(ValidatorHaltedAtEpochEnd)                                                                          \
  ONE(EpochEnded, uint64_t)                                                                                \
  NAMED1(AdvanceEpochError, Text, error)                                                                   \
  UNIT(TimeoutError)                                                                                       \
  NAMED1(TransactionOrchestratorLocalExecutionError, Text, error)                                          \
  ONE(FailedToSubmitToConsensus, Text)                                                                     \
  NAMED1(GenericAuthorityError, Text, error)                                                               \
  ONE(MissingCommitteeAtEpoch, uint64_t)                                                                   \
  NAMED1(QuorumDriverCommunicationError, Text, error)                                                      \
  NAMED2(FailedToVerifyTxCertWithExecutedEffects, AuthorityPublicKeyBytes, validator_name, Text, error)    \
  NAMED2(TooManyIncorrectAuthorities, AuthorityErrors, errors, Text, action)                               \
  NAMED2(WrongEpoch, uint64_t, expected_epoch, uint64_t, actual_epoch)                                     \
  NAMED2(SignerSignatureNumberMismatch, uint64_t, expected, uint64_t, actual)                              \
  NAMED2(SignerSignatureAbsent, Text, expected, Texts, actual)                                             \
  NAMED3(UnknownSigner, std::optional<Text>, signer, std::optional<uint32_t>, index, Committee, committee)  \
  UNIT(InvalidAuthenticator)                                                                               \
  UNIT(CertificateRequiresQuorum)                                                                          \
  NAMED2(StakeAggregatorRepeatedSigner, AuthorityPublicKeyBytes, signer, bool, conflicting_sig)            \
  NAMED2(ByzantineAuthoritySuspicion, AuthorityPublicKeyBytes, authority, Text, reason)                    \
  NAMED2(InvalidDigestLength, uint64_t, expected, uint64_t, actual)                                        \
  NAMED1(QuorumFailedToGetEffectsQuorumWhenProcessingTransaction, EffectsMap, effects_map)                 \
  NAMED1(ErrorWhileProcessingCertificate, Text, err)                                                       \
  UNIT(FullNodeCantHandleCertificate)                                                                      \
  UNIT(InvalidTransactionDigest)                                                                           \
  NAMED2(ObjectNotFound, ObjectID, object_id, std::optional<Version>, version)                             \
  NAMED2(ObjectLockConflict, ObjectRef, obj_ref, TransactionDigest, pending_transaction)                   \
  NAMED2(ObjectVersionUnavailableForConsumption, ObjectRef, provided_obj_ref, Version, current_version)    \
  NAMED2(InvalidObjectDigest, ObjectID, object_id, ObjectDigest, expected_digest)                          \
  ONE(Storage, Text)                                                                                       \
  NAMED1(ObjectLockAlreadyInitialized, ObjectRefs, refs)                                                   \
  ONE(SystemStateReadError, Text)                                                                          \
  ONE(NetworkConfig, Text)                                                                                 \
  ONE(NetworkClientConnection, Text)                                                                       \
  ONE(NetworkServerConnection, Text)                                                                       \
  ONE(PeerNotFound, PeerId)                                                                                \
  ONE(Consensus, Text)                                                                                     \
  ONE(NoCommitteeForEpoch, uint64_t)                                                                       \
  UNIT(UnexpectedOwnerType)                                                                                \
  UNIT(DuplicateObjectRefInput)                                                                            \
  ONE(SerializationFailure, Text)                                                                          \
  ONE(FailedVDF, Text)                                                                                     \
  ONE(ShardSamplingError, Text)                                                                            \
  ONE(InvalidFinalityProof, Text)                                                                          \
  ONE(VerifiedCheckpointNotFound, uint64_t)                                                                \
  ONE(VerifiedCheckpointDigestNotFound, Text)                                                              \
  UNIT(LatestCheckpointSequenceNumberNotFound)                                                             \
  ONE(CheckpointContentsNotFound, CheckpointContentsDigest)                                                \
  NAMED1(TransactionSerializationError, Text, error)                                                       \
  NAMED1(TransactionDeserializationError, Text, error)                                                     \
  NAMED1(TransactionEffectsSerializationError, Text, error)                                                \
  NAMED1(TransactionEffectsDeserializationError, Text, error)                                              \
  NAMED1(ObjectSerializationError, Text, error)                                                            \
  NAMED1(ObjectDeserializationError, Text, error)                                                          \
  ONE(FileIOError, Text)                                                                                   \
  NAMED2(GrpcMessageSerializeError, Text, type_info, Text, error)                                          \
  NAMED2(GrpcMessageDeserializeError, Text, type_info, Text, error)                                        \
  ONE(InvalidRequest, Text)                                                                                \
  NAMED2(TotalTransactionSizeTooLargeInBatch, uint64_t, size, uint64_t, limit)                             \
  NAMED1(UnsupportedFeatureError, Text, error)                                                             \
  UNIT(TooManyRequests)                                                                                    \
  NAMED1(IncorrectUserSignature, Text, error)                                                              \
  UNIT(GenesisTransactionNotFound)                                                                         \
  ONE(Unknown, Text)                                                                                       \
  NAMED1(TransactionNotFound, TransactionDigest, digest)                                                   \
  NAMED1(TransactionsNotFound, TransactionDigests, digests)                                                \
  UNIT(TooManyTransactionsPendingConsensus)                                                                \
  NAMED2(ValidatorConsensusLagging, uint32_t, round, uint32_t, last_committed_round)                       \
  ONE(ExecutionError, Text)                                                                                \
  UNIT(TxAlreadyFinalizedWithDifferentUserSigs)                                                            \
  NAMED1(TransactionDenied, Text, error)                                                                   \
  UNIT(SharedObjectStartingVersionMismatch)                                                                \
  UNIT(NotSharedObjectError)                                                                               \
  UNIT(InvalidSequenceNumber)                                                                              \
  UNIT(NotOwnedObjectError)                                                                                \
  NAMED1(MutableObjectUsedMoreThanOnce, ObjectID, object_id)                                               \
  UNIT(ObjectInputArityViolation)                                                                          \
  NAMED1(MutableParameterExpected, ObjectID, object_id)                                                    \
  ONE(GasPaymentError, Text)                                                                               \
  UNIT(EncoderServiceUnavailable)                                                                          \
  UNIT(TransactionNotFinalized)                                                                            \
  UNIT(NotEmbedDataTransaction)                                                                            \
  ONE(TransactionFailed, Text)                                                                             \
  ONE(VdfComputationFailed, Text)
// clang-format on

}  // namespace ledger_error

// Rendered as the pair it is (a 2-tuple); defined with the catalogue.
template <>
struct Codec<ledger_error::AuthorityError> {
  // Specialised before VORN_TABLE_STRUCTS expands, so this specialisation is already declared
  // where the row structs that hold AuthorityErrors are generated. The definition lives in the .cc
  // and builds the readable value from the key and the nested error as a pair.
  static Value readable(const ledger_error::AuthorityError& v);
  // Appends the pair's debug form to out rather than returning a new string. The nested VornError
  // is written through its own codec, so a TooManyIncorrectAuthorities error renders every inner
  // error inside the outer text.
  static void debug(std::string& out, const ledger_error::AuthorityError& v);
};

namespace ledger_error {

// Expands the catalogue with the six macros as the row shapes (unit, one or two positional fields,
// one to three named fields). This produces one struct per row and the ledger_error::Variant over
// them, which VornError wraps. Adding or changing a row therefore changes the set of alternatives
// that VornError can hold and that its constructor instantiations in the .cc cover.
VORN_TABLE_STRUCTS(VORN_LEDGER_ERROR_TABLE)

}  // namespace ledger_error

// A ledger error; `TooManyIncorrectAuthorities` nests further errors.
struct VornError {
  // The type's own name as a compile-time constant. It differs from name(), which gives the name
  // of the active alternative.
  static constexpr std::string_view kName = "VornError";
  using Variant = ledger_error::Variant;
  // Taken from the variant, so it always equals the number of alternatives that the table
  // expansion produced. Valid tag() values run from 0 to kCount - 1.
  static constexpr size_t kCount = std::variant_size_v<Variant>;

  // Holds exactly one catalogue alternative. Through AuthorityError, TooManyIncorrectAuthorities
  // holds further VornErrors, so a value can be a tree of errors of any depth.
  Variant value;

  // Declares the lifetime members, including a constructor from any single alternative type that
  // is deliberately not explicit. A row struct therefore converts to VornError implicitly. That
  // constructor is a template whose instantiations are provided in the .cc, one for each table
  // row.
  VORN_DECLARE_LIFETIME(VornError)  // NOLINT(google-explicit-constructor): built from any one alternative

  size_t tag() const { return value.index(); }
  // Gives the name of the active alternative, not kName. The result is a string_view and is not
  // owned by the caller.
  std::string_view name() const;
  // The debug form, which error texts embed.
  std::string debug() const;
};

// Declares the codec specialisation that produces the readable and debug renderings of a
// VornError. debug() goes through it, and the AuthorityError codec relies on it for the nested
// error.
VORN_DECLARE_RENDERED_CODEC(VornError)

namespace ledger_error {

// Defined only after VornError is complete, because second holds a VornError by value. The members
// are named first and second so that the pair helpers in the .cc can read it like a std::pair.
struct AuthorityError {
  // Public key bytes of the validator that reported the error.
  AuthorityPublicKeyBytes first;
  // That validator's own error, held by value, which is what makes VornError recursive through
  // AuthorityErrors.
  VornError second;
};

}  // namespace ledger_error

}  // namespace vorn::types
