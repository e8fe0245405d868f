// Manifests: where off-ledger content is served (a parsed URL), its checksum and size,
// and for model weights the key that decrypts them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/codec.h"
#include "types/identifiers.h"
#include "types/variant_table.h"
#include "url/url.h"

namespace vorn::types {

// An absolute URL held parsed; written as its serialisation, so two texts that parse to
// the same URL give the same bytes. Every value built by `parse` or read from bytes
// holds a URL; only a default-constructed placeholder (a read target) holds none.
class ManifestUrl {
 public:
  ManifestUrl() = default;
  explicit ManifestUrl(url::Url url) : url_(std::move(url)) {}
  // Fails with the URL parser's reason.
  static Result<ManifestUrl> parse(std::string_view text);

  bool has_url() const { return url_.has_value(); }
  const url::Url& url() const { return *url_; }
  // The serialisation; empty for the placeholder.
  std::string href() const { return url_ ? url_->href() : std::string(); }

  bool operator==(const ManifestUrl&) const = default;

 private:
  std::optional<url::Url> url_;
};

template <>
struct Codec<ManifestUrl> {
  static void write(Writer& w, const ManifestUrl& v) { w.str(v.href()); }
  static Result<ManifestUrl> read(Reader& r) {
    VORN_TRY(std::string text, r.str());
    return ManifestUrl::parse(text);
  }
  static Value readable(const ManifestUrl& v) { return Value(v.href()); }
  static void debug(std::string& out, const ManifestUrl& v) { debug_quoted(out, v.href()); }
};

struct MetadataV1 {
  Checksum checksum;
  uint64_t size = 0;

  static constexpr std::string_view kName = "MetadataV1";
  static constexpr auto fields() {
    return std::tuple{field("checksum", &MetadataV1::checksum), field("size", &MetadataV1::size)};
  }
  bool operator==(const MetadataV1&) const = default;
};

namespace metadata {
// One row per line, as the table is read.
// clang-format off
#define VORN_METADATA_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  ONE(V1, ::vorn::types::MetadataV1)
// clang-format on
VORN_TABLE_STRUCTS(VORN_METADATA_TABLE)
}  // namespace metadata

struct Metadata {
  static constexpr std::string_view kName = "Metadata";
  metadata::Variant value;

  static Metadata v1(Checksum checksum, uint64_t size) { return {metadata::V1{{checksum, size}}}; }
  const MetadataV1& v1() const { return std::get<metadata::V1>(value).value; }
  bool operator==(const Metadata&) const = default;
};

struct ManifestV1 {
  ManifestUrl url;
  Metadata metadata;

  static constexpr std::string_view kName = "ManifestV1";
  static constexpr auto fields() {
    return std::tuple{field("url", &ManifestV1::url), field("metadata", &ManifestV1::metadata)};
  }
  bool operator==(const ManifestV1&) const = default;
};

namespace manifest {
// One row per line, as the table is read.
// clang-format off
#define VORN_MANIFEST_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  ONE(V1, ::vorn::types::ManifestV1)
// clang-format on
VORN_TABLE_STRUCTS(VORN_MANIFEST_TABLE)
}  // namespace manifest

struct Manifest {
  static constexpr std::string_view kName = "Manifest";
  manifest::Variant value;

  static Manifest v1(ManifestUrl url, Checksum checksum, uint64_t size) {
    return {manifest::V1{{std::move(url), Metadata::v1(checksum, size)}}};
  }
  const ManifestV1& v1() const { return std::get<manifest::V1>(value).value; }
  const ManifestUrl& url() const { return v1().url; }
  const Checksum& checksum() const { return v1().metadata.v1().checksum; }
  uint64_t size() const { return v1().metadata.v1().size; }
  bool operator==(const Manifest&) const = default;
};

// The 32-byte symmetric key of a model's encrypted weights; written as 0x20 and the bytes.
struct DecryptionKey {
  Bytes32 bytes{};
  bool operator==(const DecryptionKey&) const = default;
};

template <>
struct Codec<DecryptionKey> {
  static void write(Writer& w, const DecryptionKey& v) { w.bytes(v.bytes); }
  static Result<DecryptionKey> read(Reader& r) {
    VORN_TRY(auto b, r.sized_array<32>());  // "invalid length {n}, expected an byte array of size 32"
    return DecryptionKey{b};
  }
  static Value readable(const DecryptionKey& v) { return Value(Bytes{{v.bytes.begin(), v.bytes.end()}}); }
  static void debug(std::string& out, const DecryptionKey& v) {
    types::debug(out, std::vector<uint8_t>(v.bytes.begin(), v.bytes.end()));
  }
};

struct ModelWeightsManifest {
  Manifest manifest;
  DecryptionKey decryption_key;

  static constexpr std::string_view kName = "ModelWeightsManifest";
  static constexpr auto fields() {
    return std::tuple{field("manifest", &ModelWeightsManifest::manifest),
                      field("decryption_key", &ModelWeightsManifest::decryption_key)};
  }
  bool operator==(const ModelWeightsManifest&) const = default;
};

struct SubmissionManifest {
  Manifest manifest;

  static constexpr std::string_view kName = "SubmissionManifest";
  static constexpr auto fields() { return std::tuple{field("manifest", &SubmissionManifest::manifest)}; }
  bool operator==(const SubmissionManifest&) const = default;
};

}  // namespace vorn::types
