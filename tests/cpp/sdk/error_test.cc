#include "sdk/error.h"

#include <gtest/gtest.h>

namespace vorn::sdk {
namespace {

TEST(SdkError, DisplayTexts) {
  const struct {
    Error error;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {Error::rpc("Not found: gone"), ErrorKind::kRpc, "Not found: gone"},
      {Error::bcs("remaining input"), ErrorKind::kBcs, "remaining input"},
      {Error::confirm_timeout("D1g", 30), ErrorKind::kConfirmTimeout,
       "Failed to confirm tx status for D1g within 30 seconds."},
      {Error::data("no coin"), ErrorKind::kData, "Data error: no coin"},
      {Error::version_mismatch("0.1.5", "node/0.1.6"), ErrorKind::kVersionMismatch,
       "Client/Server api version mismatch, client api version : 0.1.5, server api version : node/0.1.6"},
      {Error::insufficient_fund("ab", 7), ErrorKind::kInsufficientFund,
       "Insufficient fund for address [ab], requested amount: 7"},
      {Error::invalid_signature(), ErrorKind::kInvalidSignature, "Invalid signature"},
      {Error::invalid_header("x"), ErrorKind::kInvalidHeader, "Invalid Header key-value pair: x"},
      {Error::rpc_client_init("refused"), ErrorKind::kRpcClientInit, "Error initializing RPC client: refused"},
      {Error::key("Invalid mnemonic: InvalidWord"), ErrorKind::kKey, "Key error: Invalid mnemonic: InvalidWord"},
      {Error::service_not_configured("none"), ErrorKind::kServiceNotConfigured, "Service not configured: none"},
      {Error::grpc("code: 'x'"), ErrorKind::kGrpc, "gRPC error: code: 'x'"},
      {Error::transaction_failed("abort"), ErrorKind::kTransactionFailed, "Transaction failed: abort"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

}  // namespace
}  // namespace vorn::sdk
