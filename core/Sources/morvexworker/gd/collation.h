#pragma once
// The fixed collation order of stratum labels: punctuation before digits before
// letters, letters without regard to case first, every non-ASCII character after
// all ASCII ones. It does not depend on the host's locale, so label order and the
// stratum numbers built from it are the same on every machine.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvex::gd {

// One (weight, uppercase flag) pair per character of the UTF-8 text.
using CollationKey = std::vector<std::pair<int32_t, int32_t>>;

CollationKey collation_key(const std::string& text);

// Strict "less than" of the collation order; a total order on distinct byte strings.
bool label_less(const std::string& a, const std::string& b);

// The same order on texts whose keys are already built (for sorting long lists).
bool label_less_keyed(const std::string& a, const CollationKey& ka, const std::string& b,
                      const CollationKey& kb);

}  // namespace morvex::gd
