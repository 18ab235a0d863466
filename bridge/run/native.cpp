/*
 * Puts a plain C surface over OpenSSL's EVP digest and cipher and over the cpuprobe processor
 * test. Both crypto functions check lengths before the first EVP call, so a refused length costs
 * nothing and writes nothing; a failure further on can leave part of the output written. The
 * exported processor test fetches the real register reads and environment value and passes them to
 * cpuHasAvx2Fma, which takes them as arguments so that others can be injected.
 */
#include "run/native.h"

#include <cstdlib>
#include <limits>
#include <memory>

#include <openssl/evp.h>

#include "probe/platform.h"

namespace {

// The first length refused: 2^32 - 1 still passes. The shift needs a size_t wider than 32 bits.
constexpr std::size_t kLimit32 = std::size_t{1} << 32;
// EVP counts in int: longer inputs go through in pieces of a multiple of the
// block size.
constexpr std::size_t kPiece = std::size_t{1} << 30;

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

extern "C" {

std::int32_t kestrow_sha256(const void* input, std::size_t length, std::uint8_t* output) {
  if (length >= kLimit32) return -1;
  unsigned int n = 0;
  if (EVP_Digest(input, length, output, &n, EVP_sha256(), nullptr) != 1 || n != 32) return -1;
  return 0;
}

std::int64_t kestrow_aes256cbc(std::int32_t encrypt, const std::uint8_t* key, const std::uint8_t* iv,
                               const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                               std::size_t capacity) {
  if (length >= kLimit32 || capacity >= kLimit32) return -1;
  if (encrypt) {
    // Padding adds 1 to 16 bytes: 15 bytes need 16, but 16 need 32.
    if (capacity < 16 * (length / 16 + 1)) return -1;
  } else if (length == 0 || length % 16 != 0 || capacity < length) {
    return -1;
  }
  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return -1;
  // EVP copies the vector into its context; the caller's stays as it was.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) return -1;
  std::size_t written = 0;
  // With length 0 the loop is skipped and the final call alone writes the one padding block.
  for (std::size_t done = 0; done < length;) {
    std::size_t piece = std::min(kPiece, length - done);
    int n = 0;
    if (EVP_CipherUpdate(ctx.get(), output + written, &n, input + done, static_cast<int>(piece)) != 1) return -1;
    // n can differ from piece: when deciphering, EVP holds back the last block until the final
    // call has checked its padding.
    written += static_cast<std::size_t>(n);
    done += piece;
  }
  int n = 0;
  if (EVP_CipherFinal_ex(ctx.get(), output + written, &n) != 1) return -1;
  written += static_cast<std::size_t>(n);
  return static_cast<std::int64_t>(written);
}

std::int32_t kestrow_cpu_has_avx2_fma(void) {
  return kestrow::run::cpuHasAvx2Fma(cpuprobe::platform::processor_register_reads(),
                                     cpuprobe::platform::environment_value(cpuprobe::kNoAvx2Variable));
}

const char* kestrow_cpu_message(std::int32_t language) {
  if (language == 0) {
    return "Kestrow needs a processor with AVX2 and FMA instructions (Intel from 2013, Haswell, or AMD from 2015, "
           "Excavator, and later). This computer's processor does not have them, so Kestrow cannot run here.";
  }
  return "Kestrow 需要支持 AVX2 和 FMA 指令的处理器（Intel 2013 年的 Haswell 或 AMD 2015 年的 Excavator 及以后）。"
         "这台电脑的处理器不支持，因此无法运行 Kestrow。";
}
}

namespace kestrow::run {

std::int32_t cpuHasAvx2Fma(const cpuprobe::RegisterReads& reads, const char* noAvx2Value) {
  return cpuprobe::probe_answer(noAvx2Value, reads) ? 1 : 0;
}

}  // namespace kestrow::run
