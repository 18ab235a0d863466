#pragma once
// The report of the "opgd" method: chart specifications of every detector added
// to the result, and last a multi-panel "feature figure" made of copies of the
// charts of the factor with the largest q, which the written report shows.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/morvex.h"
#include "gd/opgd_core.h"
#include "gd/opgd_report_pieces.h"
#include "gd/stratification.h"

namespace morvex {
class Context;
class Result;
}  // namespace morvex

namespace morvex::opgd::report {

// Everything refers to the runner's values, which outlive the report.
struct ReportInput {
  const std::vector<FactorInput>& factors;
  const Output& output;
  const std::vector<double>& response;
  bool fct_sig = true;
  bool gdverse_eco = false;
  std::span<const char* const> geometry;  // the layer's ".geom" texts, empty without
  const std::vector<int64_t>& used_rows;
  bool geographic = false;
  std::string outline;    // boundary path text, empty without a boundary
  std::string map_units;  // empty for "auto"
  // The response field as the user named it: the risk means' axis says whose mean it shows.
  std::string response_name = "y";
};

// Copies of the charts of the best factor; a null panel is left out of the figure.
struct FeaturePanels {
  uint64_t best = 0;  // the number of factors when no q is defined
  Json q_panel;
  Json breaks_panel;
  Json factor_panel;
  Json risk_mean_panel;
  Json map_panel;
  Json risk_panel;
  Json interaction_panel;
  Json ecological_panel;
  std::string note_en;
  std::string note_zh;
};

void add_report(Result& result, const ReportInput& input, Context& ctx);
void add_charts(Result& result, const ReportInput& input, FeaturePanels& panels, Context& ctx);

// Where the factor every table and figure lists first has a q at or below
// the q chance alone gives its strata on its rows, (L - 1) / (n - 1), the
// note that goes with it wherever it leads (English, Chinese); none else,
// and none where the factors' q rest on different rows, for none leads there.
std::optional<std::pair<std::string, std::string>> leading_within_chance(const ReportInput& input);

// The first factor with the largest defined q; factor.size() when there is none.
uint64_t best_factor(const std::vector<gd::FactorQ>& factor);

const std::vector<std::string>& sequential_palettes();
const std::vector<std::pair<std::string, int32_t>>& qualitative_palettes();
std::vector<PaletteChoice> choose_palettes(const std::vector<FactorInput>& factors,
                                           const std::vector<gd::Stratification>& strata);

const char* method_label_zh(std::string_view method);

Json with_title(const Json& panel, Json title);
Json panel_title(bool name_too_long, const std::string& name, std::string_view en, std::string_view zh);

}  // namespace morvex::opgd::report
