// One declaration per record drives its canonical bytes, its reader, its readable
// value and its debug text, so the four can never disagree on field order.
//
// A record declares:
//   static constexpr std::string_view kName = "Name";
//   static constexpr auto fields() { return std::tuple{field("a", &Name::a), ...}; }
// An enumeration declares `kName`, a `std::variant<Alternatives...> value` member, and
// each alternative declares `kName`, `kShape` and `fields()` (empty for a unit variant).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "types/codec_interface.h"

namespace vorn::types {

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
  std::apply([&](const auto&... f) { (m.add(std::string(f.name), types::readable(v.*(f.member))), ...); }, S::fields());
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

// The codec every record gets, unless it declares its own.
template <Record T>
struct RecordCodec {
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

template <Record T>
struct Codec<T> : RecordCodec<T> {};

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
  return std::visit(
      [](const auto& alternative) { return std::string_view(std::decay_t<decltype(alternative)>::kName); }, value);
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

// The codec every enumeration gets, unless it declares its own.
template <Enumeration T>
struct EnumerationCodec {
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

template <Enumeration T>
struct Codec<T> : EnumerationCodec<T> {};

namespace detail {

// The codec a record or an enumeration gets when it declares none of its own.
template <class T>
struct DerivedCodec;
template <Record T>
struct DerivedCodec<T> : RecordCodec<T> {};
template <Enumeration T>
struct DerivedCodec<T> : EnumerationCodec<T> {};

}  // namespace detail

}  // namespace vorn::types

// The largest records and enumerations go through functions compiled once, in the
// library, instead of instantiating the codec of every field and alternative again in
// each file that uses them. Right after T's definition (before anything uses its
// codec), inside namespace vorn::types:
//   VORN_DECLARE_RENDERED_CODEC(T)  its readable and debug forms only;
//   VORN_DECLARE_COMPILED_CODEC(T)  those and its canonical bytes (write and read).
// The matching VORN_DEFINE_..._CODEC(T) goes in one source file of the library.
#define VORN_DECLARE_RENDERED_CODEC(T)               \
  template <>                                        \
  struct Codec<T> {                                  \
    static Value readable(const T& v);               \
    static void debug(std::string& out, const T& v); \
  };
#define VORN_DECLARE_COMPILED_CODEC(T)               \
  template <>                                        \
  struct Codec<T> {                                  \
    static void write(Writer& w, const T& v);        \
    static Result<T> read(Reader& r);                \
    static Value readable(const T& v);               \
    static void debug(std::string& out, const T& v); \
  };
#define VORN_DEFINE_RENDERED_CODEC(T)                                                   \
  Value Codec<T>::readable(const T& v) { return detail::DerivedCodec<T>::readable(v); } \
  void Codec<T>::debug(std::string& out, const T& v) { detail::DerivedCodec<T>::debug(out, v); }
#define VORN_DEFINE_COMPILED_CODEC(T)                                                   \
  VORN_DEFINE_RENDERED_CODEC(T)                                                         \
  void Codec<T>::write(Writer& w, const T& v) { detail::DerivedCodec<T>::write(w, v); } \
  Result<T> Codec<T>::read(Reader& r) { return detail::DerivedCodec<T>::read(r); }
