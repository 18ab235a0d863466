#include "app/tool_icons.h"

#include <map>

namespace kestrow::app {

std::string ToolIcons::symbol(std::string_view tool) {
  static const std::map<std::string, std::string, std::less<>> icons = {
      {"opgd", "strata"},
      {"lisp", "scope"},
      {"gc", "hexgrid"},
      {"gos", "network"},
      {"gcf", "tree"},
      {"sda", "rings"},
      {"sdo", "outlier"},
      {"sie", "pie"},
      {"dsi", "bulb"},
      {"data.csv-points", "pin"},
      {"data.reproject", "globe"},
      {"data.raster-grid", "grid"},
      {"data.join", "link"},
      {"data.calculate", "function"},
      {"data.clip", "scissors"},
  };
  auto it = icons.find(tool);
  return it == icons.end() ? "wrench" : it->second;
}

}  // namespace kestrow::app
