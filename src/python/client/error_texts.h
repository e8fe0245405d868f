// The texts of the errors that VornClient's methods raise from their own
// checks, each named once. Texts that end in ": " or " " are the fixed start
// of a message, followed by what the comment says. The errors carried over
// from the layers below keep their own texts (runtime_error_from,
// value_error_from).
#pragma once

#include <string_view>

namespace vorn::python {

// ---- arguments (ValueError) ----------------------------------------------------

// An amount in whole coins that has no value in shannons.
inline constexpr std::string_view kInvalidCoinAmountText =
    "Invalid amount: expected a finite, non-negative number of VORN below 2^64 shannons";
// A model weights key given as bytes of another length than 32.
inline constexpr std::string_view kKeyLengthText = "key must be exactly 32 bytes";
// A manifest URL that does not parse; followed by the parser's text.
inline constexpr std::string_view kInvalidUrlText = "Invalid URL: ";
// An embedding without values.
inline constexpr std::string_view kEmptyEmbeddingText = "Embedding cannot be empty";
// score: neither the data nor both its checksum and its size.
inline constexpr std::string_view kMissingScoringDataText =
    "Either data or both data_checksum and data_size are required";
// get_model_manifests: neither a sequence of str nor an object with model_ids.
inline constexpr std::string_view kModelIdsExpectedText =
    "Expected a list of model ID strings or an object with .model_ids";
// wait_for_next_epoch's timeout.
inline constexpr std::string_view kTimeoutNanText = "timeout must be a number, not NaN";
inline constexpr std::string_view kTimeoutInfiniteText = "timeout must be finite";
inline constexpr std::string_view kTimeoutNegativeText = "timeout must not be negative";
inline constexpr std::string_view kTimeoutTooLargeText = "timeout is too large for the monotonic clock";

// ---- what the node or the client's set-up lacks (RuntimeError) -----------------

// request_faucet on a client made without a faucet URL.
inline constexpr std::string_view kNoFaucetUrlText = "No faucet_url was provided when creating VornClient";
// get_epoch: the reply carries no epoch.
inline constexpr std::string_view kMissingEpochDataText = "get_epoch response missing epoch data";
// get_challenge: the reply carries no challenge.
inline constexpr std::string_view kChallengeNotFoundText = "Challenge not found";
// wait_for_next_epoch past its timeout; followed by the timeout in seconds
// (plain decimal) and "s".
inline constexpr std::string_view kEpochDidNotAdvanceText = "Epoch did not advance within ";
// A signing form that chooses the sender's coin and finds none; followed by
// the sender's address text.
inline constexpr std::string_view kNoCoinText = "No coin found for ";
// submit_data without a coin of the sender for its bond; followed by the
// sender's address in hex.
inline constexpr std::string_view kNoBondCoinText = "No bond coin found for address ";

// ---- the client's own consistency (RuntimeError) -------------------------------

// score: the content hashing gave another number of digests than it was given
// contents; followed by "{n} digests for {m} contents".
inline constexpr std::string_view kDigestCountText = "Content hashing mismatch: ";

}  // namespace vorn::python
