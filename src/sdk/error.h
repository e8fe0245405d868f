// The SDK's error: one of thirteen kinds, each with a fixed display text
// around its payload.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::sdk {

enum class ErrorKind {
  Rpc,
  Bcs,
  ConfirmTimeout,
  Data,
  VersionMismatch,
  InsufficientFund,
  InvalidSignature,
  InvalidHeader,
  RpcClientInit,
  Key,
  ServiceNotConfigured,
  Grpc,
  TransactionFailed,
};

class Error {
 public:
  // The RPC error's own text, unchanged.
  static Error rpc(std::string rpc_error_text);
  // The BCS error's own text, unchanged.
  static Error bcs(std::string bcs_error_text);
  // "Failed to confirm tx status for {digest} within {seconds} seconds."
  static Error confirm_timeout(std::string_view digest, std::uint64_t seconds);
  // "Data error: {}"
  static Error data(std::string_view text);
  // "Client/Server api version mismatch, client api version : {}, server api version : {}"
  static Error version_mismatch(std::string_view client_version, std::string_view server_version);
  // "Insufficient fund for address [{}], requested amount: {}"
  static Error insufficient_fund(std::string_view address, std::uint64_t amount);
  // "Invalid signature"
  static Error invalid_signature();
  // "Invalid Header key-value pair: {}"
  static Error invalid_header(std::string_view text);
  // "Error initializing RPC client: {}"
  static Error rpc_client_init(std::string_view text);
  // "Key error: {}"
  static Error key(std::string_view text);
  // "Service not configured: {}"
  static Error service_not_configured(std::string_view text);
  // "gRPC error: {}"
  static Error grpc(std::string_view text);
  // "Transaction failed: {}"
  static Error transaction_failed(std::string_view text);

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return text_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind_;
  std::string text_;
};

}  // namespace vorn::sdk
