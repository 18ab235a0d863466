// The sdo toolset led through its three steps from the tool panel: positive
// and negative outlier strengths within radii in the layers' metres, with the
// outlier maps of the selected variables.
#define KESTROW_SD_SUITE KestrowSdoToolHostTest
#include "app/host/testing_sd_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "sdo"); }

const SDCase& sdCase() {
  static const SDCase c{"sdo",
                        {{"buffers", "200, 400, 600"}},
                        "500",
                        "tools.sdo.field_title.fbb322",
                        {"group", "category", "operator", "scale", "buffer", "sign"},
                        {"outliermaps", "predictionplot", "cvplot", "scatter"},
                        {{"s", "0", "2", ""},
                         {"statistic", "Number of outlier cells", "Sum of standardised deviations", ""},
                         {"statistic", "Sum of deviations", "Sum of standardised deviations", ""},
                         {"min_cells", "0", "10", ""},
                         {"min_cells", "1000000000", "10", ""}},
                        {"m", "m"},
                        false};
  return c;
}

// The radii are in the unit of the layers' own system, which the form names
// as soon as the layers are chosen; in degrees, which sdo does not measure
// in, the empty radius box says why.
TEST(KestrowSdoToolHostTest, TheRadiiShowTheUnitOfTheLayersSystem) {
  expectLengthUnitInEverySystem("sdo", {"samples", "grid"}, "buffers", "tools.sdo.layers_units.dc2df9");
}

}  // namespace kestrow::host_testing
