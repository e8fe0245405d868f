// Declarative method tables: each method of a class is one row holding its
// text signature and description. The parameter list used for argument
// matching is parsed from the same text at compile time, so the signature
// Python reports and the arguments a method accepts cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vorn::python {

inline constexpr std::size_t kMaxParams = 16;

struct Param {
  std::string_view name;
  std::string_view default_text;  // empty for a required parameter
  bool keyword_only = false;

  constexpr bool required() const { return default_text.empty(); }
};

// A parsed text signature such as "get_epoch($self, epoch=None)".
struct Signature {
  std::string_view name;
  bool has_self = false;  // an instance method; otherwise static
  std::array<Param, kMaxParams> params{};
  std::size_t count = 0;                // parameters without $self
  std::size_t positional = 0;           // parameters before a bare '*'
  std::size_t required_positional = 0;  // leading positional parameters without a default

  constexpr std::span<const Param> parameters() const { return {params.data(), count}; }
};

namespace detail {

constexpr bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool is_identifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    if (!is_identifier_char(c)) return false;
  }
  return true;
}

// Reached only in constant evaluation: makes a malformed table row a
// compile-time error.
inline void bad_signature(const char*) {}

}  // namespace detail

// Parses "name(p1, p2=default, *, p3=default)" with an optional leading
// "$self". Defaults are kept as text; they are shown by Python, and every
// parameter with a default is optional.
consteval Signature parse_signature(std::string_view text) {
  Signature sig;
  std::size_t open = text.find('(');
  if (open == std::string_view::npos || text.back() != ')') detail::bad_signature("no parentheses");
  sig.name = text.substr(0, open);
  if (!detail::is_identifier(sig.name)) detail::bad_signature("bad method name");
  std::string_view rest = text.substr(open + 1, text.size() - open - 2);
  bool keyword_only = false;
  bool seen_default = false;
  bool first = true;
  while (!rest.empty()) {
    std::size_t comma = rest.find(", ");
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    if (item == "$self") {
      if (!first) detail::bad_signature("$self must come first");
      sig.has_self = true;
    } else if (item == "*") {
      if (keyword_only) detail::bad_signature("two '*'");
      keyword_only = true;
    } else {
      if (sig.count == kMaxParams) detail::bad_signature("too many parameters");
      Param p;
      std::size_t eq = item.find('=');
      p.name = item.substr(0, eq);
      if (eq != std::string_view::npos) p.default_text = item.substr(eq + 1);
      if (!detail::is_identifier(p.name)) detail::bad_signature("bad parameter name");
      if (eq != std::string_view::npos && p.default_text.empty()) detail::bad_signature("empty default");
      for (std::size_t i = 0; i < sig.count; ++i) {
        if (sig.params[i].name == p.name) detail::bad_signature("duplicate parameter");
      }
      p.keyword_only = keyword_only;
      if (!keyword_only) {
        if (p.required()) {
          if (seen_default) detail::bad_signature("required parameter after a default");
          ++sig.required_positional;
        } else {
          seen_default = true;
        }
        ++sig.positional;
      }
      sig.params[sig.count++] = p;
    }
    first = false;
  }
  return sig;
}

enum class MethodKind {
  Sync,   // runs to completion on the calling thread
  Async,  // returns an awaitable of the running event loop
};

struct MethodSpec {
  MethodKind kind;
  std::string_view text_signature;
  std::string_view description;
  Signature sig;

  consteval MethodSpec(MethodKind k, std::string_view signature, std::string_view doc)
      : kind(k), text_signature(signature), description(doc), sig(parse_signature(signature)) {}

  constexpr bool is_static() const { return !sig.has_self; }
  // Instance methods whose only parameter is the receiver take no arguments.
  constexpr bool takes_no_arguments() const { return sig.has_self && sig.count == 0; }
};

// A Python class: its name, its documentation (after the constructor's text
// signature, when it has one) and its methods in table order.
struct ClassSpec {
  std::string_view name;
  std::string_view constructor_signature;  // empty: no text signature
  std::string_view description;
  std::span<const MethodSpec> methods;
};

// The constructor's parameters, parsed from the class's text signature
// ("Name(...)"); its argument errors name it "{class}.__new__()".
consteval Signature constructor_signature(const ClassSpec& cls) {
  Signature sig = parse_signature(cls.constructor_signature);
  sig.name = "__new__";
  return sig;
}

// The position of parameter `param` of the class's constructor: a name it
// does not have fails to compile.
consteval std::size_t constructor_param_index(const ClassSpec& cls, std::string_view param) {
  const Signature sig = constructor_signature(cls);
  for (std::size_t i = 0; i < sig.count; ++i) {
    if (sig.params[i].name == param) return i;
  }
  detail::bad_signature("no such parameter");
  return 0;
}

consteval std::size_t method_index(const ClassSpec& cls, std::string_view name) {
  for (std::size_t i = 0; i < cls.methods.size(); ++i) {
    if (cls.methods[i].sig.name == name) return i;
  }
  detail::bad_signature("no such method");
  return 0;
}

// The position of parameter `param` of method `method`: a name the method
// does not have fails to compile.
consteval std::size_t param_index(const ClassSpec& cls, std::string_view method, std::string_view param) {
  const Signature& sig = cls.methods[method_index(cls, method)].sig;
  for (std::size_t i = 0; i < sig.count; ++i) {
    if (sig.params[i].name == param) return i;
  }
  detail::bad_signature("no such parameter");
  return 0;
}

}  // namespace vorn::python
