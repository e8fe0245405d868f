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
// its bytes, readable and debug forms, and equality where every payload type has it) and `Variant`, the std::variant of all rows in order: the row's
// position is the alternative's tag.
// Payload types containing commas must be given through an alias; payload types are
// looked up inside that namespace, so ones sharing a variant's name must be qualified.
#pragma once

#include <string_view>
#include <tuple>
#include <variant>

#include "types/codec.h"

namespace vorn::types::detail {

template <class First, class... Rest>
struct DropFirst {
  using variant = std::variant<Rest...>;
};

}  // namespace vorn::types::detail

#define VORN_ALT_HEAD(N, S)                                                  \
  static constexpr std::string_view kName = #N;                             \
  static constexpr ::vorn::types::Shape kShape = ::vorn::types::Shape::S;   \
  bool operator==(const N&) const = default;

#define VORN_ALT_UNIT(N)                                                    \
  struct N {                                                                \
    VORN_ALT_HEAD(N, Unit)                                                  \
    static constexpr auto fields() { return std::tuple<>{}; }               \
  };
#define VORN_ALT_ONE(N, A)                                                  \
  struct N {                                                                \
    A value;                                                                \
    VORN_ALT_HEAD(N, Tuple)                                                 \
    static constexpr auto fields() { return std::tuple{::vorn::types::field("0", &N::value)}; } \
  };
#define VORN_ALT_TWO(N, A, B)                                               \
  struct N {                                                                \
    A first;                                                                \
    B second;                                                               \
    VORN_ALT_HEAD(N, Tuple)                                                 \
    static constexpr auto fields() {                                        \
      return std::tuple{::vorn::types::field("0", &N::first), ::vorn::types::field("1", &N::second)}; \
    }                                                                       \
  };
#define VORN_ALT_NAMED1(N, A, a)                                            \
  struct N {                                                                \
    A a;                                                                    \
    VORN_ALT_HEAD(N, Struct)                                                \
    static constexpr auto fields() { return std::tuple{::vorn::types::field(#a, &N::a)}; } \
  };
#define VORN_ALT_NAMED2(N, A, a, B, b)                                      \
  struct N {                                                                \
    A a;                                                                    \
    B b;                                                                    \
    VORN_ALT_HEAD(N, Struct)                                                \
    static constexpr auto fields() {                                        \
      return std::tuple{::vorn::types::field(#a, &N::a), ::vorn::types::field(#b, &N::b)}; \
    }                                                                       \
  };
#define VORN_ALT_NAMED3(N, A, a, B, b, C, c)                                \
  struct N {                                                                \
    A a;                                                                    \
    B b;                                                                    \
    C c;                                                                    \
    VORN_ALT_HEAD(N, Struct)                                                \
    static constexpr auto fields() {                                        \
      return std::tuple{::vorn::types::field(#a, &N::a), ::vorn::types::field(#b, &N::b), \
                        ::vorn::types::field(#c, &N::c)};                   \
    }                                                                       \
  };
#define VORN_ALT_LISTED(N, ...) , N

#define VORN_TABLE_STRUCTS(TABLE)                                                                    \
  TABLE(VORN_ALT_UNIT, VORN_ALT_ONE, VORN_ALT_TWO, VORN_ALT_NAMED1, VORN_ALT_NAMED2, VORN_ALT_NAMED3)     \
  using Variant = ::vorn::types::detail::DropFirst<void TABLE(VORN_ALT_LISTED, VORN_ALT_LISTED, VORN_ALT_LISTED, \
                                                              VORN_ALT_LISTED, VORN_ALT_LISTED, VORN_ALT_LISTED)>::variant;
