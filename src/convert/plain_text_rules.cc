/*
 * Turns identifier texts and reporter lists into core values, replacing each parser's own error
 * with one fixed plain text. Callers therefore see the same message whatever caused the parse to
 * fail, and earlier parsed entries are discarded on failure.
 */
#include "convert/plain_text_rules.h"

namespace vorn::convert {

base::Result<types::VornAddress> address_from_text(std::string_view text) {
  auto address = types::VornAddress::from_str(text);
  if (!address.ok()) return base::fail("Invalid VornAddress");
  return *address;
}

base::Result<types::ObjectID> object_id_from_text(std::string_view text, std::string_view failure) {
  auto id = types::ObjectID::from_str(text);
  if (!id.ok()) return base::fail(std::string(failure));
  return *id;
}

base::Result<std::set<types::VornAddress>> reporter_set_from_wire(const rpc::ReporterSet& reporters) {
  std::set<types::VornAddress> set;
  for (const auto& text : reporters.reporters()) {
    VORN_TRY(auto address, address_from_text(text));
    set.insert(address);
  }
  return set;
}

}  // namespace vorn::convert
