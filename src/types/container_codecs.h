// Codecs of the standard containers: vector, optional, tuple, pair, map and set,
// each written through the codecs of its elements.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "types/codec_interface.h"

namespace vorn::types {

namespace detail {

// The elements' readable forms as a list, in the container's order.
template <class Range>
Value readable_list(const Range& elements) {
  // Reserves from size(), so the range must provide it, as vector and set do.
  List l;
  l.items.reserve(elements.size());
  for (const auto& x : elements) l.items.push_back(types::readable(x));
  return Value(std::move(l));
}

// The elements' debug texts between `open` and `close`, ", " between them.
template <class Range>
void debug_elements(std::string& out, const Range& elements, char open, char close) {
  // An empty range yields just the two brackets, e.g. "[]".
  out += open;
  bool first = true;
  for (const auto& x : elements) {
    if (!first) out += ", ";
    first = false;
    types::debug(out, x);
  }
  out += close;
}

}  // namespace detail

// Sequence codec: a length, then each element through its own codec.
template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    // Byte vectors go through the writer's bytes path and read back through r.bytes(); their
    // readable form is still a list of integers, as for any vector.
    if constexpr (std::is_same_v<T, uint8_t>) {
      w.bytes(v);
    } else {
      w.length(v.size());
      for (const auto& x : v) types::write(w, x);
    }
  }
  static Result<std::vector<T>> read(Reader& r) {
    if constexpr (std::is_same_v<T, uint8_t>) return r.bytes();
    else return r.seq([](Reader& r) { return types::read<T>(r); });
  }
  static Value readable(const std::vector<T>& v) { return detail::readable_list(v); }
  static void debug(std::string& out, const std::vector<T>& v) { detail::debug_elements(out, v, '[', ']'); }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    // One marker for absence, or a presence marker followed by the value.
    if (!v) {
      w.none();
    } else {
      w.some();
      types::write(w, *v);
    }
  }
  static Result<std::optional<T>> read(Reader& r) {
    return r.opt([](Reader& r) { return types::read<T>(r); });
  }
  // An empty optional renders as None; its debug text is "None" or "Some(x)".
  static Value readable(const std::optional<T>& v) { return v ? types::readable(*v) : Value(None{}); }
  static void debug(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    types::debug(out, *v);
    out += ')';
  }
};

// Tuple codec: elements written back to back in order, with no length before them.
template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  using T = std::tuple<Ts...>;
  static void write(Writer& w, const T& v) {
    std::apply([&](const auto&... x) { (types::write(w, x), ...); }, v);
  }
  static Result<T> read(Reader& r) {
    // Requires every element type to be default-constructible, since the slots are filled in
    // place.
    T out;
    Error err;
    // The && fold stops at the first failing element, leaving later elements unread and err
    // holding that failure.
    bool ok = std::apply([&](auto&... x) { return (read_one(r, x, err) && ...); }, out);
    if (!ok) return base::fail(std::move(err));
    return out;
  }
  static Value readable(const T& v) {
    Tuple t;
    std::apply([&](const auto&... x) { (t.items.push_back(types::readable(x)), ...); }, v);
    return Value(std::move(t));
  }
  static void debug(std::string& out, const T& v) {
    out += '(';
    size_t i = 0;
    // i++ is 0 only for the first element, so (1, 2) gets one separator and an empty tuple prints
    // "()".
    std::apply([&](const auto&... x) { ((out += (i++ ? ", " : ""), types::debug(out, x)), ...); }, v);
    out += ')';
  }

 private:
  template <class X>
  static bool read_one(Reader& r, X& slot, Error& err) {
    auto v = types::read<X>(r);
    if (!v.ok()) {
      err = std::move(v).error();
      return false;
    }
    slot = std::move(v).value();
    return true;
  }
};

namespace detail {

// A pair's readable form is a 2-tuple, its debug text "(a, b)".
template <class A, class B>
Value readable_pair(const A& a, const B& b) {
  return Value(Tuple{{types::readable(a), types::readable(b)}});
}
template <class A, class B>
void debug_pair(std::string& out, const A& a, const B& b) {
  out += '(';
  types::debug(out, a);
  out += ", ";
  types::debug(out, b);
  out += ')';
}

}  // namespace detail

template <class A, class B>
struct Codec<std::pair<A, B>> {
  using T = std::pair<A, B>;
  // First then second, with no length, matching the read order.
  static void write(Writer& w, const T& v) {
    types::write(w, v.first);
    types::write(w, v.second);
  }
  // The second element is read only if the first succeeded; either failure is returned as is.
  static Result<T> read(Reader& r) {
    VORN_TRY(A a, types::read<A>(r));
    VORN_TRY(B b, types::read<B>(r));
    return T(std::move(a), std::move(b));
  }
  static Value readable(const T& v) { return detail::readable_pair(v.first, v.second); }
  static void debug(std::string& out, const T& v) { detail::debug_pair(out, v.first, v.second); }
};

// Ordered map: BCS as a sequence of (key, value) pairs in key order.
template <class K, class V>
struct Codec<std::map<K, V>> {
  using T = std::map<K, V>;
  // Entries follow the map's ascending key order, so equal maps give equal bytes.
  static void write(Writer& w, const T& v) {
    w.length(v.size());
    for (const auto& [k, x] : v) {
      types::write(w, k);
      types::write(w, x);
    }
  }
  // A mapping in key order; keys render as text, or as integers for integer keys.
  static Value readable(const T& v) {
    Map m;
    m.entries.reserve(v.size());
    for (const auto& [k, x] : v) {
      // Unsigned integer keys, bool excluded, stay integers; other keys use their readable form,
      // as text if it is a string, else through to_string. A uint32_t key 5 renders as 5; a key
      // whose readable value is a Base64 string renders as that string.
      if constexpr (std::is_integral_v<K> && std::is_unsigned_v<K> && !std::is_same_v<K, bool>) {
        m.add(static_cast<uint64_t>(k), types::readable(x));
      } else {
        Value key = types::readable(k);
        auto* text = std::get_if<std::string>(&key.v);
        m.add(text ? std::move(*text) : to_string(key), types::readable(x));
      }
    }
    return Value(std::move(m));
  }
  // Gives {k: v, k2: v2}, or {} when empty.
  static void debug(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    for (const auto& [k, x] : v) {
      if (!first) out += ", ";
      first = false;
      types::debug(out, k);
      out += ": ";
      types::debug(out, x);
    }
    out += '}';
  }
};

// Ordered set: readable as a list in ascending order; debug "{a, b}".
template <class K>
struct Codec<std::set<K>> {
  // Offers readable and debug only; std::set iteration makes the list ascending.
  static Value readable(const std::set<K>& v) { return detail::readable_list(v); }
  static void debug(std::string& out, const std::set<K>& v) { detail::debug_elements(out, v, '{', '}'); }
};

}  // namespace vorn::types
