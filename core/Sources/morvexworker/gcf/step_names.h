#pragma once
// The steps of the gcf, sda and sdo toolsets as their step bars name them, so
// that a message sending the user to a step names the one the user sees.
#include <string>
#include <string_view>

namespace morvex::gcf {

enum class Step { field, select, last };

struct StepName {
  std::string en;
  std::string zh;
};

// label: "GCF", "SDA" or "SDO", the toolset's own label.
StepName step_name(std::string_view label, Step step);

}  // namespace morvex::gcf
