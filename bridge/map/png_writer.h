#pragma once
// PNG files of raster and cell images: 8-bit RGBA, one IDAT deflated by
// zlib, filter 0 on every row, the chunks framed with their CRC-32.

#include <cstdint>
#include <span>
#include <vector>

#include "data/cg_image.h"

namespace kestrow::map::PNGWriter {

// The whole file. Empty for a size outside 0 to 2^32 − 1, a pixel list shorter
// than 4 × width × height bytes, or a zlib stream a single chunk cannot carry.
std::vector<std::uint8_t> png(const data::CGImage& image);

// The checksums of the framing, exposed for tests and benchmarks.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

}  // namespace kestrow::map::PNGWriter
