// Strict decoding of protobuf messages, with the path of the failing field.
//
// libprotobuf alone parses leniently where this client must refuse a reply
// (a known field with the wrong wire type is kept as an unknown field) and
// says nowhere what failed. decode() therefore first walks the bytes against
// the message descriptors and only then lets libprotobuf parse them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "base/result.h"

namespace vorn::rpc {

// Messages nested below the top-level message, at most.
inline constexpr int kMaxMessageNesting = 100;

// One step of a failure's path: a message's name and the field being read in
// it (for a member of a oneof, the oneof's name).
struct DecodePathEntry {
  std::string message;
  std::string field;

  friend bool operator==(const DecodePathEntry&, const DecodePathEntry&) = default;
};

struct DecodeError {
  std::string description;
  // Innermost first; the top-level message's own pair is last.
  std::vector<DecodePathEntry> path;

  // "protobuf decode error: <description>" followed, when the path is not
  // empty, by " at Inner.field in Outer.field ...".
  std::string message() const;
  base::Error to_error() const { return base::Error{message()}; }

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// Checks that the bytes are a well-formed encoding of the descriptor's
// message: varints at most 10 bytes, keys within 32 bits and not of field
// number 0, wire types 0, 1, 2 and 5 only, every known field in its declared
// wire type (repeated numbers also packed), lengths within the enclosing
// message, strings in UTF-8, nesting within kMaxMessageNesting. Undeclared
// field numbers are skipped.
base::Status<DecodeError> check_wire(const google::protobuf::Descriptor& descriptor,
                                     std::span<const std::uint8_t> bytes);

// check_wire, then parses into `message` (replacing its contents). On failure
// `message` is left as it was.
base::Status<DecodeError> decode_into(google::protobuf::Message& message, std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class M>
base::Result<M, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  M message;
  auto status = decode_into(message, bytes);
  if (!status.ok()) return base::fail(std::move(status).error());
  return message;
}

template <class M>
base::Result<M, DecodeError> decode(std::string_view bytes) {
  return decode<M>(as_bytes(bytes));
}

// The message's bytes, fields in tag order, map entries in key order.
std::string encode(const google::protobuf::Message& message);

// Routes libprotobuf's log output nowhere, once per process. decode() and
// encode() call it; nothing of libprotobuf reaches stderr.
void silence_protobuf_logging();

// Builds the descriptors and the reflection of every protocol file the module
// uses. libprotobuf builds a file's on first use otherwise, inside a call;
// when an allocation fails halfway (std::bad_alloc for want of address
// space), its pool is left half-built and a later use of the file crashes.
// Run once at import, when there is room.
void build_descriptors();

}  // namespace vorn::rpc
