/*
 * The English word table, indexed by 11-bit numbers; lookups binary-search it.
 */
#pragma once

#include <array>
#include <string_view>

namespace vorn::keys {

extern const std::array<std::string_view, 2048> kBip39English;

}  // namespace vorn::keys
