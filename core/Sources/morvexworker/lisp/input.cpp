/*
 * Turns the run's parameters and point table into checked settings and compact columns. Parameter
 * checks come first, then the selected fields are read as doubles, rows with a NaN in one of them
 * are dropped, and the remaining rows are tested for count, coordinate range, finiteness and a
 * varying response. The order of the checks decides which message a user with several mistakes
 * sees, so moving one changes behaviour. The result keeps a pointer to the caller's table, which
 * must outlive it.
 */
#include "lisp/input.h"

#include <cmath>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/inputs.h"
#include "core/number_text.h"
#include "core/params.h"
#include "core/response_check.h"

namespace morvex::methods::lisp {

namespace {

// boundary and map_units are accepted here although read_settings does not read them.
constexpr std::string_view kKeys[] = {
    "layer",        "lon",     "lat",     "y",        "x",        "variogram_fit", "vario_bins",
    "vario_cutoff", "multiplier", "kappa_km", "discnum", "n_pairs", "n_strata",      "boundary",
    "map_units"};

// Range-tested as a double under its own key first, so the narrowing never wraps.
int32_t read_int32(const Params& params, std::string_view key, int64_t fallback, int64_t low,
                   int64_t high) {
  const int64_t value = params.get_integer_or(key, fallback);
  // Narrowed first, 4294967297 would become 1 and pass the 1 to 6 range of n_pairs.
  check_range(key, static_cast<double>(value), static_cast<double>(low),
              static_cast<double>(high));
  return static_cast<int32_t>(value);
}

const morvex_table& point_table(const Params& params, const Inputs& inputs) {
  const std::string layer = params.get_string_or("layer", "layer");
  // With a single table the layer name is ignored, even if it names something else.
  return inputs.size() == 1 ? inputs.first() : inputs.table(layer);
}

// Names are compared with case, so "LON" and "lon" are different fields. Each name is tested
// against the reserved fields before the search for an earlier duplicate, so with lon set to
// "LON", the list b, LON, b reports LON and not the repeated b.
void check_names(const std::string& lon, const std::string& lat, const std::string& y,
                 const std::vector<std::string>& x) {
  for (size_t j = 0; j < x.size(); ++j) {
    const std::string& name = x[j];
    if (name == lon || name == lat || name == y) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "The explanatory variables must not include lon, lat or y ('" + name + "').",
                  "解释变量不能包含经度、纬度或 y（“" + name + "”）。");
    }
    for (size_t k = 0; k < j; ++k) {
      if (x[k] == name) {
        throw_error(MORVEX_E_INVALID_PARAMS,
                    "Explanatory variable '" + name + "' is selected twice.",
                    "解释变量“" + name + "”被重复选择。");
      }
    }
  }
}

// Reads in a fixed order and stops at the first bad value: kappa_km -5 with discnum 2 reports
// kappa_km. min_window and alpha have no key and keep their defaults.
Settings read_settings(const Params& params) {
  Settings s;
  s.automap =
      params.get_choice_or("variogram_fit", {"automap", "calculator"}, "automap") == "automap";
  s.vario_bins = read_int32(params, "vario_bins", 12, 6, 25);
  s.vario_cutoff = read_int32(params, "vario_cutoff", 4, 3, 5);
  s.multiplier = params.get_number_or("multiplier", 2.0);
  check_range("multiplier", s.multiplier, 1.0, 4.0);
  // An absent key leaves 0, which means the extent is derived from the variogram. An explicit 0 is
  // therefore refused rather than taken as that marker.
  if (params.has("kappa_km")) {
    s.kappa_km = params.get_number_or("kappa_km", 0.0);
    if (!(std::isfinite(s.kappa_km) && s.kappa_km > 0.0)) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "The local extent set by hand must be a distance above 0 km.",
                  "手动指定的局部范围必须是大于 0 km 的距离。");
    }
  }
  s.discnum = read_int32(params, "discnum", 4, 3, 8);
  s.n_pairs = read_int32(params, "n_pairs", 3, 1, 6);
  s.n_strata = read_int32(params, "n_strata", 5, 2, 10);
  return s;
}

}  // namespace

