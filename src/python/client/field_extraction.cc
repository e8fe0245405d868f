#include "python/client/field_extraction.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "encoding/hex.h"
#include "python/binding/from_python.h"
#include "python/binding/py_compat.h"
#include "python/client/error_texts.h"
#include "python/client/text_parsers.h"
#include "sdk/crypto_utils.h"

namespace vorn::python {
namespace {

// The attribute, else the item, or nothing when both raise an Exception. An
// exception outside Exception stops the probe and is passed on.
PyResult<std::optional<PyRef>> probe_field(PyObject* obj, const char* name) {
  PyRef value = PyRef::steal(PyObject_GetAttrString(obj, name));
  if (value) return std::optional<PyRef>(std::move(value));
  PyError by_attribute = PyError::fetch();
  if (!by_attribute.is_exception()) return base::fail(std::move(by_attribute));
  PyRef key = PyRef::steal(PyUnicode_FromString(name));
  if (!key) return base::fail(PyError::fetch());
  value = PyRef::steal(PyObject_GetItem(obj, key.get()));
  if (value) return std::optional<PyRef>(std::move(value));
  PyError by_item = PyError::fetch();
  if (!by_item.is_exception()) return base::fail(std::move(by_item));
  return std::optional<PyRef>();
}

PyResult<std::string> field_text(PyObject* obj, const char* name) {
  VORN_TRY(PyRef value, get_field(obj, name));
  VORN_TRY(std::string_view text, extract_text(value.get()));
  return std::string(text);
}

PyResult<std::uint64_t> field_u64(PyObject* obj, const char* name) {
  VORN_TRY(PyRef value, get_field(obj, name));
  return extract_u64(value.get());
}

// Rounds to the nearest 32-bit float as IEEE 754 does: a finite value beyond
// the largest float rounds to it while less than half a unit (2^103) above
// it, else to the infinity of its sign. Spelled out because a plain
// conversion of a value out of range is undefined behaviour in C++.
float narrow_to_f32(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isfinite(value) && std::fabs(value) > kMax) {
    bool below_halfway = std::fabs(value) < kMax + std::ldexp(1.0, 103);
    float magnitude = below_halfway ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    return value > 0 ? magnitude : -magnitude;
  }
  return static_cast<float>(value);
}

}  // namespace

PyResult<PyRef> get_field(PyObject* obj, const char* name) {
  VORN_TRY(std::optional<PyRef> found, probe_field(obj, name));
  if (found) return std::move(*found);
  std::string message = "missing '";
  message += name;
  message += "'";
  return base::fail(PyError::value(std::move(message)));
}

PyResult<types::ObjectRef> parse_object_ref(PyObject* obj) {
  VORN_TRY(std::string id_text, field_text(obj, "id"));
  VORN_TRY(std::uint64_t version, field_u64(obj, "version"));
  VORN_TRY(std::string digest_text, field_text(obj, "digest"));
  VORN_TRY(types::ObjectID id, parse_object_id(id_text));
  auto digest = types::ObjectDigest::from_str(digest_text);
  if (!digest.ok()) return base::fail(value_error_from(digest.error()));
  return types::ObjectRef{id, types::Version{version}, *digest};
}

PyResult<ScoreModel> extract_manifest(PyObject* obj) {
  ScoreModel model;
  net::ManifestInput& out = model.manifest;
  VORN_TRY(out.url, field_text(obj, "url"));

  VORN_TRY(std::optional<PyRef> key, probe_field(obj, "decryption_key"));
  // The key never fails the entry: a value that is not text, or a text
  // without a UTF-8 form (a lone surrogate), is no key.
  if (key && PyUnicode_Check(key->get())) {
    PyResult<std::string_view> key_text = extract_text(key->get());
    if (key_text.ok()) out.decryption_key = std::string(*key_text);
  }

  VORN_TRY(std::optional<PyRef> weights, probe_field(obj, "encrypted_weights"));
  if (weights) {
    VORN_TRY(model.weights, try_byte_input(weights->get()));
    if (model.weights) {
      out.size = model.weights->size();
      return model;
    }
  }
  VORN_TRY(out.checksum, field_text(obj, "checksum"));
  VORN_TRY(out.size, field_u64(obj, "size"));
  return model;
}

ScoreContents score_contents(const std::optional<ByteInput>& data, std::string& data_checksum,
                             std::vector<ScoreModel>& models) {
  ScoreContents hashed;
  if (data) {
    hashed.contents.push_back(data->view());
    hashed.checksums.push_back(&data_checksum);
  }
  for (ScoreModel& model : models) {
    if (!model.weights) continue;
    hashed.contents.push_back(model.weights->view());
    hashed.checksums.push_back(&model.manifest.checksum);
  }
  return hashed;
}

PyResult<base::Unit> set_checksums(std::span<std::string* const> checksums,
                                   std::span<const sdk::crypto_utils::Commitment> digests) {
  if (digests.size() != checksums.size()) {
    std::string message(kDigestCountText);
    message += std::to_string(digests.size());
    message += " digests for ";
    message += std::to_string(checksums.size());
    message += " contents";
    return base::fail(PyError::runtime(std::move(message)));
  }
  for (std::size_t i = 0; i < checksums.size(); ++i) *checksums[i] = encoding::encode_hex(digests[i]);
  return base::ok_unit;
}

std::vector<net::ManifestInput> manifests_of(std::vector<ScoreModel> models) {
  std::vector<net::ManifestInput> manifests;
  manifests.reserve(models.size());
  for (ScoreModel& model : models) manifests.push_back(std::move(model.manifest));
  return manifests;
}

PyResult<float> extract_f32(PyObject* obj) {
  VORN_TRY(double value, extract_f64(obj));
  return narrow_to_f32(value);
}

}  // namespace vorn::python
