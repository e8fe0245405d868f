/*
 * Parses text arguments from Python into SDK types, turning each parse failure into a Python value
 * error. parse_hex_32 feeds both manifest builders, which parse the URL first and then each
 * 32-byte hex field, returning at the first failure, so the error names the first bad argument.
 */
#include "python/text_parsers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "encoding/hex.h"

namespace vorn::python {
namespace {

PyResult<types::ManifestUrl> parse_manifest_url(std::string_view text) {
  base::Result<types::ManifestUrl> url = types::ManifestUrl::parse(text);
  // The parser's own message follows the prefix, as in "Invalid URL: " followed by the reason.
  if (!url.ok()) return base::fail(PyError::value("Invalid URL: " + url.error().message()));
  return std::move(url).value();
}

}  // namespace

PyResult<types::VornAddress> parse_address(std::string_view text) {
  auto address = types::VornAddress::from_str(text);
  if (!address.ok()) return base::fail(value_error_from(address.error()));
  return *address;
}

PyResult<types::ObjectID> parse_object_id(std::string_view text) {
  auto id = types::ObjectID::from_str(text);
  if (!id.ok()) return base::fail(value_error_from(id.error()));
  return *id;
}

PyResult<types::Bytes32> parse_hex_32(std::string_view text, std::string_view name) {
  std::string_view digits = text;
  // Only a lowercase "0x" is stripped, and only once; "0X" stays and fails as hex.
  if (digits.size() > 1 && digits.starts_with("0x")) digits.remove_prefix(2);
  base::Result<std::vector<std::uint8_t>> decoded = encoding::decode_hex(digits);
  if (!decoded.ok()) {
    std::string message = "Invalid hex for ";
    message.append(name);
    message += ": ";
    message += decoded.error().message();
    return base::fail(PyError::value(std::move(message)));
  }
  // Zero-initialised, and filled only once the size is known to be 32.
  types::Bytes32 out{};
  // For example, 62 digits decode to 31 bytes and give "weights-checksum must be exactly 32
  // bytes".
  if (decoded->size() != out.size()) {
    std::string message(name);
    message += " must be exactly 32 bytes";
    return base::fail(PyError::value(std::move(message)));
  }
  std::copy(decoded->begin(), decoded->end(), out.begin());
  return out;
}

PyResult<types::VornTensor> parse_embedding_vec(std::vector<float> values) {
  if (values.empty()) return base::fail(PyError::value("Embedding cannot be empty"));
  // The tensor is one-dimensional with its length as the only extent: 768 floats give shape {768}.
  std::vector<std::uint64_t> shape{values.size()};
  base::Result<types::VornTensor> tensor = types::VornTensor::create(std::move(values), std::move(shape));
  if (!tensor.ok()) return base::fail(value_error_from(tensor.error()));  // cannot happen for shape [n]
  return std::move(tensor).value();
}

// The names passed to parse_hex_32 are the ones that appear in the error text, "weights-checksum"
// and "decryption-key".
PyResult<types::ModelWeightsManifest> build_weights_manifest(std::string_view url, std::string_view checksum_hex,
                                                             std::uint64_t size, std::string_view key_hex) {
  VORN_TRY(types::ManifestUrl parsed_url, parse_manifest_url(url));
  VORN_TRY(types::Bytes32 checksum, parse_hex_32(checksum_hex, "weights-checksum"));
  VORN_TRY(types::Bytes32 key, parse_hex_32(key_hex, "decryption-key"));
  return types::ModelWeightsManifest{
      types::Manifest::v1(std::move(parsed_url), types::Checksum{checksum}, size), types::DecryptionKey{key}};
}

PyResult<types::SubmissionManifest> build_submission_manifest(std::string_view url, std::string_view checksum_hex,
                                                              std::uint64_t size) {
  VORN_TRY(types::ManifestUrl parsed_url, parse_manifest_url(url));
  VORN_TRY(types::Bytes32 checksum, parse_hex_32(checksum_hex, "data-checksum"));
  return types::SubmissionManifest{types::Manifest::v1(std::move(parsed_url), types::Checksum{checksum}, size)};
}

}  // namespace vorn::python
