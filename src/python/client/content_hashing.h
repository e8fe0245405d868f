// Where the content methods hash their content (encrypted weights, data).
#pragma once

#include <cstddef>
#include <functional>

#include <asio/awaitable.hpp>

namespace vorn::python {

// Content from which hashing leaves the thread the body runs on: below it,
// hashing costs at most about a millisecond of CPU.
inline constexpr std::size_t kHashInPlaceLimit = std::size_t{1} << 20;

// Runs `hash`, which hashes `size` bytes of content in all: where the body
// runs under kHashInPlaceLimit, on the runtime's hashing threads from it
// (runtime::run_on_hashing_threads), so that no runtime worker, which every
// client shares, is held for the hundreds of milliseconds a large content
// takes. A body cancelled while its hashing is still queued ends without it.
asio::awaitable<void> hash_content(std::size_t size, std::function<void()> hash);

}  // namespace vorn::python
