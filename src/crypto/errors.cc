#include "crypto/errors.h"

namespace vorn::crypto {

std::string CryptoError::message() const {
  switch (kind) {
    case CryptoErrorKind::kInvalidInput:
      return std::string(kInvalidValue);
    case CryptoErrorKind::kInvalidSignature:
      return std::string(kInvalidSignature);
    case CryptoErrorKind::kInputTooShort:
      return input_too_short_message(min_length);
  }
  return std::string(kInvalidValue);
}

}  // namespace vorn::crypto
