#pragma once
// The library's own bitmap: premultiplied RGBA bytes, rows from the top.
// Shared by reference and never changed after it is made.

#include <cstdint>
#include <memory>
#include <vector>

#include "data/content_serial.h"

namespace kestrow::data {

class CGImage {
 public:
  // Kept as given; the caller passes width × height × 4 bytes.
  CGImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> premultipliedRGBA)
      : width_(width), height_(height), bytes_(std::move(premultipliedRGBA)) {}

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  const std::vector<std::uint8_t>& premultipliedRGBA() const { return bytes_; }
  // Tells this picture from every other, a copy included.
  std::uint64_t serial() const { return serial_.value(); }

 private:
  std::int64_t width_;
  std::int64_t height_;
  std::vector<std::uint8_t> bytes_;
  ContentSerial serial_;
};

using CGImageRef = std::shared_ptr<const CGImage>;

}  // namespace kestrow::data
