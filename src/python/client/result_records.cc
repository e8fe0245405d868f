/*
 * Turns core records into Python result shapes: manifest_to_obj renders a revealed manifest as URL
 * text, hex checksum and hex key plus the size, always filling decryption_key.
 * object_value_with_reference adds an object's computed reference to its readable mapping.
 */
#include "python/client/result_records.h"

#include "encoding/hex.h"

namespace vorn::python {

ManifestObj manifest_to_obj(const types::ModelWeightsManifest& manifest) {
  return ManifestObj{manifest.manifest.url().href(), encoding::encode_hex(manifest.manifest.checksum().bytes),
                     manifest.manifest.size(), encoding::encode_hex(manifest.decryption_key.bytes)};
}

base::Result<types::Value> object_value_with_reference(const types::ObjectInner& object) {
  // The reference is computed before anything is rendered, so a failure returns early with no
  // value built.
  VORN_TRY(types::ObjectRef reference, object.compute_object_reference());
  types::Value value = types::readable(object);
  auto& entries = std::get<types::Map>(value.v);  // a record always renders as a mapping
  entries.add("id", reference.object_id.to_string());
  entries.add("version", reference.version.value);
  entries.add("digest", reference.digest.to_string());
  return value;
}

}  // namespace vorn::python
