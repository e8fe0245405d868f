// One declaration per record drives its canonical bytes, its reader, its readable
// value and its debug text, so the four can never disagree on field order.
//
// A record declares:
//   static constexpr std::string_view kName = "Name";
//   static constexpr auto fields() { return std::tuple{field("a", &Name::a), ...}; }
// An enumeration declares `kName`, a `std::variant<Alternatives...> value` member, and
// each alternative declares `kName`, `kShape` and `fields()` (empty for a unit variant).
// Leaf types specialise `Codec<T>` with any of: write, read, readable, debug.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <type_traits>
#include <variant>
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

template <class S, class M>
struct Field {
  std::string_view name;
  M S::*member;
  using type = M;
};
template <class S, class M>
constexpr Field<S, M> field(std::string_view name, M S::*member) {
  return {name, member};
}

enum class Shape { Unit, Tuple, Struct };

template <class T>
concept Record = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
  T::fields();
} && !requires { T::kShape; };

template <class T>
concept Alternative = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
  { T::kShape } -> std::convertible_to<Shape>;
  T::fields();
};

template <class T>
concept Enumeration = requires(T t) {
  { T::kName } -> std::convertible_to<std::string_view>;
  t.value.index();
} && !requires { T::fields(); };

// ---- entry points ----------------------------------------------------------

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

// Debug text of a string: double quotes and the usual escapes.
void debug_quoted(std::string& out, std::string_view s);
// Debug text of a float or double: the shortest exact text, "1.0" for whole numbers,
// "NaN", "inf", "-inf".
template <class F>
void debug_float(std::string& out, F v);

// ---- scalars ---------------------------------------------------------------

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void write(Writer& w, T v) {
    if constexpr (sizeof(T) == 1) w.u8(static_cast<uint8_t>(v));
    else if constexpr (sizeof(T) == 2) w.u16(static_cast<uint16_t>(v));
    else if constexpr (sizeof(T) == 4) w.u32(static_cast<uint32_t>(v));
    else w.u64(static_cast<uint64_t>(v));
  }
  static Result<T> read(Reader& r) {
    if constexpr (sizeof(T) == 1) { VORN_TRY(auto v, r.u8()); return static_cast<T>(v); }
    else if constexpr (sizeof(T) == 2) { VORN_TRY(auto v, r.u16()); return static_cast<T>(v); }
    else if constexpr (sizeof(T) == 4) { VORN_TRY(auto v, r.u32()); return static_cast<T>(v); }
    else { VORN_TRY(auto v, r.u64()); return static_cast<T>(v); }
  }
  static Value readable(T v) {
    if constexpr (std::is_signed_v<T>) return Value(static_cast<int64_t>(v));
    else return Value(static_cast<uint64_t>(v));
  }
  static void debug(std::string& out, T v) { out += std::to_string(v); }
};

template <>
struct Codec<u128> {
  static void write(Writer& w, u128 v) { w.uint128(v); }
  static Result<u128> read(Reader& r) { return r.uint128(); }
  static Value readable(u128 v) { return Value(v); }
  static void debug(std::string& out, u128 v);
};

template <>
struct Codec<i128> {
  static void write(Writer& w, i128 v) { w.int128(v); }
  static Result<i128> read(Reader& r) { return r.int128(); }
  static Value readable(i128 v) { return Value(v); }
  static void debug(std::string& out, i128 v);
};

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static Result<bool> read(Reader& r) { return r.boolean(); }
  static Value readable(bool v) { return Value(v); }
  static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double v) { w.f64(v); }
  static Result<double> read(Reader& r) { return r.f64(); }
  static Value readable(double v) { return Value(v); }
  static void debug(std::string& out, double v);
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.str(v); }
  static Result<std::string> read(Reader& r) { return r.str(); }
  static Value readable(const std::string& v) { return Value(v); }
  static void debug(std::string& out, const std::string& v) { debug_quoted(out, v); }
};

// ---- containers ------------------------------------------------------------

template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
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
  static Value readable(const std::vector<T>& v) {
    List l;
    l.items.reserve(v.size());
    for (const auto& x : v) l.items.push_back(types::readable(x));
    return Value(std::move(l));
  }
  static void debug(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      types::debug(out, v[i]);
    }
    out += ']';
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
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

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  using T = std::tuple<Ts...>;
  static void write(Writer& w, const T& v) {
    std::apply([&](const auto&... x) { (types::write(w, x), ...); }, v);
  }
  static Result<T> read(Reader& r) {
    T out;
    Error err;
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
  static void write(Writer& w, const T& v) {
    types::write(w, v.first);
    types::write(w, v.second);
  }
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
  static Value readable(const std::set<K>& v) {
    List l;
    l.items.reserve(v.size());
    for (const auto& x : v) l.items.push_back(types::readable(x));
    return Value(std::move(l));
  }
  static void debug(std::string& out, const std::set<K>& v) {
    out += '{';
    bool first = true;
    for (const auto& x : v) {
      if (!first) out += ", ";
      first = false;
      types::debug(out, x);
    }
    out += '}';
  }
};

// ---- records ---------------------------------------------------------------

