/*
 * Turns a CryptoError kind into its text; InputTooShort folds in min_length, and an unlisted kind
 * value gets the invalid-value text.
 */
#include "crypto/errors.h"

namespace vorn::crypto {

std::string CryptoError::message() const {
  switch (kind) {
    case CryptoErrorKind::InvalidInput: return std::string(kInvalidValue);
    case CryptoErrorKind::InvalidSignature: return std::string(kInvalidSignature);
    case CryptoErrorKind::InputTooShort: return input_too_short_message(min_length);
  }
  return std::string(kInvalidValue);
}

}  // namespace vorn::crypto
