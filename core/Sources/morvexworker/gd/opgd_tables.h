#pragma once
#include <optional>
// The result tables of the "opgd" method and the stratum fields it adds to the
// layer. The output ids and column names are what the bridge reads back.
#include <cstdint>
#include <string>
#include <vector>

#include "core/comparisons.h"
#include "core/morvex.h"
#include "gd/opgd_core.h"

namespace morvex {
class Result;
}

namespace morvex::gd {

// The table text of an interaction type; empty for any other value.
const char* interaction_type_name(uint8_t type);

}  // namespace morvex::gd

namespace morvex::opgd {

// "best", "qsurface", "intervals", "factor", "interaction", "ecological",
// "riskmean" and "risk", then the fields "strata" on the layer when a factor was
// discretised.
void add_result_tables(Result& result, const std::vector<FactorInput>& factors, const Output& output,
                       const std::vector<int64_t>& used_rows, const morvex_table& layer);

// The q that chance alone gives a pair's overlay: its cells on the rows q12
// rests on, (cells - 1) / (rows - 1); NA where it is undefined.
double pair_chance(const Output& output, size_t pair);
// A pair's q12 beside what the run states of it: its test on the pair's
// cells, the q chance alone gives them and the rows it rests on.
cmp::Figure pair_figure(const Output& output, size_t pair);
// What the pair adds to its stronger factor on the rows q12 rests on: its
// gain, the test of the gain and the q the extra cells add by chance alone.
cmp::Figure gain_figure(const Output& output, size_t pair);
// Whether the pair's q12 may be drawn or said as a finding: significant and
// beyond the q chance alone gives its cells, with a type decided, and its gain
// over the stronger factor significant and beyond what its extra cells add by
// chance: a factor of noise beside a real one passes the first alone. Both
// tests count the pairs tested, so that noise yields no pair by the number
// of pairs tried.
bool pair_stands_out(const Output& output, size_t pair);
// The interaction type of a pair as the tables write it; a pair whose q12 is
// its stronger factor's q within rounding on the same rows reads
// kAddsNothing, the one wording of that state in the tables, the chart's key
// (narrow in the feature figure) and its tips.
inline constexpr const char* kAddsNothing = "Adds nothing";
std::string pair_type_text(const Output& output, size_t pair);
// The classings with a q that a continuous factor's best was chosen among;
// 0 for a categorical factor.
size_t classings_tried(const Output& output, size_t factor);
// A factor's p counted for the classings its best was chosen among: the p
// that says whether it is significant, wherever that is said or drawn.
double factor_p(const Output& output, size_t factor);
// A factor's q beside its test counted for its classings and for the factors
// it is chosen among, the rows it rests on and the q chance alone gives its
// strata there: single-row strata are left out of both.
cmp::Figure factor_figure(const Output& output, size_t factor);
// The factor the run singles out, as the report does: the largest q where it
// stands out on the same rows as the others, else the largest of those that
// stand out alone; none where no factor does.
struct SingledOut {
  std::optional<size_t> factor;
  bool largest = false;  // the largest q, standing out among the factors
  // Where factors stand out alone: every one whose q a reader cannot tell
  // from the first's where the report prints it (indistinct_as_printed), in
  // the factor detector's order, so that no factor is singled out by digits
  // nobody is shown.
  std::vector<size_t> alike;
};
SingledOut singled_out_factor(const Output& output);
// The order every table, text and figure lists the factors in: by q from the
// largest, q within rounding of each other keeping the order given, NA last;
// the order given where their q rest on different rows and cannot be ranked.
// `ranked` says which.
struct FactorOrder {
  std::vector<size_t> order;
  bool ranked = true;
};
FactorOrder factor_order(const Output& output);
// The pairs whose q12 the run computed: the pairs each pair is chosen among.
size_t pairs_tested(const Output& output);
// The pairs' q12 side by side, as the report compares them: where they rest
// on different rows (support kOtherRows, with both counts), they cannot be
// ranked, and no text names a largest nor any chart draws one out.
cmp::Superlative pairs_compared(const Output& output);

}  // namespace morvex::opgd
