/*
 * Checks that each Error factory gives its ErrorKind and the display message built from its
 * arguments. Some messages add a prefix such as "Data error: " to the given text, while rpc and
 * bcs pass it through unchanged.
 */
#include "sdk/error.h"

#include <gtest/gtest.h>

namespace vorn::sdk {
namespace {

TEST(SdkError, DisplayTexts) {
  // Each row pairs a factory call with the kind and full message it must give.
  const struct {
    Error error;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {Error::rpc("Not found: gone"), ErrorKind::Rpc, "Not found: gone"},
      {Error::bcs("remaining input"), ErrorKind::Bcs, "remaining input"},
      {Error::confirm_timeout("D1g", 30), ErrorKind::ConfirmTimeout,
       "Failed to confirm tx status for D1g within 30 seconds."},
      {Error::data("no coin"), ErrorKind::Data, "Data error: no coin"},
      {Error::version_mismatch("0.1.5", "node/0.1.6"), ErrorKind::VersionMismatch,
       "Client/Server api version mismatch, client api version : 0.1.5, server api version : node/0.1.6"},
      {Error::insufficient_fund("ab", 7), ErrorKind::InsufficientFund,
       "Insufficient fund for address [ab], requested amount: 7"},
      {Error::invalid_signature(), ErrorKind::InvalidSignature, "Invalid signature"},
      {Error::invalid_header("x"), ErrorKind::InvalidHeader, "Invalid Header key-value pair: x"},
      {Error::rpc_client_init("refused"), ErrorKind::RpcClientInit, "Error initializing RPC client: refused"},
      {Error::key("Invalid mnemonic: InvalidWord"), ErrorKind::Key, "Key error: Invalid mnemonic: InvalidWord"},
      {Error::service_not_configured("none"), ErrorKind::ServiceNotConfigured, "Service not configured: none"},
      {Error::grpc("code: 'x'"), ErrorKind::Grpc, "gRPC error: code: 'x'"},
      {Error::transaction_failed("abort"), ErrorKind::TransactionFailed, "Transaction failed: abort"},
  };
  // Every row is checked even after an earlier one fails, since EXPECT does not stop the loop.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

}  // namespace
}  // namespace vorn::sdk
