#include "data/rgb.h"

namespace kestrow::data {

toolkit::Json rgbToJSON(const RGB& color) { return color.hex(); }

RGB rgbFromJSON(const toolkit::Json& j, const toolkit::CodingPath& path) {
  return RGB::fromHex(toolkit::coding::readString(j, path));
}

}  // namespace kestrow::data
