/*
 * Decodes an Intent as three bytes, scope, version and application id, rejecting any out-of-range
 * byte.
 */
#include "types/intent.h"

#include <string>

namespace vorn::types {

Result<Intent> Codec<Intent>::read(Reader& r) {
  // Each byte is checked as soon as it is read, so the first bad field names the failure.
  VORN_TRY(uint8_t scope, r.u8());
  if (scope > 8)
    return base::fail("invalid value: " + std::to_string(scope) + ", expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8");
  VORN_TRY(uint8_t version, r.u8());
  if (version != 0) return base::fail("invalid value: " + std::to_string(version) + ", expected 0");
  VORN_TRY(uint8_t app_id, r.u8());
  if (app_id > 1) return base::fail("invalid value: " + std::to_string(app_id) + ", expected 0 or 1");
  return Intent{scope, version, app_id};
}

}  // namespace vorn::types
