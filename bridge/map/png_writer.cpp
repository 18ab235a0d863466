#include "map/png_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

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
constexpr std::uint64_t kStoredBlock = 65535;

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
  const std::uint64_t blocks = std::max<std::uint64_t>(1, (scanBytes + kStoredBlock - 1) / kStoredBlock);
  const std::uint64_t idatBytes = 2 + 5 * blocks + scanBytes + 4;
  if (idatBytes > kMaxChunk) return {};

  std::vector<std::uint8_t> scan(static_cast<std::size_t>(scanBytes));
  std::uint8_t* o = scan.data();
  const std::uint8_t* p = pixels.data();
  for (std::uint64_t y = 0; y < h; ++y) {
    *o++ = 0;
    for (std::uint64_t x = 0; x < w; ++x, p += 4, o += 4) {
      const std::uint8_t a = p[3];
      if (a == 0 || a == 255) {
        o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = a;
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        const unsigned v = (static_cast<unsigned>(p[k]) * 255u + a / 2u) / a;
        o[k] = static_cast<std::uint8_t>(std::min(v, 255u));
      }
      o[3] = a;
    }
  }

  std::vector<std::uint8_t> idat;
  idat.reserve(static_cast<std::size_t>(idatBytes));
  idat.push_back(0x78);
  idat.push_back(0x01);
  std::uint64_t pos = 0;
  do {
    const std::uint64_t len = std::min(scanBytes - pos, kStoredBlock);
    idat.push_back(pos + len == scanBytes ? 1 : 0);
    const auto l16 = static_cast<std::uint16_t>(len);
    const auto n16 = static_cast<std::uint16_t>(~l16);
    idat.push_back(static_cast<std::uint8_t>(l16));
    idat.push_back(static_cast<std::uint8_t>(l16 >> 8));
    idat.push_back(static_cast<std::uint8_t>(n16));
    idat.push_back(static_cast<std::uint8_t>(n16 >> 8));
    idat.insert(idat.end(), scan.begin() + static_cast<std::ptrdiff_t>(pos),
                scan.begin() + static_cast<std::ptrdiff_t>(pos + len));
    pos += len;
  } while (pos < scanBytes);
  be32(idat, adler32(scan));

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
