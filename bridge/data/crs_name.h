#pragma once
// A system's shown name made in a language other than the one in effect when
// it was read, as a report in its own language needs it.

#include <string>

#include "data/crs.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

// The name as CRS::fromSRS would make it in `language`; the stored name when
// the WKT no longer parses.
std::string nameIn(const CRS& crs, const toolkit::Language& language);

}  // namespace kestrow::data
