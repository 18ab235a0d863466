#include "toolkit/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace kestrow::toolkit {

std::string base64(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock takes an int length; chunks of a multiple of 3 bytes join
  // without padding in between.
  constexpr std::size_t chunk = 3 * (std::size_t{1} << 24);
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t n = std::min(chunk, bytes.size() - at);
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written), bytes.data() + at,
                                    static_cast<int>(n));
    written += static_cast<std::size_t>(len);
  }
  out.resize(written);
  return out;
}

}  // namespace kestrow::toolkit
