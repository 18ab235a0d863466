#pragma once
// Long names of one run repeated, which part from each other only where a
// place is put in ("…APlateau…", "…冻土甲区…"), as a reader's legends hold.

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/unicode.h"

namespace kestrow::charts::testing {

// `run` repeated to `length` characters, with `place` put in before
// character `at`, and no blank at its end (which a legend shows by its sign).
inline std::string repeatedWithPlace(std::string_view run, std::size_t length, std::size_t at, std::string_view place) {
  const std::vector<std::string_view> units = toolkit::graphemeClusters(run);
  std::string out;
  for (std::size_t k = 0; k < length; ++k) {
    if (k == at) out += place;
    out += units[k % units.size()];
  }
  while (out.ends_with(' ')) out.pop_back();
  return out;
}

}  // namespace kestrow::charts::testing
