#pragma once
// The settings of one "sie" run, built once and read by every SIE computation.
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::methods::sie {

struct SieSettings {
  int32_t nbins = 20;                      // equal-frequency bins of y and of the residuals
  std::vector<int32_t> scales{4, 6, 8, 10};  // grid sizes g, in run order, repeats kept
  double tau = 1.0;                        // temperature of the scale weights
  std::string y_name = "y";                // the observed field, as messages name it
};

}  // namespace morvex::methods::sie
