// The codec of a type, `Codec<T>`, and the entry points that reach it: canonical
// bytes (write, read, to_bcs, from_bcs), the readable value and the debug text.
// Leaf types specialise `Codec<T>` with any of: write, read, readable, debug.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "bcs/reader.h"
#include "bcs/sink.h"
#include "bcs/writer.h"
#include "types/value.h"

namespace vorn::types {

using base::Error;
using base::Result;
using base::Status;
using bcs::Reader;
using bcs::Writer;

template <class T, class Enable = void>
struct Codec;

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}
template <class T>
Result<T> read(Reader& r) {
  return Codec<T>::read(r);
}
template <class T>
Value readable(const T& v) {
  return Codec<T>::readable(v);
}
template <class T>
void debug(std::string& out, const T& v) {
  Codec<T>::debug(out, v);
}
template <class T>
std::string debug_string(const T& v) {
  std::string out;
  debug(out, v);
  return out;
}
template <class T>
void write_to(bcs::Sink& sink, const T& v) {
  Writer w(sink);
  write(w, v);
}
template <class T>
std::vector<uint8_t> to_bcs(const T& v) {
  bcs::BufferSink sink;
  write_to(sink, v);
  return std::move(sink).take();
}
// The canonical bytes, or the writer's failure ("exceeded max sequence length: {}") for a
// list or byte string too long to be counted. For values made from outside input.
template <class T>
Result<std::vector<uint8_t>> try_to_bcs(const T& v) {
  bcs::BufferSink sink;
  Writer w(sink);
  write(w, v);
  VORN_CHECK(w.status());
  return std::move(sink).take();
}
// Reads one value that must use every byte of the input.
template <class T>
Result<T> from_bcs(std::span<const uint8_t> bytes) {
  return bcs::read_all(bytes, [](Reader& r) { return read<T>(r); });
}

}  // namespace vorn::types
