/*
 * Implements the parts of VornError kept out of line. name() reads the active alternative's name
 * through detail::alternative_name, and debug() goes through debug_string and the codec that
 * VORN_DEFINE_RENDERED_CODEC defines. The converting constructor is explicitly instantiated once
 * for each catalogue row by expanding the table with the same macro for all six row shapes. The
 * AuthorityError pair codec is defined here, where VornError is complete, and delegates to the
 * generic pair helpers with the authority key first and the nested error second.
 */
#include "types/vorn_error.h"

namespace vorn::types {

std::string_view VornError::name() const { return detail::alternative_name(value); }

std::string VornError::debug() const { return debug_string(*this); }

VORN_DEFINE_RENDERED_CODEC(VornError)

VORN_DEFINE_LIFETIME(VornError)
#define VORN_BUILT_FROM(N, ...) template VornError::VornError(ledger_error::N);
VORN_LEDGER_ERROR_TABLE(VORN_BUILT_FROM, VORN_BUILT_FROM, VORN_BUILT_FROM, VORN_BUILT_FROM, VORN_BUILT_FROM,
                        VORN_BUILT_FROM)
#undef VORN_BUILT_FROM

Value Codec<ledger_error::AuthorityError>::readable(const ledger_error::AuthorityError& v) {
  // The readable form comes from the generic pair helper, so the result has the same shape as a
  // std::pair of the key and the nested error.
  return detail::readable_pair(v.first, v.second);
}
void Codec<ledger_error::AuthorityError>::debug(std::string& out, const ledger_error::AuthorityError& v) {
  detail::debug_pair(out, v.first, v.second);
}

}  // namespace vorn::types
