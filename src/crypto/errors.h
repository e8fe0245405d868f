// The fixed texts of cryptography failures, shared by every layer that reports them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure_texts.h"
#include "base/result.h"

namespace vorn::crypto {

using base::input_too_short_message;
using base::kInvalidSignature;
using base::kInvalidValue;

// The three kinds of failure, for records that must tell them apart.
enum class CryptoErrorKind { InvalidInput, InvalidSignature, InputTooShort };

struct CryptoError {
  CryptoErrorKind kind = CryptoErrorKind::InvalidInput;
  size_t min_length = 0;  // for InputTooShort only

  static CryptoError invalid_input() { return {CryptoErrorKind::InvalidInput, 0}; }
  static CryptoError invalid_signature() { return {CryptoErrorKind::InvalidSignature, 0}; }
  static CryptoError input_too_short(size_t min) { return {CryptoErrorKind::InputTooShort, min}; }

  std::string message() const;
  base::Error to_error() const { return base::Error{message()}; }

  friend bool operator==(const CryptoError&, const CryptoError&) = default;
};

// The same failures as plain errors carrying their texts.
inline base::Error invalid_value_error() { return CryptoError::invalid_input().to_error(); }
inline base::Error invalid_signature_error() { return CryptoError::invalid_signature().to_error(); }
inline base::Error input_too_short_error(size_t min_length) {
  return CryptoError::input_too_short(min_length).to_error();
}

}  // namespace vorn::crypto
