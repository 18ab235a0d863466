/*
 * Assembles chart specifications as JSON objects from small shared pieces. make_chart wraps
 * finished panels into one figure, while coordinate_map turns a MapSpec into named data columns, a
 * series that refers to those columns by name, and a fill scale. The set_ and add_ functions then
 * modify a chart that is already built; coordinate_map itself ends with set_map_frame.
 */
#include "core/charts.h"

#include <cmath>
#include <utility>

namespace morvex::charts {
namespace {

constexpr const char* kSchema = "kestrow.chart/1";

// Without a NUL, find returns npos and substr keeps the whole text.
std::string up_to_nul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

Json chart_size() { return Json::object({{"width", 90}, {"height", 80}}); }

Json outline_series(std::string_view path) {
  return Json::object({{"mark", "polygon"}, {"rings", up_to_nul(path)}, {"outline", true}});
}

}  // namespace

Json text(std::string_view en, std::string_view zh) {
  Json label = Json::object();
  label.set("en", up_to_nul(en));
  label.set("zh", up_to_nul(zh));
  return label;
}

Json number_array(std::span<const double> values) {
  Json::Items items;
  items.reserve(values.size());
  // JSON has no NaN or infinity. Writing null instead of dropping the value keeps each row at the
  // same index in all columns.
  for (double v : values) items.emplace_back(std::isfinite(v) ? Json(v) : Json());
  return Json::array(std::move(items));
}

Json string_array(const std::vector<std::string>& values) {
  Json::Items items;
  items.reserve(values.size());
  for (const auto& v : values) items.emplace_back(v);
  return Json::array(std::move(items));
}

Json chart_head(std::string_view kind, std::string_view id, Json title, double width, double height,
                std::string_view palette) {
  Json chart = Json::object();
  chart.set("schema", kSchema);
  chart.set("kind", std::string(kind));
  chart.set("id", std::string(id));
  chart.set("title", std::move(title));
  chart.set("size", Json::object({{"width", width}, {"height", height}}));
  chart.set("palette", Json::object({{"name", std::string(palette)}}));
  return chart;
}

Json number_column(std::string_view name, Json label, std::span<const double> values) {
  return Json::object(
      {{"name", std::string(name)}, {"label", std::move(label)}, {"numbers", number_array(values)}});
}

Json string_column(std::string_view name, Json label, const std::vector<std::string>& values) {
  return Json::object(
      {{"name", std::string(name)}, {"label", std::move(label)}, {"strings", string_array(values)}});
}

Json data_columns(std::vector<Json> columns) {
  return Json::object({{"columns", Json::array(std::move(columns))}});
}

Json one_item_array(Json value) {
  Json::Items items;
  items.push_back(std::move(value));
  return Json::array(std::move(items));
}

Json axis(Json title) { return Json::object({{"title", std::move(title)}}); }

// The top-level series list starts empty because the content sits in the panels;
// add_outline_series can still append to it later.
Json make_chart(std::string_view id, Json title, std::vector<Json> panels, int32_t panel_columns,
                bool legends_in_row, Json caption, Json columns) {
  Json chart = Json::object();
  chart.set("schema", kSchema);
  chart.set("kind", "panels");
  chart.set("id", up_to_nul(id));
  chart.set("title", std::move(title));
  chart.set("size", chart_size());
  // The null test is evaluated before the chosen branch moves from columns, so the move cannot
  // disturb it.
  chart.set("data", Json::object({{"columns", columns.is_null() ? Json::array() : std::move(columns)}}));
  chart.set("series", Json::array());
  chart.set("panels", Json::array(std::move(panels)));
  chart.set("panelColumns", panel_columns);
  chart.set("panelMaxWidth", 190);
  if (legends_in_row) chart.set("panelLegends", "row");
  if (!caption.is_null()) chart.set("caption", std::move(caption));
  return chart;
}

Json coordinate_map(const MapSpec& spec) {
  // Each label is settled once because it serves twice, as the label of the data column and as the
  // title of the axis.
  const Json x_label = spec.x_label.is_null() ? text("X coordinate", "X 坐标") : spec.x_label;
  const Json y_label = spec.y_label.is_null() ? text("Y coordinate", "Y 坐标") : spec.y_label;

  // The names "x", "y" and "value" are what the series below refer to, so renaming a column means
  // changing the series as well.
  Json columns = Json::array({
      Json::object({{"name", "x"}, {"label", x_label}, {"numbers", number_array(spec.x)}}),
      Json::object({{"name", "y"}, {"label", y_label}, {"numbers", number_array(spec.y)}}),
      Json::object({{"name", "value"}, {"label", spec.value_label}, {"numbers", number_array(spec.values)}}),
  });

  Json series = Json::array();
  // Polygons take precedence: when their path text is not empty, spec.tiles has no effect and no
  // series reads the x and y columns, though both are still written.
  if (!spec.polygons.empty()) {
    series.push(Json::object({{"mark", "polygon"}, {"rings", spec.polygons}, {"fill", "value"}}));
  } else {
    series.push(
        Json::object({{"mark", spec.tiles ? "tile" : "point"}, {"x", "x"}, {"y", "y"}, {"fill", "value"}}));
  }
  // Pushed after the filled series, so that the outline comes later in the list.
  if (!spec.outline.empty()) series.push(outline_series(spec.outline));

  Json scale = Json::object({{"palette", Json::object({{"name", spec.palette}})}, {"title", spec.value_label}});
  // The optional is tested, not the number, so a limit of 0 is still written; an unset limit
  // leaves its member out.
  if (spec.min) scale.set("min", *spec.min);
  if (spec.max) scale.set("max", *spec.max);

  Json chart = Json::object();
  chart.set("schema", kSchema);
  chart.set("kind", "scatter");
  chart.set("id", up_to_nul(spec.id));
  chart.set("title", spec.title);
  chart.set("size", chart_size());
  chart.set("data", Json::object({{"columns", std::move(columns)}}));
  chart.set("x", Json::object({{"title", x_label}}));
  chart.set("y", Json::object({{"title", y_label}}));
  chart.set("series", std::move(series));
  chart.set("fillScale", std::move(scale));
  chart.set("equalAxes", true);
  set_map_frame(chart, spec.units, spec.key);
  return chart;
}

// Without a unit no frame is written at all, so key has no effect then. The unit is cut at its
// first NUL before the test, so a text that begins with NUL counts as empty.
void set_map_frame(Json& chart, std::string_view units, bool key) {
  const std::string unit = up_to_nul(units);
  if (unit.empty()) return;
  Json frame = Json::object({{"bare", true}, {"units", unit}});
  if (key) {
    frame.set("northArrow", true);
    frame.set("scaleBar", true);
  }
  chart.set("map", std::move(frame));
}

void add_outline_series(Json& chart, std::string_view path) {
  const Json* found = chart.find("series");
  // Every chart of the builders has a series; one without gets a series of its own.
  Json series = found != nullptr && found->is_array() ? *found : Json::array();
  series.push(outline_series(path));
  chart.set("series", std::move(series));
}

void set_panel_key(Json& chart, const std::optional<std::vector<int32_t>>& panels, Json title) {
  Json key = Json::object({{"northArrow", true}, {"scaleBar", true}});
  // No value and an empty list differ: without a value "panels" is left out, whereas an empty
  // vector writes an empty array.
  if (panels) {
    Json list = Json::array();
    for (int32_t p : *panels) list.push(p);
    key.set("panels", std::move(list));
  }
  if (!title.is_null()) key.set("title", std::move(title));
  chart.set("panelKey", std::move(key));
}

}  // namespace morvex::charts
