// Result values: every fallible operation returns either its value or an error.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn::base {

// The plain error of the lower layers: a fixed message text.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
};

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}

inline Unexpected<Error> fail(std::string message) { return {Error{std::move(message)}}; }
inline Unexpected<Error> fail(const char* message) { return {Error{message}}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit on purpose: a function returns its value, or base::fail(error).
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  template <class E2>
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Unexpected<E2> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The three overloads side by side.
  // clang-format off
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  // clang-format on
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The three overloads side by side.
  // clang-format off
  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }
  // clang-format on

 private:
  std::variant<T, E> v_;
};

// Result of an operation that yields nothing.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

template <class E = Error>
using Status = Result<Unit, E>;

inline constexpr Unit ok_unit{};

}  // namespace vorn::base

// Propagates the error of `expr` from the enclosing function, else binds its value.
#define VORN_CONCAT_INNER(a, b) a##b
#define VORN_CONCAT(a, b) VORN_CONCAT_INNER(a, b)
#define VORN_TRY_IMPL(tmp, decl, expr)                              \
  auto tmp = (expr);                                                \
  if (!tmp.ok()) return ::vorn::base::fail(std::move(tmp).error()); \
  decl = std::move(tmp).value()
#define VORN_TRY(decl, expr) VORN_TRY_IMPL(VORN_CONCAT(vorn_try_, __LINE__), decl, expr)
#define VORN_CHECK(expr)                                                                    \
  do {                                                                                      \
    auto vorn_check_tmp = (expr);                                                           \
    if (!vorn_check_tmp.ok()) return ::vorn::base::fail(std::move(vorn_check_tmp).error()); \
  } while (0)
