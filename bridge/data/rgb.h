#pragma once
// The data layers' colour: three doubles, nominally 0 to 1, kept as given.

#include <array>
#include <cstdint>

namespace kestrow::data {

struct RGB {
  double r = 0;
  double g = 0;
  double b = 0;

  // Each channel: 0 when v <= 0, else the integer part of min(1, v) × 255 + 0.5.
  std::array<std::uint8_t, 3> bytes() const {
    auto channel = [](double v) -> std::uint8_t {
      if (!(v > 0)) return 0;
      return static_cast<std::uint8_t>((v < 1 ? v : 1.0) * 255 + 0.5);
    };
    return {channel(r), channel(g), channel(b)};
  }

  friend bool operator==(const RGB&, const RGB&) = default;
};

}  // namespace kestrow::data
