/*
 * Wraps one libroaring bitmap owned through a single pointer, with deep copies and moves.
 * deserialize first walks the portable layout with validate_portable, which uses Cursor for
 * bounds-checked little-endian reads and counts the indices held. Only after that does libroaring
 * load the bytes, and its cardinality must match the counted total. After a move, reads go through
 * get(), which supplies a shared empty bitmap, and add creates fresh storage. A null return from a
 * libroaring constructor becomes std::bad_alloc through checked.
 */
#include "crypto/bitmap.h"

#include <roaring/roaring.h>

#include <bit>
#include <new>
#include <string>

namespace vorn::crypto {
namespace {

// Cookie of the form without run containers; it is compared whole and followed by a separate
// 32-bit container count.
constexpr uint32_t kCookieNoRuns = 12346;
// Only the low 16 bits hold this value; the high 16 bits hold the container count minus one.
constexpr uint32_t kCookieWithRuns = 12347;
// A run-form header with fewer than this many containers carries no offset table.
constexpr size_t kNoOffsetThreshold = 4;
// A non-run container of at most 4096 values must be an array of 16-bit values; a larger one must
// be a bitset.
constexpr uint32_t kMaxArrayCardinality = 4096;
constexpr size_t kBitsetBytes = 8192;
// One container per possible 16-bit high key.
constexpr size_t kMaxContainers = 65536;

// A null return from libroaring is treated as an allocation failure, so an object never holds null
// except after a move.
roaring_bitmap_t* checked(roaring_bitmap_t* b) {
  if (b == nullptr) throw std::bad_alloc();
  return b;
}

// Bounds-checked little-endian reads over the input.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Written as n <= size - pos, which cannot wrap because pos never passes the size; n + pos could
  // wrap for a huge n such as count * 4.
  bool has(size_t n) const { return n <= bytes_.size() - pos_; }
  bool skip(size_t n) {
    if (!has(n)) return false;
    pos_ += n;
    return true;
  }
  // No bounds check here: callers pass only offsets that an earlier successful skip has covered.
  uint16_t u16_at(size_t offset) const { return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8)); }
  bool u16(uint16_t& v) {
    if (!has(2)) return false;
    v = u16_at(pos_);
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (!has(4)) return false;
    v = static_cast<uint32_t>(bytes_[pos_]) | (static_cast<uint32_t>(bytes_[pos_ + 1]) << 8) |
        (static_cast<uint32_t>(bytes_[pos_ + 2]) << 16) | (static_cast<uint32_t>(bytes_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }
  size_t pos() const { return pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  uint8_t byte_at(size_t offset) const { return bytes_[offset]; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Checks the portable layout; on success `total` is the number of indices it holds.
base::Status<> validate_portable(std::span<const uint8_t> bytes, uint64_t& total) {
  auto bad = [](const std::string& why) { return base::fail("invalid bitmap: " + why); };
  Cursor in(bytes);
  uint32_t cookie = 0;
  if (!in.u32(cookie)) return bad("truncated header");

  size_t count = 0;
  bool with_runs = false;
  size_t run_flags_at = 0;
  if ((cookie & 0xffff) == kCookieWithRuns) {
    with_runs = true;
    // Example: a high half of 2 gives 3 containers and a run-flag bitset of (3 + 7) / 8 = 1 byte.
    count = (cookie >> 16) + 1;
    run_flags_at = in.pos();
    if (!in.skip((count + 7) / 8)) return bad("truncated header");
  } else if (cookie == kCookieNoRuns) {
    uint32_t n = 0;
    if (!in.u32(n)) return bad("truncated header");
    // Capped before count * 4 is used for the skips below.
    if (n > kMaxContainers) return bad("too many containers");
    count = n;
  } else {
    return bad("unknown cookie");
  }

  // Each header entry holds a 16-bit key and a 16-bit cardinality minus one.
  const size_t header_at = in.pos();
  if (!in.skip(count * 4)) return bad("truncated header");
  // Offsets are present in the no-run form, and in the run form from 4 containers up.
  if (!with_runs || count >= kNoOffsetThreshold) {
    if (!in.skip(count * 4)) return bad("truncated header");  // offsets: not needed to read
  }

  total = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t key = in.u16_at(header_at + 4 * i);
    // Stored minus one, so a container holds 1 to 65536 values; 0xffff gives 65536.
    const uint32_t cardinality = uint32_t{in.u16_at(header_at + 4 * i + 2)} + 1;
    // Strictly increasing keys, so duplicate keys are refused as well.
    if (i > 0 && key <= in.u16_at(header_at + 4 * (i - 1))) return bad("container keys out of order");
    // Bit i of the run-flag bitset marks container i as a run container.
    const bool is_run = with_runs && ((in.byte_at(run_flags_at + i / 8) >> (i % 8)) & 1);
    if (is_run) {
      uint16_t runs = 0;
      if (!in.u16(runs)) return bad("truncated container");
      const size_t at = in.pos();
      if (!in.skip(size_t{runs} * 4)) return bad("truncated container");
      uint32_t sum = 0;
      int64_t previous_end = -1;
      for (size_t r = 0; r < runs; ++r) {
        const uint32_t start = in.u16_at(at + 4 * r);
        const uint32_t length = in.u16_at(at + 4 * r + 2);
        // A run covers start through start + length. Example: start 65535 with length 1 would
        // reach 65536, outside the 16-bit range.
        if (start + length > 0xffff) return bad("run out of range");
        // previous_end starts at -1 so that a run may begin at 0. Each later run must start after
        // the end of the one before.
        if (static_cast<int64_t>(start) <= previous_end) return bad("runs out of order");
        previous_end = start + length;
        sum += length + 1;
      }
      if (sum != cardinality) return bad("cardinality mismatch");
    } else if (cardinality <= kMaxArrayCardinality) {
      const size_t at = in.pos();
      if (!in.skip(size_t{cardinality} * 2)) return bad("truncated container");
      // Strict order also excludes duplicates, so the array holds exactly `cardinality` distinct
      // values.
      for (size_t v = 1; v < cardinality; ++v) {
        if (in.u16_at(at + 2 * v) <= in.u16_at(at + 2 * (v - 1))) return bad("array values out of order");
      }
    } else {
      const size_t at = in.pos();
      if (!in.skip(kBitsetBytes)) return bad("truncated container");
      uint32_t ones = 0;
      // The 8192 bytes hold 65536 bits, and their set bits must equal the stated cardinality.
      for (size_t b = 0; b < kBitsetBytes; ++b) ones += static_cast<uint32_t>(std::popcount(in.byte_at(at + b)));
      if (ones != cardinality) return bad("cardinality mismatch");
    }
    total += cardinality;
  }
  // The serialisation must fill the input exactly.
  if (!in.at_end()) return bad("trailing bytes");
  return base::ok_unit;
}

}  // namespace

CompressedBitmap::CompressedBitmap() : bitmap_(checked(roaring_bitmap_create())) {}

CompressedBitmap::~CompressedBitmap() {
  if (bitmap_ != nullptr) roaring_bitmap_free(bitmap_);
}

CompressedBitmap::CompressedBitmap(const CompressedBitmap& other)
    : bitmap_(checked(roaring_bitmap_copy(other.get()))) {}

CompressedBitmap& CompressedBitmap::operator=(const CompressedBitmap& other) {
  if (this != &other) {
    // The copy is made before the old storage is freed, so a failed copy throws and leaves *this
    // unchanged.
    roaring_bitmap_t* copy = checked(roaring_bitmap_copy(other.get()));
    if (bitmap_ != nullptr) roaring_bitmap_free(bitmap_);
    bitmap_ = copy;
  }
  return *this;
}

// A moved-from bitmap holds no storage and behaves as the empty bitmap.
CompressedBitmap::CompressedBitmap(CompressedBitmap&& other) noexcept : bitmap_(other.bitmap_) {
  other.bitmap_ = nullptr;
}

CompressedBitmap& CompressedBitmap::operator=(CompressedBitmap&& other) noexcept {
  // Swaps storage: `other` receives the old bitmap and frees it in its destructor.
  if (this != &other) std::swap(bitmap_, other.bitmap_);
  return *this;
}

const roaring_bitmap_s* CompressedBitmap::get() const {
  // Created on the first call, shared, and never freed; it lets const reads work on a moved-from
  // object.
  static const roaring_bitmap_t* const kEmpty = checked(roaring_bitmap_create());
  return bitmap_ != nullptr ? bitmap_ : kEmpty;
}

base::Result<CompressedBitmap> CompressedBitmap::deserialize(std::span<const uint8_t> bytes) {
  uint64_t total = 0;
  VORN_CHECK(validate_portable(bytes, total));
  roaring_bitmap_t* loaded = roaring_bitmap_portable_deserialize_safe(reinterpret_cast<const char*>(bytes.data()),
                                                                      bytes.size());
  if (loaded == nullptr) return base::fail("invalid bitmap: not readable");
  // Wrapped before the cardinality check so that `loaded` is freed on that failure path.
  CompressedBitmap result(loaded);
  if (roaring_bitmap_get_cardinality(loaded) != total) return base::fail("invalid bitmap: cardinality mismatch");
  return result;
}

std::vector<uint8_t> CompressedBitmap::serialize() const {
  // Sized by libroaring's estimate, then trimmed to the count the serialiser reports written.
  std::vector<uint8_t> out(roaring_bitmap_portable_size_in_bytes(get()));
  const size_t written = roaring_bitmap_portable_serialize(get(), reinterpret_cast<char*>(out.data()));
  out.resize(written);
  return out;
}

void CompressedBitmap::add(uint32_t index) {
  // Storage is absent only after a move.
  if (bitmap_ == nullptr) bitmap_ = checked(roaring_bitmap_create());
  roaring_bitmap_add(bitmap_, index);
}

bool CompressedBitmap::contains(uint32_t index) const { return roaring_bitmap_contains(get(), index); }

uint64_t CompressedBitmap::cardinality() const { return roaring_bitmap_get_cardinality(get()); }

std::vector<uint32_t> CompressedBitmap::values() const {
  std::vector<uint32_t> out(cardinality());
  // Fills the values in increasing order; an empty bitmap skips the call.
  if (!out.empty()) roaring_bitmap_to_uint32_array(get(), out.data());
  return out;
}

void CompressedBitmap::for_each(const std::function<bool(uint32_t)>& visit) const {
  // roaring_iterate takes a C function pointer and a void* argument. The captureless lambda
  // converts to that pointer and forwards each value to `visit`, and a false return stops the
  // walk. The const_cast is needed only to pass the pointer as void*.
  roaring_iterate(
      get(),
      [](uint32_t value, void* param) { return (*static_cast<const std::function<bool(uint32_t)>*>(param))(value); },
      const_cast<std::function<bool(uint32_t)>*>(&visit));
}

bool operator==(const CompressedBitmap& a, const CompressedBitmap& b) {
  // Compares contents, so a moved-from bitmap equals an empty one.
  return roaring_bitmap_equals(a.get(), b.get());
}

}  // namespace vorn::crypto
