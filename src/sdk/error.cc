/*
 * Each factory builds its message from fixed text around the payload and returns a braced list,
 * which reaches Error's private constructor because the factories are members.
 */
#include "sdk/error.h"

namespace vorn::sdk {
namespace {

// Returns a std::string, so callers can keep appending string_view and number pieces with +.
std::string join(std::string_view prefix, std::string_view payload) {
  std::string text(prefix);
  text += payload;
  return text;
}

}  // namespace

// The RPC and BCS payloads are moved in unchanged, with no prefix.
Error Error::rpc(std::string rpc_error_text) { return {ErrorKind::Rpc, std::move(rpc_error_text)}; }

Error Error::bcs(std::string bcs_error_text) { return {ErrorKind::Bcs, std::move(bcs_error_text)}; }

// With digest "abc" and 30 seconds, the message is "Failed to confirm tx status for abc within 30
// seconds."
Error Error::confirm_timeout(std::string_view digest, std::uint64_t seconds) {
  return {ErrorKind::ConfirmTimeout,
          join("Failed to confirm tx status for ", digest) + " within " + std::to_string(seconds) + " seconds."};
}

Error Error::data(std::string_view text) { return {ErrorKind::Data, join("Data error: ", text)}; }

// Two joins, one per version; the second prefix begins with the comma and space that separate
// them.
Error Error::version_mismatch(std::string_view client_version, std::string_view server_version) {
  return {ErrorKind::VersionMismatch,
          join("Client/Server api version mismatch, client api version : ", client_version) +
              join(", server api version : ", server_version)};
}

// The address is put in square brackets and the amount is written in decimal by std::to_string.
Error Error::insufficient_fund(std::string_view address, std::uint64_t amount) {
  return {ErrorKind::InsufficientFund,
          join("Insufficient fund for address [", address) + "], requested amount: " + std::to_string(amount)};
}

Error Error::invalid_signature() { return {ErrorKind::InvalidSignature, "Invalid signature"}; }

Error Error::invalid_header(std::string_view text) {
  return {ErrorKind::InvalidHeader, join("Invalid Header key-value pair: ", text)};
}

Error Error::rpc_client_init(std::string_view text) {
  return {ErrorKind::RpcClientInit, join("Error initializing RPC client: ", text)};
}

Error Error::key(std::string_view text) { return {ErrorKind::Key, join("Key error: ", text)}; }

Error Error::service_not_configured(std::string_view text) {
  return {ErrorKind::ServiceNotConfigured, join("Service not configured: ", text)};
}

Error Error::grpc(std::string_view text) { return {ErrorKind::Grpc, join("gRPC error: ", text)}; }

Error Error::transaction_failed(std::string_view text) {
  return {ErrorKind::TransactionFailed, join("Transaction failed: ", text)};
}

}  // namespace vorn::sdk
