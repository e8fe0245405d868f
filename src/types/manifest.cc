/*
 * Parses manifest URL text, passing any URL parser failure straight through.
 */
#include "types/manifest.h"

namespace vorn::types {

Result<ManifestUrl> ManifestUrl::parse(std::string_view text) {
  VORN_TRY(url::Url parsed, url::parse(text));
  return ManifestUrl(std::move(parsed));
}

}  // namespace vorn::types
