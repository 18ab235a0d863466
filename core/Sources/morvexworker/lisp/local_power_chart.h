#pragma once
// A box chart of local power values, one box per item.
#include <string>
#include <vector>

#include "core/json.h"

namespace morvex::methods::lisp {

// values[i] belongs to names[i]; an item without values keeps its place in
// the order. A null caption is left out.
Json local_power_chart(const std::string& id, Json title, Json item_label,
                       const std::vector<std::string>& names,
                       const std::vector<const std::vector<double>*>& values, Json caption);

}  // namespace morvex::methods::lisp
