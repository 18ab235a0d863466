#include "gd/opgd_report_pieces.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/charts.h"
#include "gd/opgd_report.h"

namespace morvex::opgd::report {

Json text(std::string_view en, std::string_view zh) { return charts::text(en, zh); }

Json chart_spec(std::string_view kind, std::string_view id, Json title, double width, double height,
                std::string_view palette) {
  Json size = Json::object({{"width", width}, {"height", height}});
  Json pal = Json::object({{"name", std::string(palette)}});
  Json chart = Json::object();
  chart.set("schema", "kestrow.chart/1");
  chart.set("kind", std::string(kind));
  chart.set("id", std::string(id));
  chart.set("title", std::move(title));
  chart.set("size", std::move(size));
  chart.set("palette", std::move(pal));
  return chart;
}

Json number_column(std::string_view name, Json label, const std::vector<double>& values) {
  Json::Items numbers;
  numbers.reserve(values.size());
  for (double v : values) numbers.emplace_back(std::isnan(v) ? Json() : Json(v));
  return Json::object({{"name", std::string(name)}, {"label", std::move(label)}, {"numbers", Json::array(std::move(numbers))}});
}

Json string_column(std::string_view name, Json label, const std::vector<std::string>& values) {
  return Json::object({{"name", std::string(name)}, {"label", std::move(label)}, {"strings", string_array(values)}});
}

Json optional_string_column(std::string_view name, Json label,
                            const std::vector<std::optional<std::string>>& values) {
  Json::Items strings;
  strings.reserve(values.size());
  for (const auto& v : values) strings.emplace_back(v ? Json(*v) : Json());
  return Json::object({{"name", std::string(name)}, {"label", std::move(label)}, {"strings", Json::array(std::move(strings))}});
}

Json data_columns(std::vector<Json> columns) {
  return Json::object({{"columns", Json::array(std::move(columns))}});
}

Json one_item_array(Json value) {
  Json::Items items;
  items.push_back(std::move(value));
  return Json::array(std::move(items));
}

Json string_array(const std::vector<std::string>& values) {
  Json::Items items;
  items.reserve(values.size());
  for (const auto& v : values) items.emplace_back(v);
  return Json::array(std::move(items));
}

Json axis(Json title) { return Json::object({{"title", std::move(title)}}); }

Json ordered_axis(Json title, const std::vector<std::string>& order) {
  return Json::object({{"title", std::move(title)}, {"order", string_array(order)}});
}

Json palette_spec(const PaletteChoice& choice, const std::vector<std::string>& levels) {
  Json spec = Json::object({{"name", choice.name}, {"levels", string_array(levels)}});
  if (choice.skip > 0) spec.set("skip", choice.skip);
  if (choice.cycle) spec.set("cycle", true);
  return spec;
}

void add_note(FeaturePanels& panels, std::string_view en, std::string_view zh) {
  panels.note_en += ' ';
  panels.note_en += en;
  panels.note_zh += zh;
}

std::string fixed4(double x) {
  // to_chars with a precision is specified as printf in the C locale.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

}  // namespace morvex::opgd::report
