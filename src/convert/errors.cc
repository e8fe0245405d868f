/*
 * Produces the text forms of the conversion errors. TryFromProtoError keeps a google.rpc field
 * violation; its reason is set from whether a cause is attached. It renders that violation either
 * as a one-line message or as a debug string that nests the cause's own debug text.
 * ConversionError and SdkTypeConversionError build their texts from a per-kind prefix or name and
 * rpc::quoted.
 */
#include "convert/errors.h"

#include "rpc/debug_form.h"

namespace vorn::convert {

// Only the two reasons the constructor sets are matched; every other value, ERROR_REASON_UNKNOWN
// included, falls to the default.
std::string error_reason_text(rpc::ErrorReason reason) {
  switch (reason) {
    case rpc::FIELD_INVALID: return "FIELD_INVALID";
    case rpc::FIELD_MISSING: return "FIELD_MISSING";
    default: return "ERROR_REASON_UNKNOWN";
  }
}

// Defined here so the header's error_debug template can quote text without including
// rpc/debug_form.h.
std::string quoted_debug(std::string_view text) { return rpc::quoted(text); }

TryFromProtoError::TryFromProtoError(std::string_view field, std::string description,
                                     std::shared_ptr<const SourceError> source)
    : source_(std::move(source)) {
  violation_.set_field(std::string(field));
  violation_.set_description(std::move(description));
  // A non-null source means FIELD_INVALID and null means FIELD_MISSING; invalid() always passes a
  // source and missing() never does.
  violation_.set_reason(error_reason_text(source_ ? rpc::FIELD_INVALID : rpc::FIELD_MISSING));
}

TryFromProtoError TryFromProtoError::missing(std::string_view field) {
  return TryFromProtoError(field, std::string(), nullptr);
}

// The reason is always non-empty, so it is always printed. Example: missing("epoch") gives "error
// converting from protobuf: field: epoch reason: FIELD_MISSING", with no description part.
std::string TryFromProtoError::message() const {
  std::string out = "error converting from protobuf: field: " + violation_.field();
  if (!violation_.reason().empty()) out += " reason: " + violation_.reason();
  if (!violation_.description().empty()) out += " description: " + violation_.description();
  return out;
}

std::string TryFromProtoError::debug() const {
  std::string out = "TryFromProtoError { field_violation: " + rpc::debug_form(violation_) + ", source: ";
  // The cause shows its own debug text, e.g. a ConversionError appears as
  // Some(InvalidMultiaddr(...)).
  out += source_ ? "Some(" + source_->debug() + ")" : std::string("None");
  return out + " }";
}

namespace {

std::string_view conversion_error_name(ConversionError::Kind kind) {
  switch (kind) {
    case ConversionError::Kind::InvalidAuthorityKey: return "InvalidAuthorityKey";
    case ConversionError::Kind::InvalidProtocolKey: return "InvalidProtocolKey";
    case ConversionError::Kind::InvalidNetworkKey: return "InvalidNetworkKey";
    case ConversionError::Kind::InvalidMultiaddr: return "InvalidMultiaddr";
  }
  // An out-of-range Kind passes through the switch and gets the first kind's name.
  return "InvalidAuthorityKey";
}

std::string_view conversion_error_prefix(ConversionError::Kind kind) {
  switch (kind) {
    case ConversionError::Kind::InvalidAuthorityKey: return "Invalid authority key: ";
    case ConversionError::Kind::InvalidProtocolKey: return "Invalid protocol key: ";
    case ConversionError::Kind::InvalidNetworkKey: return "Invalid network key: ";
    case ConversionError::Kind::InvalidMultiaddr: return "Invalid multiaddr: ";
  }
  // An out-of-range Kind likewise gets the first kind's prefix.
  return "Invalid authority key: ";
}

}  // namespace

// Example: kind InvalidMultiaddr with text "abc" gives "Invalid multiaddr: abc".
std::string ConversionError::message() const { return std::string(conversion_error_prefix(kind_)) + text_; }

std::string ConversionError::debug() const {
  return std::string(conversion_error_name(kind_)) + "(" + rpc::quoted(text_) + ")";
}

std::string SdkTypeConversionError::debug() const { return "SdkTypeConversionError(" + rpc::quoted(text_) + ")"; }

}  // namespace vorn::convert
