#pragma once
// The library's native functions: the platform's SHA-256 and AES-256-CBC
// (OpenSSL's EVP here), the processor test and its message. Plain C: they
// keep no state, allocate nothing the caller sees, and are safe on many
// threads at once. Every failure is the result -1.

#include <cstddef>
#include <cstdint>

#include "probe/cpu_features.h"

extern "C" {

// The digest of `length` bytes into 32 bytes at `output`; -1 for 2^32 bytes or
// more, before anything is read or written.
std::int32_t kestrow_sha256(const void* input, std::size_t length, std::uint8_t* output);

// AES-256-CBC with PKCS#7 padding; `encrypt` non-zero enciphers. The number of
// bytes written, or -1: lengths that do not fit 32 bits, a capacity below
// 16 * (length / 16 + 1) for enciphering, a deciphering input that is not a
// positive multiple of 16 or longer than the capacity, or bad padding. The
// output is untouched when a length check fails; `iv` is never changed.
std::int64_t kestrow_aes256cbc(std::int32_t encrypt, const std::uint8_t* key, const std::uint8_t* iv,
                               const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                               std::size_t capacity);

// 1 when the processor and the system run AVX2 and FMA code, else 0; 0 on any
// machine when KESTROW_TEST_NO_AVX2 is exactly "1".
std::int32_t kestrow_cpu_has_avx2_fma(void);

// The message shown when the test fails: 0 English, any other value Chinese.
const char* kestrow_cpu_message(std::int32_t language);
}

namespace kestrow::run {

// The processor test with its register reads and environment value given.
std::int32_t cpuHasAvx2Fma(const cpuprobe::RegisterReads& reads, const char* noAvx2Value);

}  // namespace kestrow::run