namespace detail {

template <class S, class Fields>
bool read_fields(Reader& r, S& out, const Fields& fields, Error& err) {
  return std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using M = typename std::decay_t<decltype(fd)>::type;
          auto v = types::read<M>(r);
          if (!v.ok()) {
            err = std::move(v).error();
            return false;
          }
          out.*(fd.member) = std::move(v).value();
          return true;
        };
        (void)one;  // unit variants have no fields
        return (one(f) && ...);
      },
      fields);
}

template <class S>
void write_fields(Writer& w, const S& v) {
  std::apply([&](const auto&... f) { (types::write(w, v.*(f.member)), ...); }, S::fields());
}

template <class S>
Map readable_fields(const S& v) {
  Map m;
  std::apply([&](const auto&... f) { (m.add(std::string(f.name), types::readable(v.*(f.member))), ...); },
             S::fields());
  return m;
}

// "Name { a: 1, b: 2 }", or "Name" when there are no fields.
template <class S>
void debug_struct(std::string& out, std::string_view name, const S& v) {
  out += name;
  constexpr size_t n = std::tuple_size_v<decltype(S::fields())>;
  if constexpr (n == 0) {
    return;
  } else {
    out += " { ";
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((out += (i++ ? ", " : ""), out += f.name, out += ": ", types::debug(out, v.*(f.member))), ...);
        },
        S::fields());
    out += " }";
  }
}

// "Name(a, b)"
template <class S>
void debug_tuple(std::string& out, std::string_view name, const S& v) {
  out += name;
  out += '(';
  size_t i = 0;
  std::apply([&](const auto&... f) { ((out += (i++ ? ", " : ""), types::debug(out, v.*(f.member))), ...); },
             S::fields());
  out += ')';
}

}  // namespace detail

template <Record T>
struct Codec<T> {
  static void write(Writer& w, const T& v) { detail::write_fields(w, v); }
  static Result<T> read(Reader& r) {
    VORN_CHECK(r.enter(T::kName));
    T out{};
    Error err;
    bool ok = detail::read_fields(r, out, T::fields(), err);
    r.leave();
    if (!ok) return base::fail(std::move(err));
    return out;
  }
  static Value readable(const T& v) { return Value(detail::readable_fields(v)); }
  static void debug(std::string& out, const T& v) { detail::debug_struct(out, T::kName, v); }
};

// ---- enumerations ----------------------------------------------------------

namespace detail {

template <Alternative A>
Value readable_alternative(const A& a) {
  if constexpr (A::kShape == Shape::Unit) {
    return Value(std::string(A::kName));
  } else if constexpr (A::kShape == Shape::Struct) {
    return Value::single(std::string(A::kName), Value(readable_fields(a)));
  } else {
    constexpr size_t n = std::tuple_size_v<decltype(A::fields())>;
    if constexpr (n == 1) {
      return Value::single(std::string(A::kName), types::readable(a.*(std::get<0>(A::fields()).member)));
    } else {
      Tuple t;
      std::apply([&](const auto&... f) { (t.items.push_back(types::readable(a.*(f.member))), ...); }, A::fields());
      return Value::single(std::string(A::kName), Value(std::move(t)));
    }
  }
}

// The `kName` of the alternative an enumeration's variant holds.
template <class Variant>
std::string_view alternative_name(const Variant& value) {
  return std::visit([](const auto& alternative) { return std::string_view(std::decay_t<decltype(alternative)>::kName); },
                    value);
}

template <Alternative A>
void debug_alternative(std::string& out, const A& a) {
  if constexpr (A::kShape == Shape::Unit) {
    out += A::kName;
  } else if constexpr (A::kShape == Shape::Struct) {
    debug_struct(out, A::kName, a);
  } else {
    debug_tuple(out, A::kName, a);
  }
}

template <class Variant, size_t... I>
Result<Variant> read_variant(Reader& r, uint32_t tag, std::index_sequence<I...>) {
  using Fn = Result<Variant> (*)(Reader&);
  static constexpr Fn table[] = {+[](Reader& r) -> Result<Variant> {
    using A = std::variant_alternative_t<I, Variant>;
    A a{};
    Error err;
    if (!read_fields(r, a, A::fields(), err)) return base::fail(std::move(err));
    return Variant(std::in_place_index<I>, std::move(a));
  }...};
  return table[tag](r);
}

}  // namespace detail

template <Enumeration T>
struct Codec<T> {
  using Variant = decltype(T::value);
  static constexpr uint32_t kCount = std::variant_size_v<Variant>;

  static void write(Writer& w, const T& v) {
    w.tag(static_cast<uint32_t>(v.value.index()));
    std::visit([&](const auto& a) { detail::write_fields(w, a); }, v.value);
  }
  static Result<T> read(Reader& r) {
    VORN_CHECK(r.enter(T::kName));
    auto tag = r.tag(kCount);
    if (!tag.ok()) {
      r.leave();
      return base::fail(std::move(tag).error());
    }
    auto v = detail::read_variant<Variant>(r, *tag, std::make_index_sequence<kCount>{});
    r.leave();
    if (!v.ok()) return base::fail(std::move(v).error());
    T out{};
    out.value = std::move(v).value();
    return out;
  }
  static Value readable(const T& v) {
    return std::visit([](const auto& a) { return detail::readable_alternative(a); }, v.value);
  }
  static void debug(std::string& out, const T& v) {
    std::visit([&](const auto& a) { detail::debug_alternative(out, a); }, v.value);
  }
};

}  // namespace vorn::types
