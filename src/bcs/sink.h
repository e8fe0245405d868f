// Destinations of canonical bytes. One writer per record serves every sink, so a
// buffer, a signer's buffer and a running hash see identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::bcs {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::span<const uint8_t> bytes) = 0;
};

// Appends to an owned byte vector.
class BufferSink final : public Sink {
 public:
  void write(std::span<const uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& bytes() const& { return bytes_; }
  std::vector<uint8_t> take() && { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Counts bytes without keeping them.
class SizeSink final : public Sink {
 public:
  void write(std::span<const uint8_t> bytes) override { size_ += bytes.size(); }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

}  // namespace vorn::bcs
