/*
 * Flattens one list of values per item into two parallel columns, with one row per value that
 * repeats the item's name, and wraps them in a box chart. The renderer groups the rows by name,
 * while the axis order comes from the names themselves.
 */
#include "lisp/local_power_chart.h"

#include "core/charts_layout.h"
#include "lisp/chart_parts.h"

namespace morvex::methods::lisp {

Json local_power_chart(const std::string& id, Json title, Json item_label,
                       const std::vector<std::string>& names,
                       const std::vector<const std::vector<double>*>& values, Json caption) {
  std::vector<std::string> items;
  std::vector<double> numbers;
  // Needs a non-null list in values for each name. Names a and b with lists {1, 2} and {} give the
  // rows (a, 1) and (a, 2) and none for b.
  for (size_t i = 0; i < names.size(); ++i) {
    for (double v : *values[i]) {
      items.push_back(names[i]);
      numbers.push_back(v);
    }
  }
  Json chart = chart_base("box", id, std::move(title), charts::panel_width(2, 95), 105, "Set2");
  std::vector<Json> columns;
  columns.push_back(chart_string_column("item", items, std::move(item_label)));
  columns.push_back(chart_number_column("value", numbers, bilingual_text("Local power value", "局部解释力")));
  chart.set("data", chart_data(std::move(columns)));
  chart.set("x", Json::object({{"order", charts::string_array(names)}}));
  chart.set("y", Json::object({{"title", bilingual_text("Local power value", "局部解释力")}}));
  Json series = Json::array();
  series.push(Json::object({{"mark", "box"}, {"x", "item"}, {"y", "value"}, {"color", 0}}));
  chart.set("series", std::move(series));
  if (!caption.is_null()) chart.set("caption", std::move(caption));
  return chart;
}

}  // namespace morvex::methods::lisp
