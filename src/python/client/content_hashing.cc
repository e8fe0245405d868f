#include "python/client/content_hashing.h"

#include <utility>

#include "runtime/side_threads.h"

namespace vorn::python {

asio::awaitable<void> hash_content(std::size_t size, std::function<void()> hash) {
  if (size < kHashInPlaceLimit) {
    hash();
    co_return;
  }
  co_await runtime::run_on_hashing_threads(std::move(hash));
}

}  // namespace vorn::python
