// Generators for enumerations whose variants are listed as one table.
//
// A table is a macro taking one generator per payload shape and calling it once per
// variant, in tag order:
//   #define MY_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)
//     UNIT(Timeout)
//     ONE(Storage, std::string)
//     TWO(Rpc, std::string, std::string)
//     NAMED2(WrongEpoch, uint64_t, expected_epoch, uint64_t, actual_epoch)
// `VORN_TABLE_STRUCTS(MY_TABLE)`, used inside a namespace of its own, declares one
// alternative struct per row (with `kName`, `kShape` and `fields()`, so the codec derives
// its bytes, readable and debug forms; and equality where every payload type has it) and
// `Variant`, the std::variant of all rows in order: a row's position is its tag.
// Payload types containing commas must be given through an alias; payload types are
// looked up inside that namespace, so ones sharing a variant's name must be qualified.
#pragma once

#include <concepts>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "types/codec.h"

namespace vorn::types::detail {

template <class First, class... Rest>
struct DropFirst {
  using variant = std::variant<Rest...>;
};

template <class A, class Variant>
inline constexpr bool kIsAlternativeOf = false;
template <class A, class... Alternatives>
inline constexpr bool kIsAlternativeOf<A, std::variant<Alternatives...>> = (std::is_same_v<A, Alternatives> || ...);

// Equality of the alternatives, field by field. It exists only for an alternative
// whose every field type has equality: a payload without it (a committee, a system
// state) leaves its alternative, and so the table's variant, without equality.
template <class A>
concept TableAlternative = std::is_same_v<typename A::TableAlternative, A>;

template <class Fields>
inline constexpr bool kFieldsComparable = false;
template <class... F>
inline constexpr bool kFieldsComparable<std::tuple<F...>> = (std::equality_comparable<typename F::type> && ...);

template <TableAlternative A>
  requires kFieldsComparable<decltype(A::fields())>
constexpr bool operator==(const A& x, const A& y) {
  return std::apply([&](const auto&... f) { return ((x.*f.member == y.*f.member) && ...); }, A::fields());
}

}  // namespace vorn::types::detail

#define VORN_ALT_HEAD(N, S)                                               \
  static constexpr std::string_view kName = #N;                           \
  static constexpr ::vorn::types::Shape kShape = ::vorn::types::Shape::S; \
  using TableAlternative = N;

#define VORN_ALT_UNIT(N)                                      \
  struct N {                                                  \
    VORN_ALT_HEAD(N, Unit)                                    \
    static constexpr auto fields() { return std::tuple<>{}; } \
  };
#define VORN_ALT_ONE(N, A)                                                                      \
  struct N {                                                                                    \
    A value;                                                                                    \
    VORN_ALT_HEAD(N, Tuple)                                                                     \
    static constexpr auto fields() { return std::tuple{::vorn::types::field("0", &N::value)}; } \
  };
#define VORN_ALT_TWO(N, A, B)                                                                         \
  struct N {                                                                                          \
    A first;                                                                                          \
    B second;                                                                                         \
    VORN_ALT_HEAD(N, Tuple)                                                                           \
    static constexpr auto fields() {                                                                  \
      return std::tuple{::vorn::types::field("0", &N::first), ::vorn::types::field("1", &N::second)}; \
    }                                                                                                 \
  };
#define VORN_ALT_NAMED1(N, A, a)                                                           \
  struct N {                                                                               \
    A a;                                                                                   \
    VORN_ALT_HEAD(N, Struct)                                                               \
    static constexpr auto fields() { return std::tuple{::vorn::types::field(#a, &N::a)}; } \
  };
#define VORN_ALT_NAMED2(N, A, a, B, b)                                                     \
  struct N {                                                                               \
    A a;                                                                                   \
    B b;                                                                                   \
    VORN_ALT_HEAD(N, Struct)                                                               \
    static constexpr auto fields() {                                                       \
      return std::tuple{::vorn::types::field(#a, &N::a), ::vorn::types::field(#b, &N::b)}; \
    }                                                                                      \
  };
#define VORN_ALT_NAMED3(N, A, a, B, b, C, c)                                              \
  struct N {                                                                              \
    A a;                                                                                  \
    B b;                                                                                  \
    C c;                                                                                  \
    VORN_ALT_HEAD(N, Struct)                                                              \
    static constexpr auto fields() {                                                      \
      return std::tuple{::vorn::types::field(#a, &N::a), ::vorn::types::field(#b, &N::b), \
                        ::vorn::types::field(#c, &N::c)};                                 \
    }                                                                                     \
  };
#define VORN_ALT_LISTED(N, ...) , N

#define VORN_TABLE_STRUCTS(TABLE)                                                                     \
  TABLE(VORN_ALT_UNIT, VORN_ALT_ONE, VORN_ALT_TWO, VORN_ALT_NAMED1, VORN_ALT_NAMED2, VORN_ALT_NAMED3) \
  using ::vorn::types::detail::operator==;                                                            \
  using Variant = ::vorn::types::detail::DropFirst<void TABLE(                                        \
      VORN_ALT_LISTED, VORN_ALT_LISTED, VORN_ALT_LISTED, VORN_ALT_LISTED, VORN_ALT_LISTED, VORN_ALT_LISTED)>::variant;

// The largest enumerations (tens of alternatives) are built, copied, moved and destroyed
// by functions compiled once in the library: each of those instantiates the whole
// std::variant, which would otherwise happen again in every file that holds one.
// Inside the enumeration's struct, after its `Variant` alias, VORN_DECLARE_LIFETIME(T)
// declares them: T is built from any one alternative (or from a `Variant`), and a
// default T holds the first alternative. One source file of the library has
// VORN_DEFINE_LIFETIME(T) and then, for each alternative A, `template T::T(A);`
// (written through the enumeration's table).
#define VORN_DECLARE_LIFETIME(T)                                  \
  T();                                                            \
  template <class A>                                              \
  T(A alternative)                                                \
    requires ::vorn::types::detail::kIsAlternativeOf<A, Variant>; \
  explicit T(Variant alternatives);                               \
  T(const T&);                                                    \
  T(T&&) noexcept;                                                \
  T& operator=(const T&);                                         \
  T& operator=(T&&) noexcept;                                     \
  ~T();
#define VORN_DEFINE_LIFETIME(T)                                  \
  template <class A>                                             \
  T::T(A alternative)                                            \
    requires ::vorn::types::detail::kIsAlternativeOf<A, Variant> \
      : value(std::move(alternative)) {}                         \
  T::T() = default;                                              \
  T::T(Variant alternatives) : value(std::move(alternatives)) {} \
  T::T(const T&) = default;                                      \
  T::T(T&&) noexcept = default;                                  \
  T& T::operator=(const T&) = default;                           \
  T& T::operator=(T&&) noexcept = default;                       \
  T::~T() = default;
