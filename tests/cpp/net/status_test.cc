// Status texts, RPC errors and their details.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "net/headers_interceptor.h"
#include "net/rpc_error.h"
#include "net/status.h"
#include "rpc/decode.h"

namespace vorn::net {
namespace {

// Copies the string's bytes into the vector form that with_details takes.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Packs a message into an Any under whatever type URL the caller chooses, so tests can pick the
// URL forms the decoder should accept or ignore.
google::protobuf::Any any_of(std::string type_url, const google::protobuf::Message& message) {
  google::protobuf::Any any;
  any.set_type_url(std::move(type_url));
  any.set_value(message.SerializeAsString());
  return any;
}

// Each number from 0 to 16 maps to a code with that value, its name and its description.
TEST(StatusCodes, NamesAndDescriptions) {
  struct Row {
    int number;
    std::string_view name;
    std::string_view description;
  };
  const Row rows[] = {
      {0, "Ok", "The operation completed successfully"},
      {1, "Cancelled", "The operation was cancelled"},
      {2, "Unknown", "Unknown error"},
      {3, "InvalidArgument", "Client specified an invalid argument"},
      {4, "DeadlineExceeded", "Deadline expired before operation could complete"},
      {5, "NotFound", "Some requested entity was not found"},
      {6, "AlreadyExists", "Some entity that we attempted to create already exists"},
      {7, "PermissionDenied", "The caller does not have permission to execute the specified operation"},
      {8, "ResourceExhausted", "Some resource has been exhausted"},
      {9, "FailedPrecondition", "The system is not in a state required for the operation's execution"},
      {10, "Aborted", "The operation was aborted"},
      {11, "OutOfRange", "Operation was attempted past the valid range"},
      {12, "Unimplemented", "Operation is not implemented or not supported"},
      {13, "Internal", "Internal error"},
      {14, "Unavailable", "The service is currently unavailable"},
      {15, "DataLoss", "Unrecoverable data loss or corruption"},
      {16, "Unauthenticated", "The request does not have valid authentication credentials"},
  };
  for (const auto& row : rows) {
    Code code = code_from_number(row.number);
    EXPECT_EQ(static_cast<int>(code), row.number);
    EXPECT_EQ(code_name(code), row.name);
    EXPECT_EQ(code_description(code), row.description);
  }
  // Numbers outside 0 to 16, whether above or below, become Unknown.
  EXPECT_EQ(code_from_number(17), Code::Unknown);
  EXPECT_EQ(code_from_number(-1), Code::Unknown);
}

// The full form shows the code name, the quoted message, the details as decimal bytes and the
// metadata's debug form. With nothing attached, these are [] and empty headers.
TEST(StatusText, FullForm) {
  EXPECT_EQ(Status(Code::NotFound, "no object returned").message(),
            "status: NotFound, message: \"no object returned\", details: [], metadata: "
            "MetadataMap { headers: {} }");

  // The metadata keeps insertion order and repeated names, so both x-node values appear in order.
  Metadata metadata;
  metadata.append("content-type", "application/grpc");
  metadata.append("x-node", "a");
  metadata.append("x-node", "b");
  auto status = Status(Code::Internal, "say \"hi\"\t\\ok\nnext\x01").with_details({8, 13, 255}).with_metadata(metadata);
  EXPECT_EQ(status.message(),
            "status: Internal, message: \"say \\\"hi\\\"\\t\\\\ok\\nnext\\u{1}\", details: [8, 13, "
            "255], metadata: MetadataMap { headers: {\"content-type\": \"application/grpc\", "
            "\"x-node\": \"a\", \"x-node\": \"b\"} }");
}

// How a status message shows inside both status texts: the full form and the
// short form quote and escape it by one rule.
struct EscapeRow {
  std::string message;
  std::string shown;
};

// Built once and shared by both status-text tests, so the full and short forms are checked against
// the same table.
const std::vector<EscapeRow>& escape_rows() {
  static const std::vector<EscapeRow> rows = {
      {"plain text, 42 (ok)", "plain text, 42 (ok)"},
      {"tab\tcr\rlf\n", "tab\\tcr\\rlf\\n"},
      {"a\\b\"c", "a\\\\b\\\"c"},
      {"'single'", "'single'"},
      {std::string("nul\0end", 7), "nul\\u{0}end"},
      {"del\x7f", "del\\u{7f}"},
      {"\x01\x1b", "\\u{1}\\u{1b}"},
      {"next\xc2\x85line", "next\\u{85}line"},             // U+0085, a control
      {"soft\xc2\xadhyphen", "soft\\u{ad}hyphen"},         // U+00AD, a format character
      {"zero\xe2\x80\x8bwidth", "zero\\u{200b}width"},      // U+200B, a format character
      {"line\xe2\x80\xa8sep", "line\\u{2028}sep"},          // U+2028, line separator
      {"para\xe2\x80\xa9sep", "para\\u{2029}sep"},          // U+2029, paragraph separator
      {"private\xee\x80\x80", "private\\u{e000}"},          // U+E000, private use
      {"\xcd\xb8unassigned", "\\u{378}unassigned"},          // U+0378, unassigned
      {"\xf4\x8f\xbf\xbf", "\\u{10ffff}"},                  // U+10FFFF, a noncharacter
      {"caf\xc3\xa9 \xce\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xce\xa9 \xf0\x9f\x98\x80"},  // printable, as is
      {"no\xc2\xa0"
       "break",
       "no\xc2\xa0"
       "break"},                // U+00A0 is a space, printable
      {"bad\xff", "bad\xef\xbf\xbd"},                        // not UTF-8: U+FFFD
  };
  return rows;
}

TEST(StatusText, MessageEscapes) {
  for (const auto& row : escape_rows()) {
    EXPECT_EQ(Status(Code::Unknown, row.message).message(),
              "status: Unknown, message: \"" + row.shown + "\", details: [], metadata: MetadataMap { headers: {} }")
        << row.shown;
  }
}

TEST(StatusText, ShortFormEscapesTheMessageAsTheFullFormDoes) {
  for (const auto& row : escape_rows()) {
    EXPECT_EQ(Status(Code::Unknown, row.message).short_message(),
              "code: 'Unknown error', message: \"" + row.shown + "\"")
        << row.shown;
    // with_source appends ", source: " and the source text, unquoted, after the message.
    EXPECT_EQ(Status(Code::Internal, row.message).with_source("Source(1)").short_message(),
              "code: 'Internal error', message: \"" + row.shown + "\", source: Source(1)")
        << row.shown;
  }
}

// The value of a header named with the -bin suffix is shown byte by byte as \x{hex}, even bytes
// that are not UTF-8. The quote is still escaped.
TEST(StatusText, BinaryHeaderValuesAreEscapedBytes) {
  Metadata metadata;
  metadata.append("trace-bin", std::string("\x00\xff\"a", 4));
  EXPECT_EQ(metadata.debug_form(), "MetadataMap { headers: {\"trace-bin\": \"\\x{0}\\x{ff}\\\"a\"} }");
}

TEST(StatusText, ShortForm) {
  // An empty message drops the message part entirely, leaving only the quoted description.
  EXPECT_EQ(Status(Code::Unavailable, "").short_message(), "code: 'The service is currently unavailable'");
  EXPECT_EQ(Status(Code::Internal, "remaining input").short_message(),
            "code: 'Internal error', message: \"remaining input\"");
  // The second argument becomes the source, printed as given after the escaped message.
  auto with_source = status_from_error_with_metadata("bad \"x\"", "Bad { x: 1 }", {});
  EXPECT_EQ(with_source.short_message(), "code: 'Unknown error', message: \"bad \\\"x\\\"\", source: Bad { x: 1 }");
}

TEST(StatusFromConversionError, UnknownWithTheReplyMetadata) {
  Metadata metadata;
  metadata.append("x-reply", "1");
  // The status is Unknown and keeps the message, the source and the reply metadata exactly as
  // passed.
  auto status = status_from_error_with_metadata("error converting from protobuf: field: epoch", "Debug", metadata);
  EXPECT_EQ(status.code(), Code::Unknown);
  EXPECT_EQ(status.status_message(), "error converting from protobuf: field: epoch");
  EXPECT_EQ(status.source(), "Debug");
  EXPECT_EQ(status.metadata(), metadata);
}

TEST(RpcErrorText, DescriptionAndMessage) {
  // RpcError's message joins the description and the status message with ": ", or gives the
  // description alone when the status message is empty.
  EXPECT_EQ(RpcError::from(Status(Code::NotFound, "gone")).message(), "Some requested entity was not found: gone");
  EXPECT_EQ(RpcError::from(Status(Code::NotFound, "")).message(), "Some requested entity was not found");
  // An empty status message reads as absent, not as an empty string.
  EXPECT_FALSE(RpcError::from(Status(Code::NotFound, "")).status_message().has_value());
}

// Details are decoded from a serialized google.rpc.Status. RetryInfo under "/google.rpc.RetryInfo"
// is recognised, while ErrorInfo under the type.googleapis.com prefix is ignored.
TEST(RpcErrorDetails, ExactTypeUrlsOnly) {
  google::rpc::RetryInfo retry;
  retry.mutable_retry_delay()->set_seconds(3);
  google::rpc::ErrorInfo info;
  info.set_reason("R");
  google::rpc::Status wire;
  // The code inside the details (14) plays no part: the message comes from the Status's own code
  // and text.
  wire.set_code(14);
  *wire.add_details() = any_of("/google.rpc.RetryInfo", retry);
  *wire.add_details() = any_of("type.googleapis.com/google.rpc.ErrorInfo", info);
  auto error = RpcError::from(Status(Code::Unavailable, "later").with_details(bytes_of(wire.SerializeAsString())));
  ASSERT_NE(error.details(), nullptr);
  EXPECT_TRUE(error.details()->retry_info.has_value());
  EXPECT_FALSE(error.details()->error_info.has_value());
  EXPECT_EQ(error.message(), "The service is currently unavailable: later");

  // Only hosted URLs: no details at all.
  google::rpc::Status hosted;
  *hosted.add_details() = any_of("type.googleapis.com/google.rpc.RetryInfo", retry);
  // When no detail has a recognised URL, details() is null rather than an empty record.
  EXPECT_EQ(RpcError::from(Status(Code::Unavailable, "x").with_details(bytes_of(hosted.SerializeAsString()))).details(),
            nullptr);
}

TEST(RpcErrorDetails, UndecodableDetailBytesAreDropped) {
  // These three bytes do not parse as a google.rpc.Status. The details are dropped, and the
  // message is built as if there were none.
  auto status = Status(Code::Internal, "boom").with_details({0xff, 0xff, 0xff});
  auto error = RpcError::from(status);
  EXPECT_EQ(error.details(), nullptr);
  EXPECT_EQ(error.message(), "Internal error: boom");
}

TEST(HeadersInterceptor, EmptyMapPassesRequestsThrough) {
  Metadata request;
  request.append("x-a", "1");
  // With an empty map, every request header passes through unchanged and in order.
  EXPECT_EQ(HeadersInterceptor().call(request), request);
}

// Every request value under a name the map holds is removed, wherever it appeared. Other headers
// keep their places, and the map's values are appended in map order, including names the request
// lacked.
TEST(HeadersInterceptor, MapValuesReplaceTheRequestsValuesUnderTheirNames) {
  Metadata headers;
  headers.append("x-a", "map-1");
  headers.append("x-a", "map-2");
  headers.append("x-c", "map-3");
  Metadata request;
  request.append("x-a", "old");
  request.append("x-b", "kept");
  request.append("x-a", "older");
  Metadata expected;
  expected.append("x-b", "kept");
  expected.append("x-a", "map-1");
  expected.append("x-a", "map-2");
  expected.append("x-c", "map-3");
  EXPECT_EQ(HeadersInterceptor(headers).call(request), expected);
}

// Valid UTF-8 passes through unchanged. The ill-formed 0xff becomes EF BF BD (U+FFFD), and its
// neighbours are kept.
TEST(LossyUtf8, ReplacesIllFormedBytes) {
  EXPECT_EQ(base::utf8_lossy("plain é"), "plain é");
  EXPECT_EQ(base::utf8_lossy(std::string("a\xff"
                                         "b",
                                         3)),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace vorn::net
