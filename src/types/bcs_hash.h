// Blake2b-256 of canonical bytes, streamed into the hasher without a copy, and
// the "{type name}::" prefix of the typed digests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bcs/sink.h"
#include "types/codec.h"
#include "types/identifiers.h"

namespace vorn::types {

// Streams "{type name}::" and the value's canonical bytes into a sink (a hasher).
template <class T>
void signable_write(bcs::Sink& sink, std::string_view type_name, const T& value) {
  std::string tag(type_name);
  tag += "::";
  sink.write({reinterpret_cast<const uint8_t*>(tag.data()), tag.size()});
  write_to(sink, value);
}

// Blake2b-256 of whatever a writer puts into the sink.
Bytes32 blake2b256_of(void (*fill)(bcs::Sink&, const void*), const void* ctx);

template <class T>
Bytes32 hash_bcs(const T& value) {
  return blake2b256_of([](bcs::Sink& s, const void* p) { write_to(s, *static_cast<const T*>(p)); }, &value);
}

}  // namespace vorn::types
