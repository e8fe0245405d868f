/*
 * Checks how the conversion error types build their message and debug texts. A TryFromProtoError
 * is made by missing(field) or invalid(field, source). Its message joins a fixed prefix, the
 * field, the reason name and, when the source's text is not empty, a description holding that
 * text. source() exposes the stored source, and source_as<T>() returns it typed, or null when it
 * is some other type. ConversionError and SdkTypeConversionError are plain-text errors that can
 * serve as sources, and error_reason_text maps the reason enum to its name.
 */
#include "convert/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "base/result.h"
#include "convert/wire_text.h"

namespace vorn::convert {
namespace {

// A missing-field error carries no source, so the description is empty and the debug form shows
// source: None.
TEST(TryFromProtoError, MissingFieldText) {
  auto error = TryFromProtoError::missing("digest");
  EXPECT_EQ(error.message(), "error converting from protobuf: field: digest reason: FIELD_MISSING");
  EXPECT_EQ(error.field(), "digest");
  EXPECT_EQ(error.reason(), "FIELD_MISSING");
  EXPECT_EQ(error.description(), "");
  EXPECT_FALSE(error.field_violation().has_localized_message());
  EXPECT_EQ(error.source(), nullptr);
  EXPECT_EQ(error.debug(),
            "TryFromProtoError { field_violation: FieldViolation { field: \"digest\", description: \"\", "
            "reason: \"FIELD_MISSING\", localized_message: None }, source: None }");
}

// An empty field name still keeps the "field: " piece, which leaves two spaces before "reason:".
TEST(TryFromProtoError, EmptyFieldStillWritesItsPiece) {
  EXPECT_EQ(TryFromProtoError::missing("").message(), "error converting from protobuf: field:  reason: FIELD_MISSING");
}

// The source is the parse error from parse_wire_address("xyz"), and its message becomes the
// description. The typed source is kept, so source_as<AddressParseError> finds it and source_as
// with another type returns null.
TEST(TryFromProtoError, InvalidFieldCarriesTheSourceText) {
  auto address = parse_wire_address("xyz");
  ASSERT_FALSE(address.ok());
  auto error = TryFromProtoError::invalid("object_id", address.error());
  EXPECT_EQ(error.message(),
            "error converting from protobuf: field: object_id reason: FIELD_INVALID description: Unable to parse "
            "Address (must be hex string of length 32)");
  ASSERT_NE(error.source(), nullptr);
  EXPECT_EQ(error.source()->message(), "Unable to parse Address (must be hex string of length 32)");
  ASSERT_NE(error.source_as<AddressParseError>(), nullptr);
  // The hex error records the first bad character, 'z', and the debug form prints that character
  // as its numeric code.
  EXPECT_EQ(error.source_as<AddressParseError>()->hex_error, HexAddressError::invalid_hex_character('z'));
  EXPECT_EQ(error.source_as<DigestParseError>(), nullptr);
  EXPECT_EQ(error.debug(),
            "TryFromProtoError { field_violation: FieldViolation { field: \"object_id\", description: \"Unable to "
            "parse Address (must be hex string of length 32)\", reason: \"FIELD_INVALID\", localized_message: None "
            "}, source: Some(AddressParseError { hex_error: Some(InvalidHexCharacter(122)) }) }");
}

// A std::string and a string literal as the source give the same error. Both are stored as
// std::string, whose debug form is the quoted text.
TEST(TryFromProtoError, TextSourcesOfEveryForm) {
  std::string owned = "unknown OwnerKind";
  auto from_owned = TryFromProtoError::invalid("kind", owned);
  auto from_literal = TryFromProtoError::invalid("kind", "unknown OwnerKind");
  // The same checks run over both errors, so the two construction paths must agree in every
  // detail.
  for (const auto* error : {&from_owned, &from_literal}) {
    EXPECT_EQ(error->message(),
              "error converting from protobuf: field: kind reason: FIELD_INVALID description: unknown OwnerKind");
    ASSERT_NE(error->source_as<std::string>(), nullptr);
    EXPECT_EQ(error->source()->debug(), "\"unknown OwnerKind\"");
  }
  // The text was copied: changing the caller's text later changes nothing.
  owned = "changed";
  EXPECT_EQ(from_owned.description(), "unknown OwnerKind");
}

// An empty source text still creates a source, but the " description: " piece is dropped
// altogether. An empty field name, by contrast, keeps its piece.
TEST(TryFromProtoError, EmptySourceTextHasNoDescriptionPiece) {
  auto error = TryFromProtoError::invalid("amount", std::string());
  EXPECT_EQ(error.message(), "error converting from protobuf: field: amount reason: FIELD_INVALID");
  EXPECT_NE(error.source(), nullptr);
}

// Wrapping one TryFromProtoError in another puts the whole inner message after "description:". The
// inner error stays reachable by its type through source_as.
TEST(TryFromProtoError, NestedErrorIsDescribedByItsWholeText) {
  auto inner = TryFromProtoError::missing("lamport_version");
  auto outer = TryFromProtoError::invalid("effects", inner);
  EXPECT_EQ(outer.message(),
            "error converting from protobuf: field: effects reason: FIELD_INVALID description: error converting "
            "from protobuf: field: lamport_version reason: FIELD_MISSING");
  ASSERT_NE(outer.source_as<TryFromProtoError>(), nullptr);
  EXPECT_EQ(outer.source_as<TryFromProtoError>()->field(), "lamport_version");
}

// A base::Error and an SdkTypeConversionError are also accepted as sources, and each one's message
// becomes the description unchanged.
TEST(TryFromProtoError, PlainLowerLayerErrorsAndSdkErrorsAsSources) {
  auto plain = TryFromProtoError::invalid("url", base::Error{"relative URL without a base"});
  EXPECT_EQ(plain.description(), "relative URL without a base");
  auto sdk = TryFromProtoError::invalid("summary", SdkTypeConversionError("Invalid protocol key: bad"));
  EXPECT_EQ(sdk.description(), "Invalid protocol key: bad");
  EXPECT_EQ(sdk.source()->debug(), "SdkTypeConversionError(\"Invalid protocol key: bad\")");
}

// Copying the error does not duplicate the source: both copies report the same source address.
TEST(TryFromProtoError, CopiesShareTheSource) {
  auto error = TryFromProtoError::invalid("x", "text");
  TryFromProtoError copy = error;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the subject
  EXPECT_EQ(copy.source(), error.source());
  EXPECT_EQ(copy.message(), error.message());
}

// A value that names no enum member, such as 7, falls back to the unknown reason's name instead of
// failing.
TEST(ErrorReason, TextsAreTheNames) {
  EXPECT_EQ(error_reason_text(rpc::ERROR_REASON_UNKNOWN), "ERROR_REASON_UNKNOWN");
  EXPECT_EQ(error_reason_text(rpc::FIELD_INVALID), "FIELD_INVALID");
  EXPECT_EQ(error_reason_text(rpc::FIELD_MISSING), "FIELD_MISSING");
  EXPECT_EQ(error_reason_text(static_cast<rpc::ErrorReason>(7)), "ERROR_REASON_UNKNOWN");
}

// For every ConversionError kind, message() puts a fixed prefix before the detail. debug() wraps
// the quoted detail in the kind's name, and detail() returns it bare.
TEST(ConversionError, TextsAndDebugForms) {
  struct Case {
    ConversionError::Kind kind;
    const char* text;
    const char* debug;
  };
  const Case cases[] = {
      {ConversionError::Kind::InvalidAuthorityKey, "Invalid authority key: e", "InvalidAuthorityKey(\"e\")"},
      {ConversionError::Kind::InvalidProtocolKey, "Invalid protocol key: e", "InvalidProtocolKey(\"e\")"},
      {ConversionError::Kind::InvalidNetworkKey, "Invalid network key: e", "InvalidNetworkKey(\"e\")"},
      {ConversionError::Kind::InvalidMultiaddr, "Invalid multiaddr: e", "InvalidMultiaddr(\"e\")"},
  };
  for (const auto& c : cases) {
    ConversionError error(c.kind, "e");
    EXPECT_EQ(error.message(), c.text);
    EXPECT_EQ(error.debug(), c.debug);
    EXPECT_EQ(error.detail(), "e");
  }
}

// message() returns the text verbatim, while debug() escapes the inner quotes and the newline
// inside its quoted form.
TEST(SdkTypeConversionError, TextIsUnchangedAndDebugQuotes) {
  SdkTypeConversionError error("Invalid multiaddr: \"x\"\n");
  EXPECT_EQ(error.message(), "Invalid multiaddr: \"x\"\n");
  EXPECT_EQ(error.debug(), "SdkTypeConversionError(\"Invalid multiaddr: \\\"x\\\"\\n\")");
}

}  // namespace
}  // namespace vorn::convert
