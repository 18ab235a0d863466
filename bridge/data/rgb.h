#pragma once
// The data layers' colour is the chart model's: one hex reading, one rounding
// to bytes and one L*a*b* conversion for maps and charts alike.

#include "charts/chart_palette.h"
#include "toolkit/json_coding.h"

namespace kestrow::data {

using RGB = charts::RGB;

// A colour in stored styles is its hex text; a non-string is a decoding error,
// while an unreadable text reads as black.
toolkit::Json rgbToJSON(const RGB& color);
RGB rgbFromJSON(const toolkit::Json& j, const toolkit::CodingPath& path = {});

}  // namespace kestrow::data
