#include "crypto/aes_ctr.h"

#include <openssl/evp.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/thread_starts.h"

namespace vorn::crypto {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

bool overlap_partially(std::span<const uint8_t> a, std::span<uint8_t> b) {
  if (a.empty() || a.data() == b.data()) return false;
  std::less<const uint8_t*> lt;
  const uint8_t* a0 = a.data();
  const uint8_t* b0 = b.data();
  return lt(a0, b0 + b.size()) && lt(b0, a0 + a.size());
}

// The keystream XOR of `in` into `out` from block number `first_block` on.
bool ctr_from_block(std::span<const uint8_t, kAes256KeySize> key, uint64_t first_block, const uint8_t* in, uint8_t* out,
                    size_t size) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  uint8_t iv[16] = {};
  for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<uint8_t>(first_block >> (8 * i));
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), iv) != 1) return false;
  // The update length is an int: go in chunks; the counter carries over between them.
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; done < size;) {
    const size_t n = std::min(kChunk, size - done);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

base::Status<> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key, std::span<const uint8_t> in,
                                  std::span<uint8_t> out, unsigned threads) {
  if (in.size() != out.size()) return base::fail("AES-256-CTR output size differs from input size");
  if (overlap_partially(in, out)) return base::fail("AES-256-CTR input and output overlap");
  if (in.empty()) return base::ok_unit;

  constexpr size_t kBlock = 16;
  constexpr size_t kMinChunk = size_t{1} << 20;
  if (threads == 0) {
    threads = in.size() < kAesCtrParallelThreshold ? 1 : std::max(1u, std::thread::hardware_concurrency());
  }
  const size_t blocks = (in.size() + kBlock - 1) / kBlock;
  const size_t chunks = std::min<size_t>({threads, blocks, std::max<size_t>(1, in.size() / kMinChunk)});
  if (chunks <= 1) {
    if (!ctr_from_block(key, 0, in.data(), out.data(), in.size())) return base::fail("AES-256-CTR failed");
    return base::ok_unit;
  }

  // A large output is usually fresh memory: asking for huge pages before the
  // first write saves most of its page faults. Only whole 2 MiB pages inside
  // the buffer are advised; the advice is a hint and may be refused.
  {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + out.size()) & ~(kHugePage - 1);
    if (last > first) ::madvise(out.data() + (first - begin), last - first, MADV_HUGEPAGE);
  }

  // Whole blocks per chunk; the last chunk takes the rest.
  const size_t blocks_per_chunk = (blocks + chunks - 1) / chunks;
  std::atomic<bool> failed{false};
  auto run = [&](size_t index) {
    const size_t begin = index * blocks_per_chunk * kBlock;
    if (begin >= in.size()) return;
    const size_t size = std::min(blocks_per_chunk * kBlock, in.size() - begin);
    if (!ctr_from_block(key, index * blocks_per_chunk, in.data() + begin, out.data() + begin, size)) {
      failed.store(true);
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(chunks - 1);
  {
    // No thread starts while gRPC starts its own (base/thread_starts.h): the
    // chunks then run here, as they do when no thread is to be had.
    std::shared_lock gate(base::thread_starts_gate(), std::try_to_lock);
    try {
      for (size_t i = 1; gate.owns_lock() && i < chunks; ++i) workers.emplace_back(run, i);
    } catch (const std::exception&) {
      // No more threads (or memory for one) to be had.
    }
  }
  for (size_t i = workers.size() + 1; i < chunks; ++i) run(i);
  run(0);
  for (auto& worker : workers) worker.join();
  if (failed.load()) return base::fail("AES-256-CTR failed");
  return base::ok_unit;
}

base::Result<std::vector<uint8_t>> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key,
                                                      std::span<const uint8_t> in) {
  std::vector<uint8_t> out(in.size());
  VORN_CHECK(aes256_ctr_zero_iv(key, in, std::span<uint8_t>(out)));
  return out;
}

}  // namespace vorn::crypto
