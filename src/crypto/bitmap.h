// A compressed bitmap of 32-bit indices (the signers of a quorum signature), held by
// libroaring and exchanged in its standard portable serialisation.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/result.h"

struct roaring_bitmap_s;

namespace vorn::crypto {

class CompressedBitmap {
 public:
  CompressedBitmap();  // empty
  ~CompressedBitmap();
  CompressedBitmap(const CompressedBitmap& other);
  CompressedBitmap& operator=(const CompressedBitmap& other);
  // A moved-from bitmap is empty.
  CompressedBitmap(CompressedBitmap&& other) noexcept;
  CompressedBitmap& operator=(CompressedBitmap&& other) noexcept;

  // Reads the portable serialisation, which must fill `bytes` exactly. The layout is checked
  // in full before libroaring loads it: known cookie, at most 65536 containers in increasing
  // key order, every container inside the input, array values strictly increasing, runs
  // ordered, non-overlapping and inside their 16-bit range, cardinalities as stated and each
  // container in the form its cardinality calls for. Failures read "invalid bitmap: {why}".
  static base::Result<CompressedBitmap> deserialize(std::span<const uint8_t> bytes);

  // The portable serialisation (array and bitset containers; runs only when read that way).
  std::vector<uint8_t> serialize() const;

  void add(uint32_t index);
  bool contains(uint32_t index) const;
  uint64_t cardinality() const;
  bool empty() const { return cardinality() == 0; }

  // Indices in increasing order.
  std::vector<uint32_t> values() const;
  // Calls `visit` with each index in increasing order until it returns false.
  void for_each(const std::function<bool(uint32_t)>& visit) const;

  friend bool operator==(const CompressedBitmap& a, const CompressedBitmap& b);

 private:
  explicit CompressedBitmap(roaring_bitmap_s* bitmap) : bitmap_(bitmap) {}
  const roaring_bitmap_s* get() const;  // the bitmap, or a shared empty one after a move

  roaring_bitmap_s* bitmap_;  // null only after a move
};

}  // namespace vorn::crypto
