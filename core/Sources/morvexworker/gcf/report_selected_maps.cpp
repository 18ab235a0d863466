/*
 * Draws one map for each selected variable found in the grid and returns the figures as JSON
 * strings, up to six maps to a page. report_selected_maps filters variables and cells, gives up
 * early if a page would hold too many tiles, and then builds the pages. For each map, map_style
 * reads palette, scale kind and label from the variable's name, and the scale kind decides how the
 * colour limits follow from the data. Unless colours go by kind, the palettes come from
 * shuffle_palettes, whose order is fixed by the names. Its counters run on across pages, so the
 * pages must be built in order.
 */
#include "gcf/report_selected_maps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "gcf/report_blocks.h"
#include "gcf/report_prediction_map.h"

namespace morvex::gcf {
namespace {

constexpr size_t kMapsPerPage = 6;
constexpr double kTileLimit = 1000000;

// The views point at string literals in the tables below, so they stay valid for the whole run.
struct StatisticRow {
  std::string_view statistic, palette;
  MapScale scale;
  std::string_view en, zh;
};
struct OperatorRow {
  std::string_view word, palette;
  MapScale scale;
  std::string_view en, zh;
};

// Compared as a whole with the last part of a name that starts with "D_".
constexpr std::array<StatisticRow, 5> kStatistics = {{
    {"lotail", "YlGn", MapScale::quantile, "Local q10", "局部 q10"},
    {"hitail", "YlGn", MapScale::quantile, "Local q90", "局部 q90"},
    {"skew", "RdBu", MapScale::diverging, "Local skew", "局部偏度"},
    {"iqr", "Purples", MapScale::quantile, "Local IQR", "局部四分位距"},
    {"med", "YlGn", MapScale::quantile, "Local median", "局部中位数"},
}};

// Searched from the top by has_operator_prefix, and the first match wins.
constexpr std::array<OperatorRow, 11> kOperators = {{
    {"lisa", "RdBu", MapScale::diverging, "LISA", "LISA"},
    {"geary", "YlOrBr", MapScale::quantile, "Local Geary's c", "局部 Geary c"},
    {"lvar", "BuPu", MapScale::quantile, "Log local variance", "局部方差对数"},
    {"qentropy", "YlGnBu", MapScale::unit, "Quantile entropy", "秩分位熵"},
    {"gc", "OrRd", MapScale::unit, "Geocomplexity", "地理复杂性"},
    {"scalevar", "PuBuGn", MapScale::quantile, "Log scale variance", "尺度方差对数"},
    {"vario_exp", "PuOr", MapScale::diverging, "Variogram exponent", "变异函数指数"},
    {"poutlier_z", "Reds", MapScale::intensity, "Pos. z outliers", "正向 z 异常强度"},
    {"noutlier_z", "Blues", MapScale::intensity, "Neg. z outliers", "负向 z 异常强度"},
    {"poutlier_mad", "Reds", MapScale::intensity, "Pos. MAD outliers", "正向 MAD 异常强度"},
    {"noutlier_mad", "Blues", MapScale::intensity, "Neg. MAD outliers", "负向 MAD 异常强度"},
}};

// The 64-bit linear congruential generator of the shuffle; a draw is the top 31 bits.
struct Lcg {
  // Unsigned overflow wraps, which gives the modulus 2^64. The low bits of such a generator repeat
  // after short periods, so next returns the high ones.
  uint64_t state;
  uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
};

// A Fisher-Yates shuffle from the back, using N - 1 draws. The generator comes by reference, so a
// second shuffle goes on where the first one stopped.
template <size_t N>
std::vector<std::string_view> shuffled(const std::array<std::string_view, N>& names, Lcg& lcg) {
  std::vector<std::string_view> out(names.begin(), names.end());
  for (size_t m = N; m >= 2; --m) std::swap(out[m - 1], out[lcg.next() % m]);
  return out;
}

// Type 7 in the form v[lo] + (h - lo)(v[hi] - v[lo]), of values sorted ascending.
double sorted_quantile(const std::vector<double>& v, double p) {
  // v must not be empty, since size() - 1 would wrap. For {1, 2, 4, 8, 16} and p = 0.99, h is
  // 3.96, so the result is 8 + 0.96 * (16 - 8) = 15.68.
  const double h = p * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(h));
  // At p = 1, lo is already the last index, and lo + 1 would read past the end.
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (h - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

}  // namespace

// rest is the variable's name without its covariate. "D_broad_med" is looked up by "med"; a "D_"
// name with an unknown ending goes on to the operators, and what matches nothing gets the general
// style at the end.
MapStyle map_style(std::string_view rest) {
  if (rest.starts_with("D_")) {
    const std::string_view statistic = rest.substr(rest.rfind('_') + 1);
    for (const StatisticRow& row : kStatistics) {
      if (statistic == row.statistic) return {row.palette, row.scale, text(row.en, row.zh)};
    }
  }
  for (const OperatorRow& row : kOperators) {
    if (has_operator_prefix(rest, row.word)) return {row.palette, row.scale, text(row.en, row.zh)};
  }
  return {"YlGnBu", MapScale::quantile, text("Value", "数值")};
}

// Hashes the names with 64-bit FNV-1a and seeds the generator with the result, so the same names
// in the same order give the same palettes on every run.
ShuffledPalettes shuffle_palettes(const std::vector<std::string>& names) {
  uint64_t hash = 14695981039346656037ULL;
  auto feed = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  };
  for (const std::string& name : names) {
    for (char c : name) feed(static_cast<unsigned char>(c));
    // The separator makes {"ab", "c"} and {"a", "bc"} hash differently.
    feed('\n');
  }
  Lcg lcg{hash};
  ShuffledPalettes out;
  // Both lists draw from one generator, so exchanging these two lines would change both orders.
  out.sequential = shuffled(sequential_palettes, lcg);
  out.diverging = shuffled(diverging_palettes, lcg);
  return out;
}

// Returns an empty list when there is nothing to map or a page would be too heavy. grid_values
// runs parallel to grid_names, and its columns must cover the cells of grid_x.
std::vector<std::string> report_selected_maps(const SelectedCatalog& selection,
                                              const std::vector<std::string>& grid_names,
                                              const std::vector<std::vector<double>>& grid_values,
                                              const std::vector<double>& grid_x, const std::vector<double>& grid_y,
                                              const charts::MapOutline* outline, const std::string& map_unit,
                                              bool colour_by_kind, Context& ctx) {
  // A mapped name missing from the grid is left out before the pages are cut,
  // so tags and page numbers stay contiguous.
  std::vector<const SelectedVariable*> mapped;
  std::vector<const std::vector<double>*> columns;
  for (const SelectedVariable& v : selection.entries) {
    if (v.category == "X") continue;
    const auto found = std::find(grid_names.begin(), grid_names.end(), v.variable);
    if (found == grid_names.end()) continue;
    mapped.push_back(&v);
    // mapped and columns grow together, so one index gives a variable and its values. Both hold
    // pointers into the arguments, which avoids copying whole grid columns.
    columns.push_back(&grid_values[static_cast<size_t>(found - grid_names.begin())]);
  }
  if (mapped.empty()) return {};

  std::vector<size_t> cells;
  std::vector<double> cx, cy;
  for (size_t i = 0; i < grid_x.size(); ++i) {
    if (outline != nullptr && (i >= outline->inside.size() || outline->inside[i] == 0)) continue;
    // cells keeps the original grid indices, which are needed later to pick the same cells from
    // each value column.
    cells.push_back(i);
    cx.push_back(grid_x[i]);
    cy.push_back(grid_y[i]);
  }
  const size_t n = mapped.size();
  // Checks the fullest page: 200000 cells with 3 variables make 600000 tiles and pass, with 8
  // variables 6 * 200000 = 1200000 and no page is made.
  if (static_cast<double>(cells.size()) * static_cast<double>(std::min(n, kMapsPerPage)) > kTileLimit) {
    ctx.info("The maps of the selected variables are left out (more than 1000000 tiles on a page).",
             "入选变量的地图未生成（一页超过 1000000 个格元图块）。");
    return {};
  }

  const double aspect = charts::aspect_ratio(cx, cy);
  // One height for all panels, capped at 82, so that the maps line up across the rows.
  const double height =
      std::min(map_unit.empty() ? charts::axis_map_height(61, aspect) : charts::bare_map_height(77, aspect), 82.0);

  std::vector<std::string> names;
  names.reserve(n);
  for (const SelectedVariable* v : mapped) names.push_back(v->variable);
  const ShuffledPalettes palettes = shuffle_palettes(names);
  // Separate counters let each kind of scale walk through its own palette list without skipping
  // entries.
  size_t sequential_count = 0, diverging_count = 0;

  // Rounds up: 6 maps give (6 + 5) / 6 = 1 page, 7 give 2.
  const size_t pages = (n + 5) / kMapsPerPage;
  std::vector<std::string> out;
  out.reserve(pages);
  for (size_t t = 0; t < pages; ++t) {
    const size_t first = t * kMapsPerPage, last = std::min(n, first + kMapsPerPage);
    const size_t count = last - first;
    // True for 4 or 5 maps, where the last row of the three-column grid has a free cell for the
    // key. Pages of 3 or 6 are full, and 1 or 2 maps make a single row.
    const bool key_cell = count >= 4 && count % 3 != 0;
    std::vector<Json> panels;
    for (size_t k = first; k < last; ++k) {
      const SelectedVariable& v = *mapped[k];
      const std::vector<double>& column = *columns[k];
      // The underscore is part of the prefix, so a covariate "a" is not cut from a variable
      // "ab_lisa".
      const std::string prefix = v.covariate + "_";
      const std::string_view rest = v.variable.starts_with(prefix)
                                        ? std::string_view(v.variable).substr(prefix.size())
                                        : std::string_view(v.variable);
      MapStyle style = map_style(rest);

      // The whole name, never the name without its covariate ("D broad
      // med" names no variable): the figure fits a long one to its panel
      // by its start and end and lists it among the names it shortened, so
      // a key of tags in the caption would name the maps a second way.
      const std::string& title = v.variable;

      charts::MapSpec spec;
      spec.values.reserve(cells.size());
      std::vector<double> finite;
      // Non-finite values stay in spec.values to keep it aligned with cx and cy, but are kept out
      // of the limits. They would also break the ordering std::sort relies on.
      for (size_t i : cells) {
        const double value = column[i];
        spec.values.push_back(value);
        if (std::isfinite(value)) finite.push_back(value);
      }
      std::sort(finite.begin(), finite.end());
      switch (style.scale) {
        case MapScale::quantile:
          if (!finite.empty()) {
            const double q01 = sorted_quantile(finite, 0.01), q99 = sorted_quantile(finite, 0.99);
            // Cutting at the 1% and 99% quantiles keeps a few extreme cells from using up the
            // colour range: for the values 0 to 100 the limits are 1 and 99. A constant column
            // gives equal quantiles and leaves them unset.
            if (q01 < q99) {
              spec.min = q01;
              spec.max = q99;
            }
          }
          break;
        case MapScale::unit:
          spec.min = 0.0;
          spec.max = 1.0;
          break;
        // No limits here; the midpoint is set on the finished panel below.
        case MapScale::diverging:
          break;
        case MapScale::intensity:
          spec.min = 0.0;
          if (!finite.empty()) {
            const double q99 = sorted_quantile(finite, 0.99);
            // When at least 99% of the cells are 0 the quantile can be 0 too, and a maximum equal
            // to the minimum would leave no range.
            if (q99 > 0) spec.max = q99;
          }
          break;
      }
      std::string_view palette = style.palette;
      // Only the palette is replaced; scale and label still come from the style. The modulo starts
      // the list again once its palettes are used up.
      if (!colour_by_kind) {
        palette = style.scale == MapScale::diverging
                      ? palettes.diverging[diverging_count++ % palettes.diverging.size()]
                      : palettes.sequential[sequential_count++ % palettes.sequential.size()];
      }

      spec.id = "gcf-selected-map";
      spec.title = text(title, title);
      spec.x = cx;
      spec.y = cy;
      spec.value_label = std::move(style.label);
      spec.palette = std::string(palette);
      spec.tiles = true;
      set_outline_columns(spec, outline);
      spec.units = map_unit;
      // The last map of the page draws the key, unless a free cell can take it.
      spec.key = k + 1 == last && !key_cell;

      Json panel = charts::coordinate_map(spec);
      if (style.scale == MapScale::diverging) {
        // Puts the neutral middle colour of the diverging palette at 0, so that the two hues
        // separate negative from positive values. The scale is copied, changed and set back so its
        // other entries survive.
        Json fill = *panel.find("fillScale");
        fill.set("midpoint", 0);
        panel.set("fillScale", std::move(fill));
      }
      panel.set("size", Json::object({{"width", 92}, {"height", height}}));
      panels.push_back(std::move(panel));
    }

    std::string caption_en = "Each selected GCF variable at the grid cells, as the prediction reads it. ";
    std::string caption_zh = "每个入选的 GCF 变量在格元上的值，也就是预测所用的值。";
    if (colour_by_kind) {
      caption_en += "The colours depend on the kind of variable, and each map has its own scale.";
      caption_zh += "颜色取决于变量的类型，每幅图有各自的颜色标尺。";
    } else {
      caption_en += "Each map has its own colours and its own scale.";
      caption_zh += "每幅图有各自的配色和颜色标尺。";
    }
    Json title = n <= kMapsPerPage
                     ? text("Maps of the selected GCF variables", "入选 GCF 变量的地图")
                     : text("Maps of the selected GCF variables (page " + std::to_string(t + 1) + " of " +
                                std::to_string(pages) + ")",
                            "入选 GCF 变量的地图（第 " + std::to_string(t + 1) + " 页，共 " + std::to_string(pages) +
                                " 页）");
    Json chart = charts::make_chart("gcf-selectedmaps", std::move(title), std::move(panels), 3, false,
                                    text(caption_en, caption_zh), outline_layers(outline));
    chart.set("panelMaxWidth", 277);
    // Tags continue over the pages: page 2 starts at 6, after the six maps of page 1.
    if (t > 0) chart.set("panelTagStart", static_cast<double>(first));
    // An empty panel list goes with the key here, where the model comparison names its map panel.
    if (key_cell && !map_unit.empty()) charts::set_panel_key(chart, std::vector<int32_t>{}, Json());
    out.push_back(chart.dump());
  }
  return out;
}

}  // namespace morvex::gcf
