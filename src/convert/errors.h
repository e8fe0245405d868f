// Errors of the conversions between wire messages and records.
//
// Reading a reply takes two steps: wire message to client-side record (the
// records of namespace vorn::convert::client_side), which fails with a
// TryFromProtoError naming the offending field, then client-side record to
// core record, which fails (where it can fail at all) with an
// SdkTypeConversionError. ConversionError is the cause such a second step
// carries for a bad committee key or address.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "google/rpc/error_details.pb.h"
#include "vorn/rpc/error_reason.pb.h"

namespace vorn::convert {

// The text of an ErrorReason value: its name ("ERROR_REASON_UNKNOWN",
// "FIELD_INVALID", "FIELD_MISSING"); an undeclared number gives
// "ERROR_REASON_UNKNOWN".
std::string error_reason_text(rpc::ErrorReason reason);

// The display text and debug text of an error value of any kind the
// conversions pass as a cause: a type with message(), or a text. Types
// without a debug() show their text quoted.
template <class E>
std::string error_message(const E& error) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return std::string(std::string_view(error));
  } else {
    return std::string(error.message());
  }
}

std::string quoted_debug(std::string_view text);

template <class E>
std::string error_debug(const E& error) {
  if constexpr (requires {
                  { error.debug() } -> std::convertible_to<std::string>;
                }) {
    return std::string(error.debug());
  } else {
    return quoted_debug(error_message(error));
  }
}

// The cause that a TryFromProtoError keeps: any error value, held immutable
// and shared, so errors copy cheaply and move between threads.
class SourceError {
 public:
  virtual ~SourceError() = default;
  virtual std::string message() const = 0;
  virtual std::string debug() const = 0;
};

template <class E>
class SourceErrorOf final : public SourceError {
 public:
  explicit SourceErrorOf(E error) : error_(std::move(error)) {}
  std::string message() const override { return error_message(error_); }
  std::string debug() const override { return error_debug(error_); }
  const E& value() const { return error_; }

 private:
  E error_;
};

// A wire field that was missing or could not be used.
class TryFromProtoError {
 public:
  // Reason "FIELD_MISSING", empty description, no source.
  static TryFromProtoError missing(std::string_view field);

  // Reason "FIELD_INVALID"; the description is the source's text, rendered
  // once here; the source is kept. A text source is kept as an owned text.
  template <class E>
  static TryFromProtoError invalid(std::string_view field, E source) {
    using Stored = std::conditional_t<std::is_convertible_v<const E&, std::string_view>, std::string, E>;
    std::string description = error_message(source);
    std::shared_ptr<const SourceError> stored(new SourceErrorOf<Stored>(Stored(std::move(source))));
    return TryFromProtoError(field, std::move(description), std::move(stored));
  }

  // "error converting from protobuf: field: {field}", then " reason: {reason}"
  // when the reason is not empty, then " description: {description}" when the
  // description is not empty.
  std::string message() const;
  // TryFromProtoError { field_violation: FieldViolation { .. }, source: None | Some(..) }
  std::string debug() const;

  const google::rpc::BadRequest::FieldViolation& field_violation() const { return violation_; }
  const std::string& field() const { return violation_.field(); }
  const std::string& description() const { return violation_.description(); }
  const std::string& reason() const { return violation_.reason(); }

  // The cause of an invalid field; null for a missing one.
  const SourceError* source() const { return source_.get(); }
  // The cause as its own type, or null when it is of another type.
  template <class E>
  const E* source_as() const {
    auto* typed = dynamic_cast<const SourceErrorOf<E>*>(source_.get());
    return typed == nullptr ? nullptr : &typed->value();
  }

 private:
  TryFromProtoError(std::string_view field, std::string description, std::shared_ptr<const SourceError> source);

  google::rpc::BadRequest::FieldViolation violation_;
  std::shared_ptr<const SourceError> source_;
};

// A committee key or address that the client-side committee could not turn
// into its core form.
class ConversionError {
 public:
  enum class Kind { InvalidAuthorityKey, InvalidProtocolKey, InvalidNetworkKey, InvalidMultiaddr };

  ConversionError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const { return kind_; }
  // The carried text, unchanged.
  const std::string& detail() const { return text_; }
  // "Invalid authority key: {}", "Invalid protocol key: {}",
  // "Invalid network key: {}" or "Invalid multiaddr: {}".
  std::string message() const;
  // InvalidAuthorityKey("..."), and so on.
  std::string debug() const;

  bool operator==(const ConversionError&) const = default;

 private:
  Kind kind_;
  std::string text_;
};

// The error of the second step, client-side record to core record.
class SdkTypeConversionError {
 public:
  explicit SdkTypeConversionError(std::string text) : text_(std::move(text)) {}

  // The text, unchanged.
  const std::string& message() const { return text_; }
  // SdkTypeConversionError("...")
  std::string debug() const;

  bool operator==(const SdkTypeConversionError&) const = default;

 private:
  std::string text_;
};

}  // namespace vorn::convert
