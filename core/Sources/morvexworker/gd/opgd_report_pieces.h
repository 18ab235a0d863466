#pragma once
// The fragments every chart of the "opgd" report is assembled from: bilingual
// texts, the chart skeleton, data columns, axes, palette references and the
// notes gathered for the feature figure's caption. Builders keep no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace morvex::opgd::report {

struct FeaturePanels;

struct PaletteChoice {
  std::string name;
  int32_t skip = 0;
  bool cycle = false;
};

Json text(std::string_view en, std::string_view zh);

// What the feature figure and the factor chart drawn alone say when no factor
// has a defined q, and so no bar to show.
inline constexpr std::string_view kNoDefinedQEn = "No factor has a defined q.";
inline constexpr std::string_view kNoDefinedQZh = "没有因子的 q 有定义。";

// "schema", "kind", "id", "title", "size" {width, height}, "palette" {name}.
Json chart_spec(std::string_view kind, std::string_view id, Json title, double width, double height,
                std::string_view palette);

// NaN (R's NA included) becomes null.
Json number_column(std::string_view name, Json label, const std::vector<double>& values);
Json string_column(std::string_view name, Json label, const std::vector<std::string>& values);
// An absent text becomes null.
Json optional_string_column(std::string_view name, Json label,
                            const std::vector<std::optional<std::string>>& values);
Json data_columns(std::vector<Json> columns);

Json one_item_array(Json value);
Json string_array(const std::vector<std::string>& values);
Json axis(Json title);
Json ordered_axis(Json title, const std::vector<std::string>& order);

// "skip" only when above 0, "cycle" only when set.
Json palette_spec(const PaletteChoice& choice, const std::vector<std::string>& levels);

// A blank before the English sentence; the Chinese one is appended as it is.
void add_note(FeaturePanels& panels, std::string_view en, std::string_view zh);

// printf's "%.4f" in the C locale, whatever locale the host set.
std::string fixed4(double x);

// Names as a sentence lists them: "a, b and c" in English, "a、b、c" in Chinese.
std::string listed_en(const std::vector<std::string>& names);
std::string listed_zh(const std::vector<std::string>& names);

}  // namespace morvex::opgd::report
