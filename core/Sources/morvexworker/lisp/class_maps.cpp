#include "lisp/class_maps.h"

#include <algorithm>
#include <cmath>

#include "lisp/chart_parts.h"
#include "lisp/classes.h"
#include "lisp/number_text.h"
#include "stats/na.h"

namespace morvex::methods::lisp {

namespace {

Json x_title(bool planar) {
  return planar ? bilingual_text("X coordinate", "X 坐标") : bilingual_text("Longitude", "经度");
}

Json y_title(bool planar) {
  return planar ? bilingual_text("Y coordinate", "Y 坐标") : bilingual_text("Latitude", "纬度");
}

Json lon_lat_axis(Json& chart, bool planar) {
  chart.set("x", Json::object({{"title", x_title(planar)}}));
  chart.set("y", Json::object({{"title", y_title(planar)}}));
  return chart;
}

// "%.Nf" into a 64-byte buffer, as the labels were first printed (N = 3).
std::string label_number(double x, int decimals) {
  std::string text = fixed_text(x, decimals);
  if (text.size() > 63) text.resize(63);
  return text;
}

// The fewest decimals, three at least, at which no two unequal neighbouring
// breaks print alike: 0.10029 and 0.10039 both read "0.100" at three, and
// their class "(0.100,0.100]" looked empty.
int break_decimals(std::span<const double> breaks) {
  constexpr int kMostDecimals = 17;
  int decimals = 3;
  for (size_t i = 0; i + 1 < breaks.size(); ++i) {
    const double a = breaks[i], b = breaks[i + 1];
    if (a == b || !std::isfinite(a) || !std::isfinite(b)) continue;
    while (decimals < kMostDecimals && fixed_text(a, decimals) == fixed_text(b, decimals)) ++decimals;
  }
  return decimals;
}

}  // namespace

Json class_map(const std::string& id, Json title, std::span<const double> x,
               std::span<const double> y, std::span<const int32_t> codes,
               const std::vector<Json>& labels, const std::string& palette, bool reverse,
               Json legend_title, bool polygons, const std::vector<std::string>& label_texts,
               std::span<const double> values, bool undefined_last, bool planar) {
  Json chart = chart_base("scatter", id, std::move(title), 90, 70, palette);
  // The class of values that could not be computed takes no colour of the
  // palette: one would read as a power, and would shift the colours of the
  // classes it shares with maps that have no such class. It is drawn in the
  // grey of marks without a value.
  const size_t ranked = labels.size() - (undefined_last && !labels.empty() ? 1 : 0);
  const int32_t classes = ranked < 4 ? 3 : static_cast<int32_t>(ranked);
  Json palette_object = Json::object({{"name", palette}, {"classes", classes}, {"reverse", reverse}});
  if (polygons) {
    palette_object.set("levels", charts::string_array(std::vector<std::string>(label_texts.begin(),
                                                                               label_texts.begin() + static_cast<std::ptrdiff_t>(ranked))));
  }
  chart.set("palette", std::move(palette_object));
  Json legend = Json::object({{"position", "right"}, {"title", legend_title}});
  // The value each mark's class stands for, which its tip gives.
  Json value_column = chart_number_column("value", values, legend_title);
  if (polygons) {
    // Every class, a class no unit falls in as well, as the points' legend
    // lists them: maps that share classes then show one and the same key,
    // where a legend of the filled classes alone would differ from map to map.
    Json items = Json::array();
    for (size_t k = 0; k < labels.size(); ++k) {
      items.push(Json::object({{"label", labels[k]}, {"color", static_cast<int32_t>(k)}}));
    }
    Json sections = Json::array();
    sections.push(Json::object({{"items", std::move(items)}}));
    legend.set("sections", std::move(sections));
    std::vector<std::string> class_of_row;
    class_of_row.reserve(codes.size());
    for (int32_t code : codes) class_of_row.push_back(label_texts[static_cast<size_t>(code)]);
    std::vector<Json> columns;
    columns.push_back(chart_string_column("class", class_of_row, legend_title));
    columns.push_back(std::move(value_column));
    chart.set("data", chart_data(std::move(columns)));
    lon_lat_axis(chart, planar);
    chart.set("legend", std::move(legend));
    Json series = Json::array();
    series.push(Json::object({{"mark", "polygon"}, {"rings", "rings"}, {"group", "class"}}));
    chart.set("series", std::move(series));
    chart.set("equalAxes", true);
    return chart;
  }
  std::vector<Json> columns;
  columns.push_back(chart_number_column("lon", x, x_title(planar)));
  Json series = Json::array();
  std::vector<double> lat(y.size());
  for (size_t k = 0; k < labels.size(); ++k) {
    for (size_t i = 0; i < y.size(); ++i) {
      lat[i] = codes[i] == static_cast<int32_t>(k) ? y[i] : r::na_real();
    }
    const std::string name = "lat" + std::to_string(k + 1);
    // Named by what it holds: by its class it would read as that class's value.
    columns.push_back(chart_number_column(name, lat, y_title(planar)));
    Json point = Json::object({{"mark", "point"}, {"x", "lon"}, {"y", name}, {"label", labels[k]},
                               {"color", static_cast<int32_t>(k < ranked ? k : 2)}});
    // Each class names the palette of the shared classes itself: left to the
    // chart's palette, its colour would come from as many colours as the map
    // has series, so a map with an NA series would shift every class's colour
    // from the one it has on the maps it shares its classes with.
    point.set("palette", k >= ranked ? Json::object({{"name", "Greys"}, {"classes", 9}})
                                     : Json::object({{"name", palette}, {"classes", classes}, {"reverse", reverse}}));
    series.push(std::move(point));
  }
  columns.push_back(std::move(value_column));
  chart.set("data", chart_data(std::move(columns)));
  lon_lat_axis(chart, planar);
  chart.set("legend", std::move(legend));
  chart.set("series", std::move(series));
  return chart;
}

MapPair class_maps(const std::string& name, Json value_title, Json significance_title,
                   std::span<const double> values, std::span<const double> p_values,
                   std::span<const double> x, std::span<const double> y,
                   std::span<const double> breaks, const std::string& symbol, bool polygons,
                   bool planar) {
  std::vector<std::string> texts;
  std::vector<Json> labels;
  // A class after the first between two equal breaks, (a, a], can hold no
  // value on any map that shares the breaks: it is left out of the key, not
  // listed as one its marks miss. Each class's place in the key.
  std::vector<int32_t> listed(breaks.size(), 0);
  const int decimals = break_decimals(breaks);
  // Values all one value are one class, said as the value they hold
  // everywhere: "[0.87376,0.87376]" read as a class of a range.
  const bool single = breaks.size() == 2 && one_value(values) &&
                      *std::find_if(values.begin(), values.end(), [](double v) { return std::isfinite(v); }) == breaks[0];
  if (single) {
    const std::string v = plain_text(breaks[0]);
    labels.push_back(bilingual_text(v + " everywhere", "处处为 " + v));
    texts.push_back(v);
  }
  for (size_t i = 0; i + 1 < breaks.size() && !single; ++i) {
    if (i > 0 && breaks[i] == breaks[i + 1]) continue;
    listed[i] = static_cast<int32_t>(labels.size());
    std::string text = i == 0 ? "[" : "(";
    text += label_number(breaks[i], decimals) + "," + label_number(breaks[i + 1], decimals) + "]";
    labels.push_back(bilingual_text(text, text));
    texts.push_back(std::move(text));
  }
  // The first interval is closed; values outside the breaks fall in class 0.
  // A value that could not be computed has a class of its own, after the
  // others: in the lowest it would read as the weakest power.
  std::vector<int32_t> codes(values.size(), 0);
  const bool undefined = std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
  if (breaks.size() >= 2) {
    for (size_t i = 0; i < values.size(); ++i) {
      const double v = values[i];
      if (v >= breaks[0] && v <= breaks[1]) continue;
      for (size_t k = 1; k + 1 < breaks.size(); ++k) {
        if (breaks[k] < v && v <= breaks[k + 1]) {
          codes[i] = listed[k];
          break;
        }
      }
    }
  }
  if (undefined) {
    for (size_t i = 0; i < values.size(); ++i)
      if (std::isnan(values[i])) codes[i] = static_cast<int32_t>(labels.size());
    labels.push_back(bilingual_text("NA", "NA"));
    texts.push_back("NA");
  }
  std::vector<int32_t> significance(p_values.size());
  bool untested = false;
  for (size_t i = 0; i < p_values.size(); ++i) {
    const double p = p_values[i];
    untested = untested || std::isnan(p);
    significance[i] = std::isnan(p) ? 3 : p < 0.01 ? 0 : p < 0.05 ? 1 : 2;
  }
  MapPair pair;
  // q and ω are shares from 0 to 1, never below a midpoint: a sequential
  // scheme, darker for a larger share.
  pair.value_map = class_map("lisp-" + name, std::move(value_title), x, y, codes, labels, "YlOrRd", false,
                             bilingual_text(symbol, symbol), polygons, texts, values, undefined, planar);
  std::vector<std::string> sig_texts = {"<0.01", "<0.05", "\u22650.05"};
  if (untested) sig_texts.push_back("NA");
  std::vector<Json> sig_labels;
  for (const std::string& t : sig_texts) sig_labels.push_back(bilingual_text(t, t));
  const std::string stem = name.size() < 3 ? name : name.substr(0, name.size() - 3);
  pair.significance_map =
      class_map("lisp-" + stem + "sigmap", std::move(significance_title), x, y, significance,
                sig_labels, "Greens", true, bilingual_text("p value", "p 值"), polygons, sig_texts, p_values, untested,
                planar);
  return pair;
}

}  // namespace morvex::methods::lisp
