// Shared rules of the conversions whose error is one plain text ("Missing epoch",
// "Invalid VornAddress"): presence checks, identifier texts and reporter sets.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "types/identifiers.h"
#include "vorn/rpc/staking.pb.h"

namespace vorn::convert {

// The text of a plain conversion error.
inline const std::string& error_text(const base::Error& error) { return error.message(); }

// "Missing " followed by the wire field's name.
inline base::Unexpected<base::Error> missing(std::string_view field) {
  return base::fail("Missing " + std::string(field));
}

// An account address text, or "Invalid VornAddress".
base::Result<types::VornAddress> address_from_text(std::string_view text);

// An object id text, or the given failure text ("Invalid ObjectID" unless the caller
// names the id otherwise).
base::Result<types::ObjectID> object_id_from_text(std::string_view text, std::string_view failure = "Invalid ObjectID");

// The reporters of a report record as an ordered set: parsed in list order ("Invalid
// VornAddress" at the first that fails), duplicates collapsed.
base::Result<std::set<types::VornAddress>> reporter_set_from_wire(const rpc::ReporterSet& reporters);

}  // namespace vorn::convert
