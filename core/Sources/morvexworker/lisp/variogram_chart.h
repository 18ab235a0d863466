#pragma once
// The semivariogram chart of the LISP report: the sample variogram of y, the
// fitted exponential model, the sill, the practical range a and the local
// extent kappa, with labels placed where the axes leave room for them.
#include <span>
#include <string>

#include "core/json.h"
#include "lisp/pipeline.h"

namespace morvex::methods::lisp {

void add_vline(Json& annotations, double value);

// Text labels at x0 + dx, or ending at x0 - dx to the left.
struct TextLabels {
  double dx = 0.0;
  Json& annotations;
  void add_text_label(const std::string& text, double x0, double y, bool to_the_left) const;
};

// The semivariogram of the response named `response`, its fitted curve and
// the local extent. The distance axis spans the empirical bins; a fit that
// failed, or whose κ reaches past every distance between the points, does
// not stretch it, and its a and κ are then named in the caption instead.
Json variogram_chart(const LispResult& lisp, const std::string& response, std::span<const double> curve_dist,
                     std::span<const double> curve_gamma);

}  // namespace morvex::methods::lisp
