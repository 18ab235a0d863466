#include "dsi/local_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/antimeridian.h"
#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/outline_layers.h"
#include "core/params.h"
#include "core/result.h"
#include "core/wkt_paths.h"
#include "stats/quantile.h"

namespace morvex::methods::dsi {
namespace {

using charts::text;

const char* const kClasses[] = {"a1h1", "a1h2", "a1h3", "a2h1", "a2h2", "a2h3", "a3h1", "a3h2", "a3h3"};

// The maps share a scale from 0 to 1, but a model's local values can leave
// it (a share above 1 or below 0 in a small window): the caption counts them,
// as their points take the colour of the nearer end.
std::pair<std::string, std::string> outside_scale(const std::vector<LocalDsi>& local) {
  int64_t above = 0, below = 0, all = 0;
  for (const LocalDsi& l : local) {
    for (const double v : l.dsi) {
      if (!std::isfinite(v)) continue;
      ++all;
      above += v > 1 ? 1 : 0;
      below += v < 0 ? 1 : 0;
    }
  }
  if (above == 0 && below == 0) return {};
  const std::string a = std::to_string(above), b = std::to_string(below), n = std::to_string(all);
  std::string en = " " + (above > 0 ? a : b) + " of the " + n + " local values lie " + (above > 0 ? "above 1" : "below 0");
  std::string zh = n + " 个局部值中有 " + (above > 0 ? a + " 个大于 1" : b + " 个小于 0");
  if (above > 0 && below > 0) {
    en += " and " + b + " below 0";
    zh += "、" + b + " 个小于 0";
  }
  return {en + "; the maps draw them in the colour of the nearer end of the scale.",
          zh + "；地图以色标较近一端的颜色绘制它们。"};
}

Json local_maps_caption(int32_t local_n, double kappa_km, const std::vector<LocalDsi>& local) {
  const std::string n = std::to_string(local_n);
  std::string en, zh;
  if (kappa_km > 0) {
    en = "Local DSI of each model: the larger of the two explained shares, computed in each location's window "
         "of the points within the chosen distance (at least " +
         n +
         "). Grey: nothing to explain in that window. Neighbouring windows overlap; the values do not sum to "
         "the global DSI.";
    zh = "各模型的局部 DSI：两个解释度中较大的一个，在每个位置的窗口（所选距离内的点，至少 " + n +
         " 个）内计算。灰色：该窗口内没有可解释的格局。相邻窗口相互重叠；局部值之和不等于全局 DSI。";
  } else {
    en = "Local DSI of each model: the larger of the two explained shares, computed in each location's window of "
         "its " +
         n +
         " nearest points. Grey: nothing to explain in that window. Neighbouring windows overlap; the values do "
         "not sum to the global DSI.";
    zh = "各模型的局部 DSI：两个解释度中较大的一个，在每个位置最近的 " + n +
         " 个点构成的窗口内计算。灰色：该窗口内没有可解释的格局。相邻窗口相互重叠；局部值之和不等于全局 DSI。";
  }
  const auto [outside_en, outside_zh] = outside_scale(local);
  return text(en + outside_en, zh + outside_zh);
}

std::string local_maps_chart(const LocalMapInput& in, const std::vector<std::optional<std::string>>& units_paths,
                             const std::string& units, const std::string& outline) {
  const std::vector<std::string>& labels = *in.labels;
  const auto m = static_cast<int32_t>(labels.size());
  const bool lattice = units_paths.empty() && charts::is_lattice(in.x, in.y);
  const double aspect = charts::aspect_ratio(in.x, in.y);
  const int32_t cols = charts::grid_columns(m);
  const double reserved = m % cols == 0 ? 36.0 : 0.0;
  const double w = std::min((190.0 - reserved) / cols, 100.0);
  charts::MapSpec spec;
  spec.id = "dsi-local-map";
  spec.x.assign(in.x.begin(), in.x.end());
  spec.y.assign(in.y.begin(), in.y.end());
  spec.value_label = text("Local DSI", "局部 DSI");
  spec.palette = "Spectral";
  spec.min = 0.0;
  spec.max = 1.0;
  spec.tiles = lattice;
  spec.x_label = text("Longitude", "经度");
  spec.y_label = text("Latitude", "纬度");
  if (!outline.empty()) spec.outline = "boundary";
  if (!units_paths.empty()) spec.polygons = "units";
  spec.units = units;
  std::vector<Json> panels;
  for (int32_t j = 0; j < m; ++j) {
    const std::string& label = labels[static_cast<size_t>(j)];
    spec.title = text(label, label);
    spec.values = (*in.local)[static_cast<size_t>(j)].dsi;
    Json panel = charts::coordinate_map(spec);
    // The local maps read the palette the other way round.
    Json scale = *panel.find("fillScale");
    Json palette = *scale.find("palette");
    palette.set("reverse", true);
    scale.set("palette", std::move(palette));
    panel.set("fillScale", std::move(scale));
    panel.set("size", Json::object({{"width", 100}, {"height", charts::bare_map_height(w - 3, aspect)}}));
    panels.push_back(std::move(panel));
  }
  Json chart = charts::make_chart("dsi-localmaps", text("Maps of the local DSI", "局部 DSI 地图"), std::move(panels),
                                  cols, false, local_maps_caption(in.local_n, in.kappa_km, *in.local),
                                  charts::polygon_layer_with_labels("boundary", outline, units_paths));
  charts::set_panel_key(chart, std::nullopt, Json());
  return chart.dump();
}

int32_t tercile_class(double v, const std::vector<double>& q) {
  if (v <= q[1]) return 1;
  if (v <= q[2]) return 2;
  return 3;
}

std::string limit_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

std::vector<double> share_terciles(const std::vector<LocalDsi>& local, bool autocorrelation) {
  std::vector<double> values;
  for (const LocalDsi& l : local) {
    for (double v : autocorrelation ? l.eta_a : l.eta_h) {
      if (std::isfinite(v)) values.push_back(v);
    }
  }
  if (values.size() < 3) return {};
  const double probs[] = {0.0, 0.3333333333333333, 0.6666666666666666, 1.0};
  return r::quantile(values, probs, false);
}

// The axis of the key: breaks on the borders between its three unit squares,
// each labelled with the limit between two classes.
Json key_axis(Json title, const std::vector<double>& terciles, bool vertical_labels) {
  Json axis = Json::object();
  axis.set("title", std::move(title));
  axis.set("breaks", Json::array({1, 2}));
  axis.set("labels", Json::array({limit_text(terciles[1]), limit_text(terciles[2])}));
  axis.set("min", 0);
  axis.set("max", 3);
  if (vertical_labels) axis.set("verticalLabels", true);
  return axis;
}

std::string local_bivariate_map(const std::vector<std::string>& labels, const std::vector<LocalDsi>& local,
                                std::span<const double> x, std::span<const double> y,
                                const std::vector<std::optional<std::string>>& unit_paths,
                                const std::string& units, const std::string& outline) {
  const std::vector<double> qa = share_terciles(local, true);
  const std::vector<double> qh = share_terciles(local, false);
  if (qa.empty() || qh.empty()) return {};
  Json::Items levels;
  for (const char* c : kClasses) levels.emplace_back(c);
  const Json palette =
      Json::object({{"name", "Blues"}, {"cross", "OrRd"}, {"levels", Json::array(std::move(levels))}});
  const auto m = static_cast<int32_t>(labels.size());
  const int32_t panels_count = m + 1;
  const int32_t cols = std::min(panels_count, 3);
  const double w = std::min(190.0 / cols, 95.0);
  const double h = charts::bare_map_height(w - 3, charts::aspect_ratio(x, y));
  const double key = std::min(80.0, w) * 0.5 + 12;
  const Json lon_label = text("Longitude", "经度");
  const Json lat_label = text("Latitude", "纬度");

  std::vector<Json> panels;
  for (int32_t j = 0; j < m; ++j) {
    const LocalDsi& l = local[static_cast<size_t>(j)];
    std::vector<std::string> classes;
    classes.reserve(l.eta_a.size());
    for (size_t i = 0; i < l.eta_a.size(); ++i) {
      const double a = l.eta_a[i], b = l.eta_h[i];
      if (!std::isfinite(a) || !std::isfinite(b)) {
        classes.emplace_back("none");
      } else {
        classes.push_back("a" + std::to_string(tercile_class(a, qa)) + "h" + std::to_string(tercile_class(b, qh)));
      }
    }
    std::vector<Json> columns;
    columns.push_back(charts::string_column("class", text("Class", "类别"), classes));
    Json series;
    if (unit_paths.empty()) {
      columns.push_back(charts::number_column("lon", lon_label, x));
      columns.push_back(charts::number_column("lat", lat_label, y));
      series = Json::object({{"mark", "point"}, {"x", "lon"}, {"y", "lat"}, {"group", "class"}});
    } else {
      series = Json::object({{"mark", "polygon"}, {"rings", "units"}, {"group", "class"}});
    }
    const std::string& label = labels[static_cast<size_t>(j)];
    Json panel = Json::object();
    panel.set("schema", "kestrow.chart/1");
    panel.set("kind", "scatter");
    panel.set("id", "dsi-local-bivariate-map");
    panel.set("title", text(label, label));
    panel.set("size", Json::object({{"width", w}, {"height", h}}));
    panel.set("palette", palette);
    panel.set("data", charts::data_columns(std::move(columns)));
    panel.set("x", charts::axis(lon_label));
    panel.set("y", charts::axis(lat_label));
    panel.set("legend", Json::object({{"position", "none"}}));
    panel.set("series", Json::array({std::move(series)}));
    panel.set("equalAxes", true);
    if (!outline.empty()) charts::add_outline_series(panel, "boundary");
    charts::set_map_frame(panel, units, j == m - 1);
    panels.push_back(std::move(panel));
  }

  std::vector<std::string> names, rings;
  for (const char* c : kClasses) {
    const int a = c[1] - '0', b = c[3] - '0';
    names.emplace_back(c);
    const std::string a0 = std::to_string(a - 1), a1 = std::to_string(a);
    const std::string b0 = std::to_string(b - 1), b1 = std::to_string(b);
    rings.push_back(a0 + " " + b0 + "," + a1 + " " + b0 + "," + a1 + " " + b1 + "," + a0 + " " + b1);
  }
  Json key_panel = Json::object();
  key_panel.set("schema", "kestrow.chart/1");
  key_panel.set("kind", "scatter");
  key_panel.set("id", "dsi-local-bivariate-key");
  key_panel.set("title", text("Classes", "类别"));
  key_panel.set("size", Json::object({{"width", key}, {"height", key}}));
  key_panel.set("palette", palette);
  key_panel.set("data", charts::data_columns({charts::string_column("class", text("Class", "类别"), names),
                                              charts::string_column("squares", text("Class", "类别"), rings)}));
  key_panel.set("x", key_axis(text("Autocorrelation explained (local)", "解释的空间自相关（局部）"), qa, true));
  key_panel.set("y", key_axis(text("Heterogeneity explained (local)", "解释的空间异质性（局部）"), qh, false));
  key_panel.set("legend", Json::object({{"position", "none"}}));
  key_panel.set("series",
                Json::array({Json::object({{"mark", "polygon"}, {"rings", "squares"}, {"group", "class"}})}));
  key_panel.set("equalAxes", true);
  panels.push_back(std::move(key_panel));

  Json chart = charts::make_chart(
      "dsi-localbivariate", text("Maps of the two local explained shares", "两个局部解释度的地图"),
      std::move(panels), cols, false,
      text("Each location's class of the autocorrelation explained (blue, left to right) and of the "
           "heterogeneity explained (red, bottom to top): terciles over all models, the limits on the key's "
           "axes. Dark: both high. Grey: nothing to explain in that window.",
           "每个位置的空间自相关解释度（蓝色，由左至右）与空间异质性解释度（红色，由下至上）的分级：所有模型共用的三分位，"
           "界限标在图例的坐标轴上。深色：两者都高。灰色：该窗口内没有可解释的格局。"),
      charts::polygon_layer_with_labels("boundary", outline, unit_paths));
  if (panels_count <= 26) {
    const int32_t rows = (m + cols) / cols;
    Json layout = Json::array();
    for (int32_t r = 0; r < rows; ++r) {
      std::string upper, lower;
      for (int32_t c = 0; c < cols; ++c) {
        const int32_t i = r * cols + c;
        const std::string letter(1, static_cast<char>('a' + i));
        std::string up, low;
        if (i < m) {
          up = low = letter + " " + letter;
        } else if (i == m) {
          up = letter + " .";
          low = ". .";
        } else {
          up = low = ". .";
        }
        upper += (c > 0 ? " " : "") + up;
        lower += (c > 0 ? " " : "") + low;
      }
      layout.push(upper);
      layout.push(lower);
    }
    chart.set("panelLayout", std::move(layout));
  }
  return chart.dump();
}

void add_local_maps(Result& result, const LocalMapInput& in, const Params& params, const Inputs& inputs,
                    Context& ctx) {
  std::vector<std::optional<std::string>> unit_paths;
  {
    std::vector<std::optional<std::string>> all = charts::layer_polygons(*in.table, ctx);
    if (!all.empty()) {
      unit_paths.reserve(in.rows.size());
      for (int64_t r : in.rows) unit_paths.push_back(std::move(all[static_cast<size_t>(r)]));
    }
  }
  if (static_cast<int64_t>(in.x.size()) > kMaxLocalMapRows) return;
  std::string units = params.map_units();
  if (units.empty()) units = "degrees";
  std::string outline = charts::boundary_outline(params, inputs, ctx);
  // A set across the antimeridian is mapped as one cluster, its western
  // longitudes carried on east past 180 degrees.
  std::vector<double> lon(in.x.begin(), in.x.end());
  if (units == "degrees") charts::carry_across_antimeridian(lon, in.y, unit_paths, outline);
  LocalMapInput carried = in;
  carried.x = lon;
  result.add_chart("localmaps", local_maps_chart(carried, unit_paths, units, outline));
  std::string bivariate = local_bivariate_map(*in.labels, *in.local, lon, in.y, unit_paths, units, outline);
  if (!bivariate.empty()) result.add_chart("localbivariate", std::move(bivariate));
}

}  // namespace morvex::methods::dsi
