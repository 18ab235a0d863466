#pragma once
// The coding of a categorical factor's column, restricted to the used rows, into
// strata: the category names and their order, which every result table and chart
// of the method shows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/morvex.h"
#include "gd/stratification.h"

namespace morvex::opgd {
struct FactorInput;
}

namespace morvex::gd {

// The text R 4.2's as.character gives a finite double (15 significant digits,
// fixed or scientific notation, whichever is narrower).
std::string number_label(double x);

}  // namespace morvex::gd

namespace morvex::opgd {

// Keeps the labels some row refers to, in label order, and closes up the codes.
void compact_stratification(const std::vector<std::string>& labels, std::span<const int32_t> raw_codes,
                            gd::Stratification& out);

// Fills strata, int_codes and int_levels of the factor input.
void code_categorical(const morvex_column& column, std::span<const int64_t> used_rows,
                      const std::string& name, FactorInput& out);

}  // namespace morvex::opgd
