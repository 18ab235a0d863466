#pragma once
// Class breaks of graduated styles, computed once per values, method and class
// count. Natural breaks over a large layer take long, and every path that
// renders a style asks for them again: choosing the renderer, the field, the
// method, switching the display system, opening the project.

#include <cstdint>
#include <span>
#include <vector>

#include "charts/classify.h"

namespace kestrow::data {

struct ClassBreaks {
  // charts::Classify::breaks, from memory when the same values (by a SHA-256
  // of their bytes), classes and method were classified before in this
  // process. Throws as it does; a stopped computation is not remembered.
  static std::vector<double> of(std::span<const double> values, std::int64_t classes,
                                charts::Classify::Method method, const charts::Classify::Cancelled& cancelled = {});
  // Test seam: nothing remembered, as in a new process.
  static void resetForTesting();
};

}  // namespace kestrow::data
