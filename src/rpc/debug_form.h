// Debug texts of Object and Owner, for diagnostics of the owned-object listing,
// and of the field violations that conversion errors carry.
//
//   Owner { kind: Some(Address), address: Some("ab.."), version: None }
//
// Every field by name in tag order, an absent one as None, a present one as
// Some(value); texts quoted with escapes, bytes as a list of numbers, the
// owner kind by its name for 0-3 and as the bare number otherwise.
#pragma once

#include <string>
#include <string_view>

#include "google/rpc/error_details.pb.h"
#include "vorn/rpc/object.pb.h"

namespace vorn::rpc {

std::string debug_form(const Owner& owner);
std::string debug_form(const Object& object);

//   FieldViolation { field: "a", description: "b", reason: "", localized_message: None }
//   LocalizedMessage { locale: "en", message: "m" }
// Texts are always present (empty when unset); the nested message is None
// when absent.
std::string debug_form(const google::rpc::LocalizedMessage& message);
std::string debug_form(const google::rpc::BadRequest::FieldViolation& violation);

// `text` as the core records' debug text quotes it: double quotes, with
// \" \\ \n \r \t \0 and \u{..} for other control characters.
std::string quoted(std::string_view text);

}  // namespace vorn::rpc
