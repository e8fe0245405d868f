/*
 * Builds the debug texts the header describes one field at a time, wrapping each present optional
 * field with some() and nesting the Owner and LocalizedMessage texts inside their parents.
 */
#include "rpc/debug_form.h"

#include "types/codec.h"

namespace vorn::rpc {
namespace {

std::string some(const std::string& value) { return "Some(" + value + ")"; }

// The cast to unsigned char makes bytes above 127 print as 128 to 255 rather than negative: {1,
// 255} gives "[1, 255]", and empty contents give "[]".
std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

// A kind outside the four named values prints as its number, so 7 inside a present field shows as
// "Some(7)".
std::string kind_name(int kind) {
  switch (kind) {
    case OWNER_KIND_UNKNOWN: return "Unknown";
    case OWNER_KIND_ADDRESS: return "Address";
    case OWNER_KIND_SHARED: return "Shared";
    case OWNER_KIND_IMMUTABLE: return "Immutable";
    default: return std::to_string(kind);
  }
}

}  // namespace

// Wraps the shared quoting routine so that callers get a fresh string.
std::string quoted(std::string_view text) {
  std::string out;
  types::debug_quoted(out, text);
  return out;
}

std::string debug_form(const Owner& owner) {
  std::string out = "Owner { kind: ";
  out += owner.has_kind() ? some(kind_name(owner.kind())) : "None";
  out += ", address: ";
  out += owner.has_address() ? some(quoted(owner.address())) : "None";
  out += ", version: ";
  out += owner.has_version() ? some(std::to_string(owner.version())) : "None";
  return out + " }";
}

std::string debug_form(const Object& object) {
  std::string out = "Object { object_id: ";
  out += object.has_object_id() ? some(quoted(object.object_id())) : "None";
  out += ", version: ";
  out += object.has_version() ? some(std::to_string(object.version())) : "None";
  out += ", digest: ";
  out += object.has_digest() ? some(quoted(object.digest())) : "None";
  out += ", owner: ";
  // The nested owner is wrapped whole, giving "Some(Owner { ... })".
  out += object.has_owner() ? some(debug_form(object.owner())) : "None";
  out += ", object_type: ";
  out += object.has_object_type() ? some(quoted(object.object_type())) : "None";
  out += ", contents: ";
  out += object.has_contents() ? some(byte_list(object.contents())) : "None";
  out += ", previous_transaction: ";
  out += object.has_previous_transaction() ? some(quoted(object.previous_transaction())) : "None";
  return out + " }";
}

std::string debug_form(const google::rpc::LocalizedMessage& message) {
  return "LocalizedMessage { locale: " + quoted(message.locale()) + ", message: " + quoted(message.message()) + " }";
}

// field, description and reason are always quoted, so an unset one prints as "".
std::string debug_form(const google::rpc::BadRequest::FieldViolation& violation) {
  std::string out = "FieldViolation { field: " + quoted(violation.field());
  out += ", description: " + quoted(violation.description());
  out += ", reason: " + quoted(violation.reason());
  out += ", localized_message: ";
  out += violation.has_localized_message() ? some(debug_form(violation.localized_message())) : "None";
  return out + " }";
}

}  // namespace vorn::rpc
