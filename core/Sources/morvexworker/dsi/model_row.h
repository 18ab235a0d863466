#pragma once
// The DSI runner's record of one model: its name and the eleven values named
// after the output columns that carry them.
#include <string>

namespace morvex::methods::dsi {

struct ModelRow {
  std::string name;
  double delta0_moran = 0;
  double deltar_moran = 0;
  double moran_p_data = 0;
  double moran_p_resid = 0;
  double delta0_q = 0;
  double deltar_q = 0;
  double eta_autocorrelation = 0;
  double eta_heterogeneity = 0;
  double theta_min = 0;
  double theta_probable = 0;
  double theta_max = 0;
};

}  // namespace morvex::methods::dsi
