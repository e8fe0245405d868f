// Included first in every file of a VORN_FUZZ build (clang 14 with libstdc++ 12).
//
// clang 14 evaluates std::pair's conditionally explicit default constructor while it
// instantiates the class, so std::pair<AuthorityPublicKeyBytes, VornError> asks whether
// VornError is implicitly default-constructible while VornError's own variant holds a
// vector of that very pair, still incomplete: the build fails where g++ defers the check.
// The answer is known (VornError is an aggregate of one std::variant, which
// default-constructs its first alternative), so it is given here and the recursive
// instantiation never starts.
#pragma once

#include <type_traits>

namespace vorn::types {
struct VornError;
}

template <>
struct std::__is_implicitly_default_constructible<vorn::types::VornError> : std::true_type {};
