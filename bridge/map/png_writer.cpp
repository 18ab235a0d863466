#include "map/png_writer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include <zlib.h>

namespace kestrow::map::PNGWriter {
namespace {

const std::array<std::uint32_t, 256>& crcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

std::uint32_t crcUpdate(std::uint32_t c, std::span<const std::uint8_t> bytes) {
  const auto& table = crcTable();
  for (const std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c;
}

void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const std::span<const std::uint8_t> covered(out.data() + typeAt, out.size() - typeAt);
  be32(out, crcUpdate(0xFFFFFFFFu, covered) ^ 0xFFFFFFFFu);
}

constexpr std::uint64_t kMaxSide = 0xFFFFFFFFull;
// The PNG standard caps a chunk's length at 2^31 − 1.
constexpr std::uint64_t kMaxChunk = 0x7FFFFFFFull;

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0;
  return crcUpdate(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t mod = 65521;
  // 5552 bytes is the longest run whose sums cannot overflow 32 bits before
  // reducing; reducing then gives the same value as reducing at every byte.
  constexpr std::size_t run = 5552;
  std::uint32_t s1 = 1, s2 = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = std::min(bytes.size(), i + run);
    for (; i < end; ++i) {
      s1 += bytes[i];
      s2 += s1;
    }
    s1 %= mod;
    s2 %= mod;
  }
  return (s2 << 16) | s1;
}

std::vector<std::uint8_t> png(const data::CGImage& image) {
  const std::int64_t width = image.width(), height = image.height();
  if (width < 0 || height < 0 || static_cast<std::uint64_t>(width) > kMaxSide ||
      static_cast<std::uint64_t>(height) > kMaxSide) {
    return {};
  }
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  const std::vector<std::uint8_t>& pixels = image.premultipliedRGBA();
  if (w != 0 && h > pixels.size() / 4 / w) return {};
  const std::uint64_t rowBytes = 4 * w + 1;
  const std::uint64_t scanBytes = rowBytes * h;  // at most the pixel bytes plus one per row
  if (compressBound(static_cast<uLong>(scanBytes)) > kMaxChunk) return {};

  // Straight colour is (c·255 + ⌊a/2⌋) / a; the quotient comes from a 32-bit
  // reciprocal per alpha, exact for dividends below 2^16 and divisors below 2^8.
  // For alpha 255 it gives c back, and alpha 0 keeps c by a select, so the loop
  // has no branch on the pixel values.
  std::array<std::uint64_t, 256> reciprocal{};
  for (std::uint64_t a = 1; a < 256; ++a) reciprocal[a] = (std::uint64_t{1} << 32) / a + 1;

  std::unique_ptr<std::uint8_t[]> scan(new std::uint8_t[static_cast<std::size_t>(scanBytes)]);
  std::uint8_t* o = scan.get();
  const std::uint8_t* p = pixels.data();
  for (std::uint64_t y = 0; y < h; ++y) {
    *o++ = 0;
    for (std::uint64_t x = 0; x < w; ++x, p += 4, o += 4) {
      const std::uint32_t a = p[3];
      const std::uint64_t m = reciprocal[a];
      const std::uint32_t half = a / 2u;
      for (int k = 0; k < 3; ++k) {
        const auto q = static_cast<std::uint32_t>(((p[k] * 255u + half) * m) >> 32);
        o[k] = static_cast<std::uint8_t>(a == 0 ? p[k] : std::min(q, 255u));
      }
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  const std::span<const std::uint8_t> scanlines(scan.get(), static_cast<std::size_t>(scanBytes));

  // Deflated at zlib's fastest level: a map's pictures are mostly runs of
  // one colour, which even that level packs to a small share of their bytes.
  std::vector<std::uint8_t> idat(static_cast<std::size_t>(compressBound(static_cast<uLong>(scanBytes))));
  uLongf idatBytes = static_cast<uLongf>(idat.size());
  if (compress2(idat.data(), &idatBytes, scanlines.data(), static_cast<uLong>(scanlines.size()), Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  idat.resize(static_cast<std::size_t>(idatBytes));

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(8 + 25 + 12 + idatBytes + 12));
  static constexpr std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  out.insert(out.end(), std::begin(signature), std::end(signature));
  std::vector<std::uint8_t> ihdr;
  be32(ihdr, static_cast<std::uint32_t>(w));
  be32(ihdr, static_cast<std::uint32_t>(h));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace kestrow::map::PNGWriter
