// Internal: makes sure libsodium is initialised before its first use.
#pragma once

namespace vorn::crypto::detail {

void ensure_sodium();

}  // namespace vorn::crypto::detail
