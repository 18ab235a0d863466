#pragma once
// The pieces of a chart specification ("kestrow.chart/1") that every report
// builder shares: label objects, the multi-panel figure, the map of values at
// coordinates with its frame, outline series and panel keys. Members are set in
// a fixed order because the serialised order is part of what the bridge reads.
// Lengths are millimetres.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace morvex::charts {

// {"en": en, "zh": zh}; each text is taken up to its first NUL byte.
Json text(std::string_view en, std::string_view zh);

// A JSON array of numbers in which every non-finite value is null.
Json number_array(std::span<const double> values);
Json string_array(const std::vector<std::string>& values);

// The head every chart of a report starts with: "schema", "kind", "id", "title",
// "size" {width, height}, "palette" {name}.
Json chart_head(std::string_view kind, std::string_view id, Json title, double width, double height,
                std::string_view palette);
// {"name", "label", "numbers"}, every non-finite value null.
Json number_column(std::string_view name, Json label, std::span<const double> values);
// {"name", "label", "strings"}.
Json string_column(std::string_view name, Json label, const std::vector<std::string>& values);
// {"columns": columns}.
Json data_columns(std::vector<Json> columns);
Json one_item_array(Json value);
// {"title": title}.
Json axis(Json title);

// The skeleton of a multi-panel figure. A null caption is left out; a null
// columns value writes an empty column list.
Json make_chart(std::string_view id, Json title, std::vector<Json> panels, int32_t panel_columns,
                bool legends_in_row, Json caption, Json columns);

// What a report builder fills for one map of values at point coordinates.
struct MapSpec {
  std::string id;
  Json title;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> values;
  Json value_label;
  std::string palette;
  std::optional<double> min;
  std::optional<double> max;
  bool tiles = false;  // draw units as tiles of the lattice instead of points
  Json x_label;        // null: the default axis label
  Json y_label;
  std::string outline;   // path text of the study-area outline; empty: none
  std::string polygons;  // path text of polygons filled by value; empty: points or tiles
  std::string units;     // "degrees", "metres", "km" or empty for none
  bool key = false;      // north arrow and scale bar in the map frame
};

Json coordinate_map(const MapSpec& spec);

// Sets "map" to a bare frame in the given unit; an empty unit leaves the chart alone.
void set_map_frame(Json& chart, std::string_view units, bool key);

// Appends an outline polygon series, drawn last; the series keeps its place
// among the chart's members.
void add_outline_series(Json& chart, std::string_view path);

// Sets "panelKey": north arrow and scale bar, optionally only on the given panels.
void set_panel_key(Json& chart, const std::optional<std::vector<int32_t>>& panels, Json title);

}  // namespace morvex::charts