LispInput prepare_lisp_input(const Params& params, const Inputs& inputs, Context& ctx) {
  params.check_known(kKeys);
  const morvex_table& table = point_table(params, inputs);
  const std::string lon = params.get_string("lon");
  const std::string lat = params.get_string("lat");
  const std::string y = params.get_string("y");
  // Tested before x is read, so a clash here is reported even when x is missing.
  if (lon == lat || lon == y || lat == y) {
    throw_error(MORVEX_E_INVALID_PARAMS,
                "Longitude, latitude and the response must be three different fields.",
                "经度、纬度与因变量必须是三个不同的字段。");
  }
  LispInput in;
  PreparedData& d = in.data;
  d.response = y;
  d.names = params.get_string_list("x");
  if (d.names.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Select at least one explanatory variable.",
                "请至少选择一个解释变量。");
  }
  check_names(lon, lat, y, d.names);
  in.settings = read_settings(params);

  d.table = &table;
  d.n = table.nrow;
  // Column order is lon, lat, y, then the explanatory variables; the 3 + j index below relies on
  // it.
  std::vector<std::vector<double>> full;
  full.reserve(d.names.size() + 3);
  const FieldIndex fields(table);
  for (const std::string* name : {&lon, &lat, &y}) full.push_back(to_doubles(fields.get(*name)));
  for (const std::string& name : d.names) full.push_back(to_doubles(fields.get(name)));

  // NA is a NaN; an infinite value keeps its row and fails below.
  for (int64_t row = 0; row < d.n; ++row) {
    const auto at = static_cast<size_t>(row);
    bool complete = true;
    for (const std::vector<double>& column : full) complete = complete && !std::isnan(column[at]);
    if (complete) d.rows.push_back(row);
  }
  const int64_t m = d.m();
  if (m < kMinCompleteRows) {
    const std::string count = std::to_string(m);
    throw_error(MORVEX_E_INVALID_INPUT,
                "Only " + count + " complete rows — at least 30 are needed for a meaningful LISP.",
                "只有 " + count + " 行完整数据——LISP 至少需要 30 行。");
  }

  const auto compact = [&](const std::vector<double>& column) {
    std::vector<double> out;
    out.reserve(d.rows.size());
    for (int64_t row : d.rows) out.push_back(column[static_cast<size_t>(row)]);
    return out;
  };
  // All columns are compacted through the same row list, so index i means the same table row in
  // each of them.
  d.lon = compact(full[0]);
  d.lat = compact(full[1]);
  d.y = compact(full[2]);
  d.x.reserve(d.names.size());
  for (size_t j = 0; j < d.names.size(); ++j) d.x.push_back(compact(full[3 + j]));
  full.clear();
  full.shrink_to_fit();

  bool degrees = true;
  bool finite = true;
  // Both flags are gathered over all rows before either is tested, so a bad coordinate in a late
  // row still outranks an infinite y in an early one.
  for (size_t i = 0; i < d.rows.size(); ++i) {
    // False for an infinite coordinate too.
    degrees = degrees && std::fabs(d.lon[i]) <= 360.0 && std::fabs(d.lat[i]) <= 90.0;
    finite = finite && std::isfinite(d.y[i]);
    for (const std::vector<double>& column : d.x) finite = finite && std::isfinite(column[i]);
  }
  if (!degrees) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "Location values outside valid degree ranges — are these projected coordinates? "
                "LISP expects WGS84 degrees.",
                "坐标超出经纬度的有效范围——是否为投影坐标？LISP 需要 WGS84 经纬度。");
  }
  if (!finite) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "y and the explanatory variables must not contain infinite values.",
                "y 与解释变量不能含有无穷值。");
  }
  // Every window would then be constant too, and the whole map a row of
  // q 0, p 1 that reads as a finding.
  check_response_varies(d.y, y,
                        {kAnalysisScopeEn,
                         "no window has anything for the explanatory variables to explain, and every local q would be "
                         "0 with p 1",
                         kAnalysisScopeZh, "任何窗口都没有可供解释变量解释的变化，每个局部 q 都会是 0、p 都会是 1"});
  // Logged last, so a failed preparation leaves no note about dropped rows.
  if (m < d.n) {
    const std::string count = std::to_string(d.n - m);
    ctx.info(count_text(d.n - m, "row", "rows") + " with missing values dropped.", "已去掉 " + count + " 行含缺失值的数据。");
  }
  // Taken once d.x is final, since growing it or its columns could move the buffers. Moving the
  // result keeps the spans valid; a copy's spans would still view the original's columns.
  d.x_spans.assign(d.x.begin(), d.x.end());
  return in;
}

}  // namespace morvex::methods::lisp
