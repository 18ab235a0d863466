#pragma once
// The refusal every tool gives a response with one value at every sample it
// would use: its figures are all 0 / 0 there, so the run would end in NaN, −∞
// or a blame on the wrong field instead of a reason.
#include <span>
#include <string>
#include <string_view>

namespace morvex {

// What the tool would lose, in both languages: `scope` completes "at every
// sample …" ("the models would use"), `loss` is the clause after the colon.
struct ConstantResponseWords {
  std::string_view scope_en, loss_en, scope_zh, loss_zh;
};

// Error code 2 when every finite value of y is the same; missing and infinite
// values are passed over, and so is a y with no finite value at all.
void check_response_varies(std::span<const double> y, const std::string& field, const ConstantResponseWords& words);

// The words of the tools whose figures are computed over the samples without
// being models of the response (opgd, dsi, gos, sie share the scope).
inline constexpr std::string_view kAnalysisScopeEn = "the analysis would use";
inline constexpr std::string_view kAnalysisScopeZh = "分析要使用的";

}  // namespace morvex
