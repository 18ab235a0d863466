#pragma once
// A tool whose folder is installed but whose description cannot be read is
// damaged, not missing: every command that names it, or lists the tools,
// says so, with the mend (reinstalling).

#include <optional>
#include <string_view>

#include "toolkit/localized_text.h"

namespace kestrow::app {

// The damaged-tool text when `tool` (a tool's id, or an id within a tool's
// folder as "data.clip") names a damaged tool; none otherwise.
std::optional<toolkit::LocalizedText> damagedTool(std::string_view tool);

}  // namespace kestrow::app
