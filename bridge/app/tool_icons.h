#pragma once
// The name of the icon the host draws for a tool.

#include <string>
#include <string_view>

namespace kestrow::app {

struct ToolIcons {
  // Exact ids only (case matters); every other tool gets "wrench".
  static std::string symbol(std::string_view tool);
};

}  // namespace kestrow::app
