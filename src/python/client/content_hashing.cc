#include "python/client/content_hashing.h"

#include <algorithm>
#include <limits>
#include <utility>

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

}  // namespace

asio::awaitable<std::vector<Commitment>> hash_contents(std::vector<std::span<const std::uint8_t>> contents,
                                                       runtime::HashingProgress made) {
  Hashing hashing(std::move(contents));
  if (hashing.left() < kHashInPlaceLimit) {
    hashing.advance(std::numeric_limits<std::size_t>::max());
  } else {
    // The steps run while this frame waits for them (a cancellation waits
    // for a running step), so they may refer to it.
    co_await runtime::run_on_hashing_threads(made, hashing.left(), [&hashing] { return hashing.advance(kHashChunk); });
  }
  co_return std::move(hashing).digests();
}

asio::awaitable<Commitment> hash_content(std::span<const std::uint8_t> content, runtime::HashingProgress made) {
  std::vector<Commitment> digests = co_await hash_contents({content}, made);
  co_return digests.front();
}

}  // namespace vorn::python
