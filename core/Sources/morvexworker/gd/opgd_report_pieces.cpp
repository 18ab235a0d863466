/*
 * Turns titles, values and names into the JSON fragments that a chart is put together from, mostly
 * by forwarding to the shared charts helpers. Columns with gaps, ordered axes and palette
 * references are composed here instead. Json arguments arrive by value and are moved onward, so
 * nested fragments pass through without a deep copy. Only add_note changes an object of its
 * caller, so the order of its calls is the order of the sentences.
 */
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
  return charts::chart_head(kind, id, std::move(title), width, height, palette);
}

Json number_column(std::string_view name, Json label, const std::vector<double>& values) {
  return charts::number_column(name, std::move(label), values);
}

Json string_column(std::string_view name, Json label, const std::vector<std::string>& values) {
  return charts::string_column(name, std::move(label), values);
}

Json optional_string_column(std::string_view name, Json label,
                            const std::vector<std::optional<std::string>>& values) {
  Json::Items strings;
  strings.reserve(values.size());
  // A missing text still takes its place as null, which keeps row i here beside row i of the other
  // columns.
  for (const auto& v : values) strings.emplace_back(v ? Json(*v) : Json());
  return Json::object({{"name", std::string(name)}, {"label", std::move(label)}, {"strings", Json::array(std::move(strings))}});
}

Json data_columns(std::vector<Json> columns) { return charts::data_columns(std::move(columns)); }

Json one_item_array(Json value) { return charts::one_item_array(std::move(value)); }

Json string_array(const std::vector<std::string>& values) { return charts::string_array(values); }

Json axis(Json title) { return charts::axis(std::move(title)); }

Json ordered_axis(Json title, const std::vector<std::string>& order) {
  return Json::object({{"title", std::move(title)}, {"order", string_array(order)}});
}

Json palette_spec(const PaletteChoice& choice, const std::vector<std::string>& levels) {
  Json spec = Json::object({{"name", choice.name}, {"levels", string_array(levels)}});
  // Zero and negative skips both leave the key out: a skip of -1 gives just name and levels.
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
  // The error code can go unchecked: the longest finite double needs a sign, 309 digits, a point
  // and 4 decimals, 315 characters in all. A tiny negative keeps its sign, so -0.00004 gives
  // "-0.0000".
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

std::string listed_en(const std::vector<std::string>& names) {
  std::string out;
  // The first name is tested before the last, so a single name gets no " and "; no names give an
  // empty string.
  for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

std::string listed_zh(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : "、") + names[i];
  return out;
}

}  // namespace morvex::opgd::report
