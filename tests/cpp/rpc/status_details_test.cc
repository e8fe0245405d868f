// The details of a failed call's status.
#include <gtest/gtest.h>

#include "rpc/decode.h"
#include "rpc/methods.h"
#include "rpc/status_details.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "wire_bytes.h"

namespace vorn::rpc {
namespace {

// Packs a message into an Any with the type URL exactly as given, so each test controls the URL's
// prefix.
google::protobuf::Any any_of(std::string type_url, const google::protobuf::Message& message) {
  google::protobuf::Any any;
  any.set_type_url(std::move(type_url));
  any.set_value(encode(message));
  return any;
}

// A decoded Status keeps each Any's URL and bytes as sent, and decode_detail can still unpack that
// entry into an ErrorInfo afterwards.
TEST(StatusDetails, StatusKeepsItsAnyEntriesUnchanged) {
  google::rpc::ErrorInfo info;
  info.set_reason("REASON");
  info.set_domain("vorn");
  (*info.mutable_metadata())["k"] = "v";
  google::rpc::Status status;
  status.set_code(5);
  status.set_message("not found");
  *status.add_details() = any_of("/google.rpc.ErrorInfo", info);

  auto decoded = decode<google::rpc::Status>(encode(status));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->code(), 5);
  ASSERT_EQ(decoded->details_size(), 1);
  EXPECT_EQ(decoded->details(0).type_url(), "/google.rpc.ErrorInfo");
  EXPECT_EQ(decoded->details(0).value(), encode(info));
  auto again = decode_detail<google::rpc::ErrorInfo>(decoded->details(0));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->metadata().at("k"), "v");
}

// Only the short URL form is recognised: the ErrorInfo under the type.googleapis.com prefix is
// ignored, so the first result holds just RetryInfo.
TEST(StatusDetails, KnownKindsByExactTypeUrl) {
  google::rpc::RetryInfo retry;
  retry.mutable_retry_delay()->set_seconds(3);
  google::rpc::ErrorInfo info;
  info.set_reason("R");
  google::rpc::BadRequest bad;
  bad.add_field_violations()->set_field("digest");

  google::protobuf::RepeatedPtrField<google::protobuf::Any> details;
  *details.Add() = any_of("/google.rpc.RetryInfo", retry);
  *details.Add() = any_of("type.googleapis.com/google.rpc.ErrorInfo", info);
  auto only_retry = error_details_from_status_details(details);
  ASSERT_TRUE(only_retry.has_value());
  EXPECT_TRUE(only_retry->retry_info.has_value());
  EXPECT_EQ(only_retry->retry_info->retry_delay().seconds(), 3);
  EXPECT_FALSE(only_retry->error_info.has_value());
  EXPECT_FALSE(only_retry->bad_request.has_value());

  // A later entry replaces an earlier one; one that does not decode is skipped.
  google::rpc::ErrorInfo later;
  later.set_reason("LATER");
  *details.Add() = any_of("/google.rpc.ErrorInfo", info);
  *details.Add() = any_of("/google.rpc.ErrorInfo", later);
  google::protobuf::Any broken;
  broken.set_type_url("/google.rpc.ErrorInfo");
  broken.set_value("\x0A\x05");
  *details.Add() = broken;
  *details.Add() = any_of("/google.rpc.BadRequest", bad);
  // Entries are read in order, so ErrorInfo ends as "LATER"; the broken entry after it is skipped
  // rather than replacing it or failing the whole result.
  auto all = error_details_from_status_details(details);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->error_info->reason(), "LATER");
  EXPECT_EQ(all->bad_request->field_violations(0).field(), "digest");

  // With no entries, or only kinds it does not know, the result is empty rather than a value with
  // every field absent.
  EXPECT_FALSE(error_details_from_status_details({}).has_value());
  google::protobuf::RepeatedPtrField<google::protobuf::Any> unknown;
  *unknown.Add() = any_of("/google.rpc.LocalizedMessage", google::rpc::LocalizedMessage{});
  EXPECT_FALSE(error_details_from_status_details(unknown).has_value());
}

// Bytes that parse to a Status with a known detail give a value; bytes that fail to parse and
// empty input both give none.
TEST(StatusDetails, FromStatusBytes) {
  google::rpc::Status status;
  google::rpc::RetryInfo retry;
  *status.add_details() = any_of("/google.rpc.RetryInfo", retry);
  EXPECT_TRUE(error_details_from_status_bytes(as_bytes(encode(status))).has_value());
  EXPECT_FALSE(error_details_from_status_bytes(as_bytes("\x1A\x07garbage")).has_value());
  EXPECT_FALSE(error_details_from_status_bytes(as_bytes("")).has_value());
}

// Each method path constant must equal "/", then the service's full name, then "/", then the
// method name from the descriptors: for GetObject that is "/vorn.rpc.LedgerService/GetObject".
TEST(Methods, PathsAreThoseOfTheDeclaredServices) {
  const auto* file = GetObjectRequest::descriptor()->file()->pool();
  const std::vector<std::pair<std::string_view, std::string>> expected = {
      {methods::kGetServiceInfo, "vorn.rpc.LedgerService.GetServiceInfo"},
      {methods::kGetObject, "vorn.rpc.LedgerService.GetObject"},
      {methods::kGetTransaction, "vorn.rpc.LedgerService.GetTransaction"},
      {methods::kGetCheckpoint, "vorn.rpc.LedgerService.GetCheckpoint"},
      {methods::kGetEpoch, "vorn.rpc.LedgerService.GetEpoch"},
      {methods::kGetBalance, "vorn.rpc.StateService.GetBalance"},
      {methods::kListOwnedObjects, "vorn.rpc.StateService.ListOwnedObjects"},
      {methods::kListTargets, "vorn.rpc.StateService.ListTargets"},
      {methods::kGetChallenge, "vorn.rpc.StateService.GetChallenge"},
      {methods::kListChallenges, "vorn.rpc.StateService.ListChallenges"},
      {methods::kSubscribeCheckpoints, "vorn.rpc.SubscriptionService.SubscribeCheckpoints"},
      {methods::kExecuteTransaction, "vorn.rpc.TransactionExecutionService.ExecuteTransaction"},
      {methods::kSimulateTransaction, "vorn.rpc.TransactionExecutionService.SimulateTransaction"},
  };
  for (const auto& [path, full_name] : expected) {
    const auto* method = file->FindMethodByName(full_name);
    // A method missing from the pool stops the test with its full name in the failure.
    ASSERT_NE(method, nullptr) << full_name;
    EXPECT_EQ(path, "/" + method->service()->full_name() + "/" + method->name());
  }
}

}  // namespace
}  // namespace vorn::rpc
