// The outcome of a call as this client reports it: a status code, the
// status message, the detail bytes, the reply's metadata and, for statuses the
// client makes from one of its own errors, that error's debug form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::net {

// The published gRPC status codes.
enum class Code : int {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

// A wire number to a code; numbers outside 0..16 are Unknown.
Code code_from_number(int number);
// "NotFound"
std::string_view code_name(Code code);
// "Some requested entity was not found"
std::string_view code_description(Code code);

// Header names and values in arrival order; a name may repeat.
class Metadata {
 public:
  using Entry = std::pair<std::string, std::string>;

  void append(std::string name, std::string value);
  // Appends every entry of `other`.
  void merge(const Metadata& other);
  // The first value under `name`.
  std::optional<std::string_view> find(std::string_view name) const;

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // MetadataMap { headers: {"name": "value", ...} }
  std::string debug_form() const;

  friend bool operator==(const Metadata&, const Metadata&) = default;

 private:
  std::vector<Entry> entries_;
};

class Status {
 public:
  Status(Code code, std::string status_message);

  Code code() const { return code_; }
  bool ok() const { return code_ == Code::Ok; }
  const std::string& status_message() const { return status_message_; }
  const std::vector<std::uint8_t>& details() const { return details_; }
  const Metadata& metadata() const { return metadata_; }
  Metadata& metadata() { return metadata_; }
  // The debug form of the error this status was made from, if any.
  const std::optional<std::string>& source() const { return source_; }

  Status& with_details(std::vector<std::uint8_t> details) &;
  Status&& with_details(std::vector<std::uint8_t> details) &&;
  Status& with_metadata(Metadata metadata) &;
  Status&& with_metadata(Metadata metadata) &&;
  Status& with_source(std::string source_debug) &;
  Status&& with_source(std::string source_debug) &&;

  // status: NotFound, message: "no object returned", details: [], metadata: MetadataMap { headers: {} }
  std::string message() const;
  // code: 'Some requested entity was not found', message: "...", source: ...
  // (the message and source parts only when present): the form the scoring
  // and administration clients show. The message is quoted and escaped as in
  // message().
  std::string short_message() const;

  friend bool operator==(const Status&, const Status&) = default;

 private:
  Code code_;
  std::string status_message_;
  std::vector<std::uint8_t> details_;
  Metadata metadata_;
  std::optional<std::string> source_;
};

// The status with which a reply that decoded but did not convert is reported:
// Unknown, the conversion error's text as message, its debug form as source,
// and the reply's metadata.
Status status_from_error_with_metadata(std::string error_text, std::string error_debug, Metadata metadata);

}  // namespace vorn::net
