// The sda toolset led through its three steps from the tool panel: quantile
// variables within radii in kilometres, computed on longitude and latitude
// that the bridge derives from the layers' RD New coordinates.
#define KESTROW_SD_SUITE KestrowSdaToolHostTest
#include "app/host/testing_sd_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "sda"); }

const SDCase& sdCase() {
  static const SDCase c{"sda",
                        {{"buffers", "0.15, 0.3, 0.45"}, {"quantiles", "0, 0.1, 0.5, 0.9, 1"}},
                        "0.5",
                        "tools.sda.field_title.24dc02",
                        {"group", "category", "operator", "scale", "buffer", "tau"},
                        {"predictionplot", "cvplot", "scatter"},
                        {{"quantiles", "0, 1", "0, 0.1, 0.5, 0.9, 1", ""},
                         {"quantiles", "0.5", "0, 0.1, 0.5, 0.9, 1", ""}},
                        {"km", "km"},
                        true};
  return c;
}

}  // namespace kestrow::host_testing
