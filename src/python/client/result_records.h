// The record that the module builds only for Python results (a manifest) and
// the readable value trees of results that carry more than a record's own
// fields (an object with its reference); targets, challenges and epochs come
// from the query client as core records (types/state_records.h). Everything
// here is free of the interpreter: operation bodies build these trees without
// it, wherever they run (see binding/bridge.h), and the completion turns a
// finished tree into Python objects (binding/to_python.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "types/codec.h"
#include "types/manifest.h"
#include "types/object.h"
#include "types/value.h"

namespace vorn::python {

struct ManifestObj {
  std::string url;
  std::string checksum;
  std::uint64_t size = 0;
  std::optional<std::string> decryption_key;

  static constexpr std::string_view kName = "ManifestObj";
  static constexpr auto fields() {
    using S = ManifestObj;
    using types::field;
    return std::tuple{field("url", &S::url), field("checksum", &S::checksum), field("size", &S::size),
                      field("decryption_key", &S::decryption_key)};
  }
};

// A revealed weights manifest: the serialised URL, the checksum and the
// decryption key as 64 lowercase hex digits each, the size.
ManifestObj manifest_to_obj(const types::ModelWeightsManifest& manifest);

// The object's own entries (data, owner, previous_transaction) followed by
// "id" ("0x" and 64 hex digits), "version" and "digest" (Base58) of its
// reference, so that the result can be handed back wherever an object
// reference is taken. Fails when the contents hold no id.
base::Result<types::Value> object_value_with_reference(const types::ObjectInner& object);

}  // namespace vorn::python
