// Intents: the scope, version and application a signed value is meant for,
// and the intent messages that pair one with the value.
#pragma once

#include <cstdint>

#include "types/codec.h"

namespace vorn::types {

struct Intent {
  uint8_t scope = 0;  // IntentScope 0..8; 0 = transaction data
  uint8_t version = 0;
  uint8_t app_id = 1;

  static Intent transaction_data() { return {0, 0, 1}; }
  bool operator==(const Intent&) const = default;
};

template <class T>
struct IntentMessage {
  Intent intent;
  T value;
};

// A borrowed intent message, for signing without copying the value.
template <class T>
struct IntentMessageRef {
  Intent intent;
  const T& value;
};

template <>
struct Codec<Intent> {
  static void write(Writer& w, const Intent& v) {
    w.u8(v.scope);
    w.u8(v.version);
    w.u8(v.app_id);
  }
  static Result<Intent> read(Reader& r);
};

template <class T>
struct Codec<IntentMessage<T>> {
  static void write(Writer& w, const IntentMessage<T>& v) {
    types::write(w, v.intent);
    types::write(w, v.value);
  }
  static Result<IntentMessage<T>> read(Reader& r) {
    VORN_TRY(Intent intent, types::read<Intent>(r));
    VORN_TRY(T value, types::read<T>(r));
    return IntentMessage<T>{intent, std::move(value)};
  }
};

}  // namespace vorn::types
