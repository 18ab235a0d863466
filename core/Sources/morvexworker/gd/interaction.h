#pragma once
// Interaction strata: the overlay of two stratifications of the same rows. Each
// distinct pair of strata forms one stratum labelled "<label a>_<label b>", and the
// strata are numbered in the sorted order of those labels.
#include <cstdint>
#include <functional>
#include <string>

#include "gd/stratification.h"

namespace morvex::gd {

using LabelOrder = std::function<bool(const std::string&, const std::string&)>;

// "NA" for the missing code, else the stratum's label; a code without a label is
// error code 2.
std::string stratum_label(const Stratification& s, int32_t code);

// An empty order sorts the combined labels byte-wise.
Stratification interaction_strata(const Stratification& a, const Stratification& b,
                                  const LabelOrder& order);

// The same result with label_less built in, indexing pairs directly while the
// pair space stays small against the row count.
Stratification collated_interaction(const Stratification& a, const Stratification& b);

}  // namespace morvex::gd
