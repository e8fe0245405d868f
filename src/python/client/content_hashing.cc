#include "python/client/content_hashing.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "runtime/side_threads.h"

namespace vorn::python {
namespace {

using sdk::crypto_utils::Commitment;

// The hashing of a list of contents, one after another, resumable after any
// number of bytes.
class Hashing {
 public:
  explicit Hashing(std::vector<std::span<const std::uint8_t>> contents) : contents_(std::move(contents)) {
    for (std::span<const std::uint8_t> content : contents_) left_ += content.size();
    digests_.reserve(contents_.size());
  }

  // Bytes not hashed yet.
  std::size_t left() const { return left_; }

  // Hashes up to `budget` more bytes; returns the bytes left, 0 once every
  // content is hashed.
  std::size_t advance(std::size_t budget) {
    while (digests_.size() < contents_.size()) {
      std::span<const std::uint8_t> content = contents_[digests_.size()];
      std::size_t piece = std::min(budget, content.size() - offset_);
      hasher_.update(content.subspan(offset_, piece));
      offset_ += piece;
      left_ -= piece;
      budget -= piece;
      if (offset_ < content.size()) return left_;  // the budget is spent
      digests_.push_back(hasher_.finish());        // the hasher starts over, empty
      offset_ = 0;
    }
    return 0;
  }

  std::vector<Commitment> digests() && { return std::move(digests_); }

 private:
  std::vector<std::span<const std::uint8_t>> contents_;
  std::vector<Commitment> digests_;
  sdk::crypto_utils::CommitmentHasher hasher_;
  std::size_t offset_ = 0;  // into the content being hashed
  std::size_t left_ = 0;    // of all contents
};

// When a hash of `size` bytes made at `made` is due on the hashing threads.
runtime::Due due_of(CallMade made, std::size_t size) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  auto per_mib = kNominalHashTimePerMiB;
  return made + size / kMiB * per_mib + size % kMiB * per_mib / kMiB;
}

}  // namespace

CallMade call_made() {
  // Later than the last taken, by a tick at least: calls made within one
  // tick of the clock still rank in the order made.
  static std::atomic<CallMade::rep> last{0};
  CallMade::rep now = std::chrono::steady_clock::now().time_since_epoch().count();
  CallMade::rep before = last.load(std::memory_order_relaxed);
  do {
    now = std::max(now, before + 1);
  } while (!last.compare_exchange_weak(before, now, std::memory_order_relaxed));
  return CallMade(CallMade::duration(now));
}

asio::awaitable<std::vector<Commitment>> hash_contents(std::vector<std::span<const std::uint8_t>> contents,
                                                       CallMade made) {
  Hashing hashing(std::move(contents));
  if (hashing.left() < kHashInPlaceLimit) {
    hashing.advance(std::numeric_limits<std::size_t>::max());
  } else {
    // The steps run while this frame waits for them (a cancellation waits
    // for a running step), so they may refer to it.
    co_await runtime::run_on_hashing_threads(due_of(made, hashing.left()),
                                             [&hashing] { return hashing.advance(kHashChunk); });
  }
  co_return std::move(hashing).digests();
}

asio::awaitable<Commitment> hash_content(std::span<const std::uint8_t> content, CallMade made) {
  std::vector<Commitment> digests = co_await hash_contents({content}, made);
  co_return digests.front();
}

}  // namespace vorn::python
