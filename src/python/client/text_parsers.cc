/*
 * Turns caller texts into chain types, with every failure becoming a ValueError: addresses and
 * object ids through their own from_str, 32-byte values through parse_hex_32, and URLs through
 * ManifestUrl::parse. The manifest builders chain these parsers and stop at the first failure, so
 * the URL is checked before the checksum and the checksum before the key. The object-type filter
 * lowercases its text with ICU and then compares it with a fixed table.
 */
#include "python/client/text_parsers.h"

#include <algorithm>
#include <string>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "encoding/hex.h"
#include "python/client/error_texts.h"

namespace vorn::python {
namespace {

PyResult<types::ManifestUrl> parse_manifest_url(std::string_view text) {
  base::Result<types::ManifestUrl> url = types::ManifestUrl::parse(text);
  // The parser's own message follows the kInvalidUrlText prefix.
  if (!url.ok()) return base::fail(PyError::value(std::string(kInvalidUrlText) + url.error().message()));
  return std::move(url).value();
}

// Full Unicode lowercasing (special casing included, no locale tailoring) of
// UTF-8 text of at most kLongestFilter bytes.
constexpr std::size_t kLongestFilter = 64;

std::string lowercase(std::string_view text) {
  // The int32_t cast cannot overflow here, because the only caller passes at most kLongestFilter
  // (64) bytes.
  auto length = static_cast<int32_t>(text.size());
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
  std::string lowered;
  // The root locale applies no language tailoring, and lowercasing may change the length; for
  // example, U+0130 becomes two code points.
  wide.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

}  // namespace

PyResult<types::VornAddress> parse_address(std::string_view text) {
  auto address = types::VornAddress::from_str(text);
  // The address type's own error is converted with value_error_from, so the caller sees its
  // message.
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
  // Only a lower-case "0x" is stripped, so a text starting with "0X" reaches the decoder and fails
  // on the 'X'.
  if (digits.size() > 1 && digits.starts_with("0x")) digits.remove_prefix(2);
  base::Result<std::vector<std::uint8_t>> decoded = encoding::decode_hex(digits);
  if (!decoded.ok()) {
    std::string message = "Invalid hex for ";
    message.append(name);
    message += ": ";
    message += decoded.error().message();
    return base::fail(PyError::value(std::move(message)));
  }
  types::Bytes32 out{};
  // Valid hex of the wrong length is caught here. For example, "0x" followed by 62 digits decodes
  // to 31 bytes and fails.
  if (decoded->size() != out.size()) {
    std::string message(name);
    message += " must be exactly 32 bytes";
    return base::fail(PyError::value(std::move(message)));
  }
  std::copy(decoded->begin(), decoded->end(), out.begin());
  return out;
}

PyResult<types::VornTensor> parse_embedding_vec(std::vector<float> values) {
  if (values.empty()) return base::fail(PyError::value(std::string(kEmptyEmbeddingText)));
  // n values give the shape {n}; for example, 3 floats become a tensor of shape {3}.
  std::vector<std::uint64_t> shape{values.size()};
  base::Result<types::VornTensor> tensor = types::VornTensor::create(std::move(values), std::move(shape));
  if (!tensor.ok()) return base::fail(value_error_from(tensor.error()));  // cannot happen for shape [n]
  return std::move(tensor).value();
}

PyResult<types::ModelWeightsManifest> build_weights_manifest(std::string_view url, std::string_view checksum_hex,
                                                             std::uint64_t size, std::string_view key_hex) {
  // The URL is parsed first, so a bad URL is reported even when the checksum and key are also bad.
  VORN_TRY(types::ManifestUrl parsed_url, parse_manifest_url(url));
  VORN_TRY(types::Bytes32 checksum, parse_hex_32(checksum_hex, "weights-checksum"));
  VORN_TRY(types::Bytes32 key, parse_hex_32(key_hex, "decryption-key"));
  // Only version 1 manifests are built; the key is kept beside the manifest rather than inside it.
  return types::ModelWeightsManifest{types::Manifest::v1(std::move(parsed_url), types::Checksum{checksum}, size),
                                     types::DecryptionKey{key}};
}

PyResult<types::SubmissionManifest> build_submission_manifest(std::string_view url, std::string_view checksum_hex,
                                                              std::uint64_t size) {
  // This has the same URL-then-checksum order as build_weights_manifest, and it takes no key.
  VORN_TRY(types::ManifestUrl parsed_url, parse_manifest_url(url));
  VORN_TRY(types::Bytes32 checksum, parse_hex_32(checksum_hex, "data-checksum"));
  return types::SubmissionManifest{types::Manifest::v1(std::move(parsed_url), types::Checksum{checksum}, size)};
}

PyResult<types::ObjectType> parse_object_type_filter(std::string_view text) {
  struct Accepted {
    std::string_view text;
    types::ObjectType kind;
  };
  static constexpr Accepted kAccepted[] = {
      {"coin", types::ObjectType::Coin},
      {"staked_vorn", types::ObjectType::StakedVorn},
      {"stakedvorn", types::ObjectType::StakedVorn},
      {"target", types::ObjectType::Target},
      {"challenge", types::ObjectType::Challenge},
      {"system_state", types::ObjectType::SystemState},
      {"systemstate", types::ObjectType::SystemState},
  };
  // Every code point lowercases to at least one, so a text of more than 12
  // code points (48 bytes) can never match: longer texts are not mapped.
  std::string lowered = text.size() <= kLongestFilter ? lowercase(text) : std::string();
  // This is a linear scan of the seven entries; both spellings of staked_vorn and system_state map
  // to the same kind.
  for (const Accepted& accepted : kAccepted) {
    if (lowered == accepted.text) return accepted.kind;
  }
  std::string message = "Unknown object type '";
  // The message repeats the text exactly as the caller gave it, not the lowercased form.
  message.append(text);
  message += "'. Valid types: coin, staked_vorn, target, challenge, system_state";
  return base::fail(PyError::value(std::move(message)));
}

}  // namespace vorn::python
