/*
 * Checks the text that debug_form and quoted produce for decoded records. Each field prints in tag
 * order. A field with presence prints as None or Some(...), and enum values print by name when
 * declared and by number otherwise. Bytes print as decimal lists and strings are quoted with
 * escapes. FieldViolation and LocalizedMessage print their strings bare, and only the nested
 * message shows as None or Some.
 */
#include "rpc/debug_form.h"

#include <gtest/gtest.h>

#include "rpc/decode.h"
#include "wire_bytes.h"

namespace vorn::rpc {
namespace {

TEST(DebugForm, OwnerPrintsKindByNameOrNumber) {
  EXPECT_EQ(debug_form(Owner{}), "Owner { kind: None, address: None, version: None }");
  Owner shared;
  shared.set_kind(OWNER_KIND_SHARED);
  // Setting version to zero makes it present, so it prints Some(0) rather than None; presence, not
  // value, decides the form.
  shared.set_version(0);
  EXPECT_EQ(debug_form(shared), "Owner { kind: Some(Shared), address: None, version: Some(0) }");

  // Kind 7 is no declared owner kind, yet it decodes and prints as the number Some(7) instead of a
  // name.
  auto undeclared = decode<Owner>(testing::vf(1, 7) + testing::lf(2, "ab"));
  ASSERT_TRUE(undeclared.ok());
  EXPECT_EQ(debug_form(*undeclared), "Owner { kind: Some(7), address: Some(\"ab\"), version: None }");
}

TEST(DebugForm, ObjectPrintsEveryFieldInTagOrder) {
  Object object;
  object.set_object_id("0a");
  object.set_version(3);
  object.mutable_owner()->set_kind(OWNER_KIND_IMMUTABLE);
  // The explicit length keeps the embedded NUL, and the bytes print as decimal values, so 0x01,
  // 0x00, 0xff become [1, 0, 255].
  object.set_contents(std::string("\x01\x00\xff", 3));
  object.set_previous_transaction("q\"\\\n\t\x1b");
  EXPECT_EQ(debug_form(object),
            "Object { object_id: Some(\"0a\"), version: Some(3), digest: None, owner: "
            "Some(Owner { kind: Some(Immutable), address: None, version: None }), "
            "object_type: None, contents: Some([1, 0, 255]), "
            "previous_transaction: Some(\"q\\\"\\\\\\n\\t\\u{1b}\") }");
  Object empty_contents;
  // An empty but set bytes field still counts as present and prints Some([]), not None.
  empty_contents.set_contents("");
  EXPECT_NE(debug_form(empty_contents).find("contents: Some([])"), std::string::npos);
}

TEST(DebugForm, FieldViolationAndLocalizedMessage) {
  google::rpc::BadRequest::FieldViolation violation;
  EXPECT_EQ(debug_form(violation),
            "FieldViolation { field: \"\", description: \"\", reason: \"\", localized_message: None }");
  violation.set_field("object.version");
  violation.set_description("missing \"version\"");
  violation.set_reason("FIELD_MISSING");
  // Calling mutable_localized_message alone makes the nested message present, so it prints Some
  // with both of its strings empty.
  violation.mutable_localized_message();
  EXPECT_EQ(debug_form(violation),
            "FieldViolation { field: \"object.version\", description: \"missing \\\"version\\\"\", "
            "reason: \"FIELD_MISSING\", localized_message: Some(LocalizedMessage { locale: \"\", message: \"\" }) }");
  violation.mutable_localized_message()->set_locale("en-US");
  violation.mutable_localized_message()->set_message("line\nbreak");
  EXPECT_EQ(debug_form(violation.localized_message()),
            "LocalizedMessage { locale: \"en-US\", message: \"line\\nbreak\" }");
}

TEST(DebugForm, QuotesLikeTheCoreRecords) {
  // C0 and C1 control characters are escaped; other non-ASCII text is kept.
  EXPECT_EQ(quoted("a\x7f\xc2\x85\xc3\xa9"), "\"a\\u{7f}\\u{85}\xc3\xa9\"");
}

}  // namespace
}  // namespace vorn::rpc
