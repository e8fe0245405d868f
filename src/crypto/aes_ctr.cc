#include "crypto/aes_ctr.h"

#include <openssl/evp.h>

#include <climits>
#include <functional>
#include <memory>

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

}  // namespace

base::Status<> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key, std::span<const uint8_t> in,
                                  std::span<uint8_t> out) {
  if (in.size() != out.size()) return base::fail("AES-256-CTR output size differs from input size");
  if (overlap_partially(in, out)) return base::fail("AES-256-CTR input and output overlap");
  if (in.empty()) return base::ok_unit;

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const uint8_t iv[16] = {};
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), iv) != 1) {
    return base::fail("AES-256-CTR setup failed");
  }
  // The update length is an int: go in chunks; the counter carries over between them.
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; done < in.size();) {
    const size_t n = std::min(kChunk, in.size() - done);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data() + done, &written, in.data() + done, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n) {
      return base::fail("AES-256-CTR failed");
    }
    done += n;
  }
  return base::ok_unit;
}

base::Result<std::vector<uint8_t>> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key,
                                                      std::span<const uint8_t> in) {
  std::vector<uint8_t> out(in.size());
  VORN_CHECK(aes256_ctr_zero_iv(key, in, std::span<uint8_t>(out)));
  return out;
}

}  // namespace vorn::crypto
