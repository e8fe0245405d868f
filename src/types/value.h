// Readable values: a neutral tree that records render into and that the Python
// layer turns into Python objects in one place. Keeps rendering free of CPython.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::types {

using u128 = unsigned __int128;
using i128 = __int128;

struct Value;

struct List {
  std::vector<Value> items;
};
struct Tuple {
  std::vector<Value> items;
};
// Mapping with ordered keys: text keys, or integer keys where a record has them.
struct Map {
  using Key = std::variant<std::string, uint64_t>;
  std::vector<std::pair<Key, Value>> entries;

  Map& add(std::string key, Value value);
  Map& add(uint64_t key, Value value);
};
struct Bytes {
  std::vector<uint8_t> data;
};
struct None {};

struct Value {
  using Variant = std::variant<None, bool, int64_t, uint64_t, i128, u128, double, std::string, Bytes, List, Tuple, Map>;
  Variant v;

  Value() : v(None{}) {}
  // Implicit on purpose: a value is written as the plain C++ value it holds.
  Value(None) : v(None{}) {}                                        // NOLINT(google-explicit-constructor)
  Value(bool b) : v(b) {}                                           // NOLINT(google-explicit-constructor)
  Value(uint8_t n) : v(uint64_t{n}) {}                              // NOLINT(google-explicit-constructor)
  Value(uint16_t n) : v(uint64_t{n}) {}                             // NOLINT(google-explicit-constructor)
  Value(uint32_t n) : v(uint64_t{n}) {}                             // NOLINT(google-explicit-constructor)
  Value(uint64_t n) : v(n) {}                                       // NOLINT(google-explicit-constructor)
  Value(int32_t n) : v(int64_t{n}) {}                               // NOLINT(google-explicit-constructor)
  Value(int64_t n) : v(n) {}                                        // NOLINT(google-explicit-constructor)
  Value(u128 n) : v(n) {}                                           // NOLINT(google-explicit-constructor)
  Value(i128 n) : v(n) {}                                           // NOLINT(google-explicit-constructor)
  Value(double d) : v(d) {}                                         // NOLINT(google-explicit-constructor)
  Value(std::string s) : v(std::move(s)) {}                         // NOLINT(google-explicit-constructor)
  Value(std::string_view s) : v(std::string(s)) {}                  // NOLINT(google-explicit-constructor)
  Value(const char* s) : v(std::string(s)) {}                       // NOLINT(google-explicit-constructor)
  Value(Bytes b) : v(std::move(b)) {}                               // NOLINT(google-explicit-constructor)
  Value(List l) : v(std::move(l)) {}                                // NOLINT(google-explicit-constructor)
  Value(Tuple t) : v(std::move(t)) {}                               // NOLINT(google-explicit-constructor)
  Value(Map m) : v(std::move(m)) {}                                 // NOLINT(google-explicit-constructor)

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(v);
  }

  // A one-key mapping {key: value}.
  static Value single(std::string key, Value value);
};

inline Map& Map::add(std::string key, Value value) {
  entries.emplace_back(std::move(key), std::move(value));
  return *this;
}
inline Map& Map::add(uint64_t key, Value value) {
  entries.emplace_back(key, std::move(value));
  return *this;
}
inline Value Value::single(std::string key, Value value) {
  Map m;
  m.add(std::move(key), std::move(value));
  return Value(std::move(m));
}

// A compact, deterministic text of a value tree, for tests and diagnostics.
std::string to_string(const Value& v);

}  // namespace vorn::types
