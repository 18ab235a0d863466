#pragma once
// The five outputs of a "gos" run: the error of every κ and of every repeat,
// the model comparison, the prediction as fields of the grid (or of the samples
// when no grid is given) and a one-row summary.
#include <array>
#include <string_view>

#include "core/result.h"
#include "gos/preparation.h"
#include "gos/runner.h"

namespace morvex::methods::gos {

// The uncertainty column of each ζ level, in kZetaLevels order.
inline constexpr std::array<std::string_view, 6> kUncertaintyFields = {
    "uncertainty90", "uncertainty95", "uncertainty99", "uncertainty99.5", "uncertainty99.9",
    "uncertainty100"};

// grid is null without a grid. The Result holds no charts.
Result build_result_tables(const GosSettings& settings, const GosSamples& samples,
                           const GosGrid* grid, const GosOutput& out);

}  // namespace morvex::methods::gos
