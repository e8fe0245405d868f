// Where the content methods hash their content (encrypted weights, data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/side_threads.h"
#include "sdk/crypto_utils.h"

namespace vorn::python {

// Content of which the body hashes less than this in all is hashed where the
// body runs: it costs at most about a millisecond of CPU there.
inline constexpr std::size_t kHashInPlaceLimit = std::size_t{1} << 20;

// Larger content is hashed on the runtime's hashing threads in chunks of this
// size (some 4 ms of CPU each), between which the hashing threads may turn
// to other bodies' content.
inline constexpr std::size_t kHashChunk = std::size_t{4} << 20;

// The commitment (crypto_utils::commitment) of each of `contents`, in order.
// Under kHashInPlaceLimit in all, hashed where the body runs. From it on, on
// the runtime's hashing threads, a chunk per step, so that no runtime
// worker, which every client shares, is held for the hundreds of
// milliseconds a large content takes. `made` is the call's mark
// (runtime::hashing_progress_mark), taken as its method is called, on the
// calling thread, so that the hash ranks by when the call was made rather
// than by when its body reached the hash; its size is its bytes.
// runtime::run_on_hashing_threads (side_threads.h) states when it is due
// and the order that follows. A body cancelled meanwhile stops hashing once
// the chunk being hashed is done (a few milliseconds); its content is let
// go then. A hashing thread that cannot be started, while none runs, fails
// the body with runtime::ThreadStartFailure.
asio::awaitable<std::vector<sdk::crypto_utils::Commitment>> hash_contents(
    std::vector<std::span<const std::uint8_t>> contents, runtime::HashingProgress made);

// The commitment of one content, as hash_contents.
asio::awaitable<sdk::crypto_utils::Commitment> hash_content(std::span<const std::uint8_t> content,
                                                            runtime::HashingProgress made);

}  // namespace vorn::python
