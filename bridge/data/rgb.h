#pragma once
// The data layers' colour is the chart model's: one hex reading, one rounding
// to bytes and one L*a*b* conversion for maps and charts alike.

#include "charts/chart_palette.h"

namespace kestrow::data {

using RGB = charts::RGB;

}  // namespace kestrow::data
