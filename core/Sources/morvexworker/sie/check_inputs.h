#pragma once
// The check of one model's data and of the grid scales, before any computation.
#include <span>

#include "sie/settings.h"

namespace morvex::methods::sie {

// The observation side alone, shared by every model: equal lengths, no missing
// value in y, coord_x or coord_y, then scales that are all at least 2.
void check_observations(std::span<const double> y, std::span<const double> coord_x,
                        std::span<const double> coord_y, const SieSettings& settings);

// Equal lengths, then no missing value (y, y_hat, coord_x, coord_y in turn; a
// missing y named by the settings' y_name, with its count), then scales that
// are all at least 2; the first failure raises.
void check_inputs(std::span<const double> y, std::span<const double> y_hat,
                  std::span<const double> coord_x, std::span<const double> coord_y,
                  const SieSettings& settings);

}  // namespace morvex::methods::sie
