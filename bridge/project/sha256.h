#pragma once
// SHA-256 (FIPS 180-4) of our own, streamed: files of any size are hashed one
// 1 MiB chunk at a time. Whole blocks are compressed straight from the
// caller's buffer, on the processor's SHA extensions when it has them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kestrow::project {

struct FileDigest {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t bytes = 0;
};

class SHA256Hash {
 public:
  static constexpr std::size_t fileChunkBytes = 1048576;

  SHA256Hash();

  void update(std::uint8_t byte);
  void update(std::span<const std::uint8_t> bytes);
  void update(const void* data, std::size_t size) { update({static_cast<const std::uint8_t*>(data), size}); }
  // Pads the state in place: finalise once, then no further update.
  std::array<std::uint8_t, 32> finalize();

  static std::string hex(std::span<const std::uint8_t> bytes);
  static std::string hash(std::span<const std::uint8_t> bytes);
  static std::string hash(std::string_view text);
  // std::filesystem::filesystem_error when the file cannot be opened or read;
  // only regular files (after following links) are read, so a FIFO or device
  // fails at once instead of blocking.
  static FileDigest hashFile(const std::filesystem::path& fileAt);

  std::uint64_t length() const { return length_; }

 private:
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

namespace sha256_kernels {
// Compress `count` consecutive 64-byte blocks into `h`.
using Kernel = void (*)(std::uint32_t* h, const std::uint8_t* blocks, std::size_t count);
void portable(std::uint32_t* h, const std::uint8_t* blocks, std::size_t count);
void shaExtensions(std::uint32_t* h, const std::uint8_t* blocks, std::size_t count);
// CPUID leaf 7 reports the SHA extensions (and leaf 1 SSSE3 and SSE4.1).
bool processorHasShaExtensions();
// The kernel chosen for this processor, once per process.
Kernel selected();
}  // namespace sha256_kernels

}  // namespace kestrow::project
