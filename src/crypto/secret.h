// Holders of secret bytes (private keys, seeds, mnemonic phrases) that overwrite them with
// zeros when released. They move without leaving a copy behind and copy only on request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vorn::crypto {

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipe(void* data, size_t size);
inline void wipe(std::span<uint8_t> bytes) { wipe(bytes.data(), bytes.size()); }
// Wipes the whole buffer of the string (its capacity, not only its length), then empties it.
void wipe(std::string& text);

// Compares in time that depends only on the length.
bool equal_constant_time(std::span<const uint8_t> a, std::span<const uint8_t> b);

// A fixed number of secret bytes, zero when default-built.
template <size_t N>
class SecretArray {
 public:
  static constexpr size_t kSize = N;

  SecretArray() = default;
  explicit SecretArray(std::span<const uint8_t, N> bytes) {
    for (size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
  }
  ~SecretArray() { wipe(bytes_.data(), N); }

  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { wipe(other.bytes_.data(), N); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      wipe(other.bytes_.data(), N);
    }
    return *this;
  }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;

  // An independent copy; the caller asks for it by name.
  SecretArray copy() const { return SecretArray(std::span<const uint8_t, N>(bytes_)); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t size() { return N; }
  std::span<uint8_t, N> span() { return std::span<uint8_t, N>(bytes_); }
  std::span<const uint8_t, N> span() const { return std::span<const uint8_t, N>(bytes_); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }

  friend bool operator==(const SecretArray& a, const SecretArray& b) { return equal_constant_time(a.span(), b.span()); }

 private:
  std::array<uint8_t, N> bytes_{};
};

// A secret byte string whose length is fixed when it is made (so its buffer is never
// reallocated behind a wipe). Also holds secret text, such as a mnemonic phrase.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size);  // zero-filled
  explicit SecretBytes(std::span<const uint8_t> bytes);
  static SecretBytes from_text(std::string_view text);
  ~SecretBytes() { release(); }

  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  SecretBytes copy() const { return SecretBytes(span()); }

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<uint8_t> span() { return {data_.get(), size_}; }
  std::span<const uint8_t> span() const { return {data_.get(), size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

  // Shortens to the first `size` bytes, wiping the rest; a larger size is ignored.
  void truncate(size_t size);

  friend bool operator==(const SecretBytes& a, const SecretBytes& b) { return equal_constant_time(a.span(), b.span()); }

 private:
  void release();

  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

}  // namespace vorn::crypto
