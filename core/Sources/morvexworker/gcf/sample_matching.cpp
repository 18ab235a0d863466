#include "gcf/sample_matching.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "core/error.h"
#include "core/first_step_naming.h"
#include "core/inputs.h"
#include "core/number_text.h"
#include "gcf/arith.h"
#include "gcf/blocks.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"
#include "gcf/forest_fit.h"
#include "gcf/cell_index.h"
#include "gcf/tables.h"

namespace morvex::gcf {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string double_key(double v) {
  if (!std::isfinite(v)) return format_number(v);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return canonical_decimal(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// The shared even_median lacks the finite test: two huge y values whose sum
// overflows must merge to infinity, not NaN.
template <class A>
double middle_pair_mean(double lo, double hi) {
  if constexpr (is_r_arith<A>) {
    double m = 0.5 * (hi + (lo + 0.0));
    if (std::isfinite(m)) m = m + 0.5 * ((hi - m) + ((lo - m) + 0.0));
    return m;
  } else {
    double m = (hi + lo) * 0.5;
    if (std::isfinite(m)) m = m + ((lo - m) + (hi - m)) * 0.5;
    return m;
  }
}

// R's two-pass mean, each sum from +0.
double two_pass(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  const double n = static_cast<double>(v.size());
  double m = s / n;
  if (std::isfinite(m)) {
    double t = 0;
    for (double x : v) t += x - m;
    m = m + t / n;
  }
  return m;
}

// The grid's spacing along x and along y: over a sample of cells, the
// nearest neighbour lying more across than along (more along) each axis. On
// a grid regular in longitude and latitude drawn projected the two differ,
// and a circle of the shorter would leave the corners of every cell out.
struct AxisSpacing {
  double x = std::nan("");
  double y = std::nan("");
};

AxisSpacing axis_spacing(const CellIndex& index) {
  std::vector<double> along_x, along_y;
  const int64_t step = std::max<int64_t>(1, index.n / 2000);
  for (int64_t i = 0; i < index.n; i += step) {
    const auto a = static_cast<size_t>(i);
    double bx = INFINITY, by = INFINITY;
    for (int32_t j : index.knn<BuiltinArith>(i, 8)) {
      const double dx = std::fabs(index.x[static_cast<size_t>(j)] - index.x[a]);
      const double dy = std::fabs(index.y[static_cast<size_t>(j)] - index.y[a]);
      if (dx > dy) bx = std::min(bx, dx);
      if (dy > dx) by = std::min(by, dy);
    }
    if (std::isfinite(bx)) along_x.push_back(bx);
    if (std::isfinite(by)) along_y.push_back(by);
  }
  return {upper_median(std::move(along_x)), upper_median(std::move(along_y))};
}

}  // namespace

std::string unit_suffix(const Params& params) {
  const std::string units = params.get_string_or("_units", "");
  return units == "metres" ? " m" : units == "km" ? " km" : "";
}

std::string canonical_decimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  int64_t point = 0;  // digits before the decimal point
  bool any = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits += text[i++];
    ++point;
    any = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digits += text[i++];
      any = true;
    }
  }
  if (!any) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    if (i == text.size()) return {};
    int64_t e = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Past this the number is zero or not finite; both are decided below.
      if (e < 100000) e = e * 10 + (text[i] - '0');
      ++i;
    }
    point += exp_negative ? -e : e;
  }
  if (i != text.size()) return {};
  // Leading zeros move the point; trailing zeros of the fraction go.
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  if (lead == digits.size()) return "0";
  digits.erase(0, lead);
  point -= static_cast<int64_t>(lead);
  if (point > 400 || point < -400) return {};  // beyond every finite double
  size_t keep = digits.size();
  while (keep > 0 && digits[keep - 1] == '0' && static_cast<int64_t>(keep) > point) --keep;
  digits.resize(keep);
  std::string out = negative ? "-" : "";
  const auto n = static_cast<int64_t>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::vector<std::string> id_keys(const morvex_table& table, const std::string& field) {
  const morvex_column& col = get_field(table, field);
  std::vector<std::string> keys(static_cast<size_t>(col.n));
  for (int64_t i = 0; i < col.n; ++i) {
    std::string& key = keys[static_cast<size_t>(i)];
    switch (col.type) {
      case MORVEX_COL_DOUBLE:
        if (!std::isnan(col.values[i])) key = double_key(col.values[i]);
        break;
      case MORVEX_COL_INTEGER:
        if (col.ints[i] != INT32_MIN) key = std::to_string(col.ints[i]);
        break;
      case MORVEX_COL_CATEGORICAL: {
        const int32_t code = col.ints[i];
        if (code != INT32_MIN && code >= 1 && code <= col.nlabels && col.labels[code - 1] != nullptr) {
          key = col.labels[code - 1];
        }
        break;
      }
      case MORVEX_COL_STRING: {
        if (col.strings[i] == nullptr) break;
        const std::string_view text = trim_blanks(col.strings[i]);
        if (text.empty()) break;
        const std::optional<double> number = parse_double(text);
        if (number && std::isfinite(*number)) {
          const std::string canonical = canonical_decimal(text);
          key = canonical.empty() ? double_key(*number) : canonical;
        } else {
          key = std::string(text);
        }
        break;
      }
      default:
        throw_error(MORVEX_E_INVALID_INPUT, "The ID field '" + field + "' must be a number or text.",
                    "ID 字段“" + field + "”必须是数值或文本。");
    }
  }
  return keys;
}

void CellSamples::report(Context& ctx, bool named_before) const {
  const int64_t in_cells = records - unmatched - without_y - gap_records;
  const std::string c = std::to_string(cells.size()), r = std::to_string(records), u = std::to_string(unmatched),
                    w = std::to_string(without_y), m = std::to_string(multi), g = std::to_string(gap_records),
                    gc = std::to_string(gap_cells), kept = std::to_string(in_cells);
  // Records and cells are counted apart, every record under its first cause,
  // so that the causes and the records in cells add up to the records read.
  // No record without a covariate's value lies in no cell: the cells are
  // said only where there are such records.
  const std::string gap_in = gap_records > 0 ? " in " + gc + (gap_cells == 1 ? " cell" : " cells") : "",
                    gap_in_zh = gap_records > 0 ? "，在 " + gc + " 个格元" : "";
  // Where no record was left out, "the other 155 records" of 155 would read
  // as if there were more.
  const bool all_in = in_cells == records;
  ctx.info(c + " sampled cells from " + r + " records (" + u + " unmatched, " + w + " without y, " + g +
               " without a covariate's value" + gap_in + (all_in ? "; all " : "; the other ") + kept +
               " records in " + c + " cells, " + m + " of them with several records; each record under the first of "
               "these that applies).",
           "共 " + r + " 条记录，匹配到 " + c + " 个格元（" + u + " 条未匹配，" + w + " 条缺 y，" + g + " 条缺协变量的值" + gap_in_zh +
               (all_in ? "；全部 " : "；其余 ") + kept + " 条记录在 " + c + " 个格元，其中 " + m +
               " 个格元有多条记录；每条记录只计入第一个适用的原因）。");
  // Several records on one cell become one training row; the records are
  // named, as exact copies of a sample among them would otherwise go unseen.
  if (!merged.empty()) {
    std::string groups, groups_zh;
    if (named_before) {
      // Merged at every step alike: a step after the one that named the
      // records counts them and refers to that naming.
      size_t n = 0;
      for (const std::vector<int64_t>& group : merged) n += group.size();
      groups = std::to_string(n) + " records" + std::string(first_step_naming::kSelectionRecords.en(false));
      groups_zh = std::to_string(n) + " 条记录" + std::string(first_step_naming::kSelectionRecords.zh(false));
    } else {
      std::vector<std::string> each, each_zh;
      for (const std::vector<int64_t>& group : merged) {
        each.push_back(spatial::record_numbers(group));
        each_zh.push_back(spatial::record_numbers(group, spatial::Language::zh));
      }
      groups = "records " + spatial::group_list(each, spatial::Language::en);
      groups_zh = "记录 " + spatial::group_list(each_zh, spatial::Language::zh);
    }
    ctx.warn((merged.size() == 1 ? std::string("1 grid cell holds two or more samples; their y values were merged "
                                                "into one by the ")
                                 : m + " grid cells hold two or more samples each; their y values were merged into "
                                       "one per cell by the ") +
                 (median ? "median" : "mean") + " (" + groups + ").",
             merged.size() == 1
                 ? "1 个格元有两个或以上样本，其 y 值已按" + std::string(median ? "中位数" : "均值") + "合并为一个值（" +
                       groups_zh + "）。"
                 : m + " 个格元各有两个或以上样本，其 y 值已按" + (median ? "中位数" : "均值") + "合并为每个格元一个值（" +
                       groups_zh + "）。");
  }
  // Shown with the run's result, not only in the log: the panel would
  // otherwise say "Done" over samples the selection never saw.
  const size_t before_gaps = cells.size() + static_cast<size_t>(gap_cells);
  if (unmatched > 0 && before_gaps >= 10) {
    if (by_position && !on_grid.off.empty()) {
      spatial::report_off_grid(on_grid, reach, "GCF", ctx, named_before, first_step_naming::kSelectionRecords);
    } else {
      std::vector<int64_t> left;
      for (size_t i = 0; i < cell_of.size(); ++i) {
        if (cell_of[i] < 0) left.push_back(static_cast<int64_t>(i));
      }
      const bool one = unmatched == 1;
      const std::string named = named_before ? std::string(first_step_naming::kSelectionRecords.en(one))
                                             : (one ? " (record " : " (records ") + spatial::record_numbers(left) + ")",
                        named_zh = named_before ? std::string(first_step_naming::kSelectionRecords.zh(one))
                                                : "（记录 " + spatial::record_numbers(left, spatial::Language::zh) + "）";
      ctx.warn(one ? "1 of " + r + " samples lies on no grid cell and was left out" + named + "."
                   : u + " of " + r + " samples lie on no grid cell and were left out" + named + ".",
               "共 " + r + " 个样本中，有 " + u + " 个不在任何格元上，已去掉" + named_zh + "。");
    }
  }
  if (before_gaps < 10) {
    // Every record the count lost is named under its cause, so the causes
    // add up to the records read.
    std::vector<int64_t> off, shared;
    for (size_t i = 0; i < cell_of.size(); ++i) {
      if (cell_of[i] < 0) off.push_back(static_cast<int64_t>(i));
    }
    for (const std::vector<int64_t>& group : merged) shared.insert(shared.end(), group.begin() + 1, group.end());
    std::sort(shared.begin(), shared.end());
    const auto cause = [](const std::vector<int64_t>& rows, const std::string& en, const std::string& zh) {
      if (rows.empty()) return std::pair<std::string, std::string>(std::to_string(rows.size()) + " " + en, "");
      return std::pair<std::string, std::string>(
          std::to_string(rows.size()) + " " + en + ": " + (rows.size() == 1 ? "record " : "records ") +
              spatial::record_numbers(rows),
          std::to_string(rows.size()) + " 条" + zh + "：记录 " + spatial::record_numbers(rows, spatial::Language::zh));
    };
    const auto [off_en, off_zh] = cause(off, "unmatched", "未匹配");
    std::string lost = off_en, lost_zh = off.empty() ? "0 条未匹配" : off_zh;
    if (!no_y.empty()) {
      const auto [en, zh] = cause(no_y, "without y", "缺 y");
      lost += "; " + en;
      lost_zh += "；" + zh;
    }
    if (!shared.empty()) {
      const auto [en, zh] = cause(shared, "on a cell another record holds", "与其他记录同在一个格元");
      lost += "; " + en;
      lost_zh += "；" + zh;
    }
    throw_error(MORVEX_E_INVALID_INPUT,
                "Fewer than 10 samples matched the grid: " + count_text(static_cast<int64_t>(records), "record", "records") +
                    " gave " +
                    count_text(static_cast<int64_t>(cells.size()), "sampled cell", "sampled cells") + " (" + lost +
                    "). Check that the samples lie on the grid, in its coordinate system, or that their "
                    "IDs match the grid's.",
                "与格网匹配的样本少于 10 个：" + r + " 条记录只匹配到 " + c + " 个格元（" + lost_zh +
                    "）。请检查样本是否落在格网上且坐标系与格网一致，或样本 ID 是否与格网 ID 对应。");
  }
  spatial::report_without_y(no_y, records, y_name, ctx, named_before, first_step_naming::kSelectionRecords);
}

template <class A>
CellSamples match_samples(const Params& params, const Inputs& inputs, const GcfSetup& setup) {
  const morvex_table& grid = inputs.table(setup.grid);
  const morvex_table& samples = inputs.table(params.get_string("samples"));
  const std::vector<double> y = numeric_field(samples, params.get_string("y"));
  const bool median = params.has("aggregate") && params.get_choice("aggregate", {"mean", "median"}) == "median";

  CellSamples out;
  out.records = samples.nrow;
  out.y_name = params.get_string("y");
  out.folds = folds_of(params);
  std::vector<int64_t> cell_of(static_cast<size_t>(samples.nrow), -1);
  // A cell without a value in any chosen variable was left out of the field
  // (or holds no data at all): no sample is attached to it, so a sample beside
  // it finds the cell it would find were that one absent from the grid.
  const std::vector<size_t> present = locations_with_values(setup.grid_columns, setup.grid_x.size());
  // A grid without a value anywhere matches as it stands, so that the check of
  // missing predictors names the fields.
  const bool all_present = present.size() == setup.grid_x.size() || present.empty();
  std::vector<double> present_x, present_y;
  if (!all_present) {
    for (size_t r : present) {
      present_x.push_back(setup.grid_x[r]);
      present_y.push_back(setup.grid_y[r]);
    }
  }
  const std::vector<double>& grid_x = all_present ? setup.grid_x : present_x;
  const std::vector<double>& grid_y = all_present ? setup.grid_y : present_y;
  const auto grid_row = [&](int64_t k) { return all_present ? k : static_cast<int64_t>(present[static_cast<size_t>(k)]); };
  if (params.has("sampleId")) {
    const std::string sample_id = params.get_string("sampleId");
    const std::vector<std::string> sample_keys = id_keys(samples, sample_id);
    // The grid's key defaults to the field of the sample key's name; a grid
    // without one needs its own key named, not a missing field.
    if (!params.has("gridId") && find_field(grid, sample_id) == nullptr)
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The grid has no field " + sample_id + ", the sample key: choose the grid's own field as Grid key, "
                      "or leave Sample key empty to match the samples to the grid cells by their location.",
                  "格网没有样本键字段 " + sample_id + "：请在“格网键”中选择格网自己的字段，或让“样本键”留空，按位置把样本匹配到格元。");
    const std::vector<std::string> grid_keys = id_keys(grid, params.get_string_or("gridId", sample_id));
    std::map<std::string, int64_t> row_of;
    for (size_t k = 0; k < grid_x.size(); ++k) row_of[grid_keys[static_cast<size_t>(grid_row(static_cast<int64_t>(k)))]] = grid_row(static_cast<int64_t>(k));
    for (size_t i = 0; i < sample_keys.size(); ++i) {
      if (sample_keys[i].empty()) continue;
      const auto found = row_of.find(sample_keys[i]);
      if (found != row_of.end()) cell_of[i] = found->second;
    }
  } else {
    const auto [xn, yn] = table_coordinates(samples);
    const std::vector<double> sx = numeric_field(samples, xn);
    const std::vector<double> sy = numeric_field(samples, yn);
    const double d = build_cell_index(grid_x, grid_y, 1).median_nn_distance();
    // Without a spacing nothing can match, and no second index is needed.
    if (std::isfinite(d)) {
      const CellIndex index = build_cell_index(grid_x, grid_y, 2 * std::max(1e-9, d));
      const double tolerance = 0.75 * d;
      // Cells longer one way than the other take an ellipse of 0.75 times
      // each spacing, which holds the whole cell; a square grid keeps the
      // circle of 0.75 times its spacing.
      const AxisSpacing spacing = axis_spacing(index);
      const bool oblong = std::isfinite(spacing.x) && std::isfinite(spacing.y) && spacing.x > 0 && spacing.y > 0 &&
                          std::max(spacing.x, spacing.y) > 1.1 * std::min(spacing.x, spacing.y);
      // The reach of the grid-reach test: the nearest cell with a value, no
      // farther than 0.75 times the spacing (the ellipse's own measure, 1 at
      // its rim, on an oblong grid).
      out.by_position = true;
      const std::string unit = unit_suffix(params);
      const auto across = [&](double spacing) { return format_significant(0.75 * spacing) + unit; };
      out.reach = oblong ? spatial::GridReach{1, across(spacing.x) + " east–west and " + across(spacing.y) +
                                                     " north–south (0.75 × the cell spacing)",
                                              true,
                                              "东西 " + across(spacing.x) + "、南北 " + across(spacing.y) +
                                                  "（0.75 × 格元间距）"}
                         : spatial::GridReach{tolerance, format_significant(tolerance) + unit, true, ""};
      std::vector<double> nearest(sx.size(), std::numeric_limits<double>::infinity());
      std::vector<int64_t> row_of(sx.size(), -1);
      std::vector<uint8_t> located(sx.size(), 0);
      for (size_t i = 0; i < sx.size(); ++i) {
        located[i] = std::isfinite(sx[i]) && std::isfinite(sy[i]);
        if (!located[i]) continue;
        const NearestPoint p = index.nearest(sx[i], sy[i]);
        if (p.index < 0) continue;
        row_of[i] = grid_row(p.index);
        if (oblong) {
          const double u = (sx[i] - index.x[static_cast<size_t>(p.index)]) / (0.75 * spacing.x);
          const double v = (sy[i] - index.y[static_cast<size_t>(p.index)]) / (0.75 * spacing.y);
          const double uu = u * u;
          const double vv = v * v;
          nearest[i] = uu + vv;
        } else {
          nearest[i] = p.distance;
        }
      }
      out.on_grid = spatial::on_grid(nearest, located, out.reach);
      for (size_t i = 0; i < sx.size(); ++i) {
        if (out.on_grid.on[i]) cell_of[i] = row_of[i];
      }
    }
  }

  std::vector<double> matched_y;
  for (size_t i = 0; i < cell_of.size(); ++i) {
    if (cell_of[i] >= 0) matched_y.push_back(y[i]);
  }
  check_response_present(matched_y, params.get_string("y"));
  std::map<int64_t, std::vector<double>> values;
  std::map<int64_t, std::vector<int64_t>> records_of;
  for (size_t i = 0; i < cell_of.size(); ++i) {
    if (cell_of[i] < 0) {
      ++out.unmatched;
    } else if (std::isfinite(y[i])) {
      values[cell_of[i]].push_back(y[i]);
      records_of[cell_of[i]].push_back(static_cast<int64_t>(i));
      ++out.matched;
    } else {
      ++out.without_y;
      out.no_y.push_back(static_cast<int64_t>(i));
    }
  }
  out.cell_of = cell_of;
  out.median = median;
  out.cells.reserve(values.size());
  out.y.reserve(values.size());
  for (auto& [row, list] : values) {
    double v = list.front();
    if (list.size() >= 2) {
      ++out.multi;
      out.merged.push_back(std::move(records_of[row]));
      if (median) {
        std::sort(list.begin(), list.end());
        const size_t h = list.size() / 2;
        v = list.size() % 2 == 1 ? list[h] : middle_pair_mean<A>(list[h - 1], list[h]);
      } else {
        v = two_pass(list);
      }
    }
    out.cells.push_back(row);
    out.y.push_back(v);
  }
  // Named in the order of their first records, where a reader looks a
  // record up, not in the grid's order of cells.
  std::sort(out.merged.begin(), out.merged.end());
  return out;
}

namespace {

// A sampled cell in a gap of one candidate (a hole in one band of the grid)
// cannot train the forests: it is left out with its records, counted and
// named, as long as 10 sampled cells remain; with fewer the missing-predictor
// check names the field. Each record lost is counted under its first cause
// (no grid cell, then no y, then a gap), so a record without y in a gap is
// named among those without y alone and the cells said here are the cells the
// models lose.
struct GapNote {
  std::string en, zh;
};

std::optional<GapNote> leave_out_cells_with_gaps(CellSamples& matched, const GcfSetup& setup, bool named_before) {
  const auto in_gap = [&](int64_t cell) {
    return std::any_of(setup.grid_columns.begin(), setup.grid_columns.end(),
                       [&](const std::vector<double>& column) { return !std::isfinite(column[static_cast<size_t>(cell)]); });
  };
  std::vector<int64_t> records, gap_cells;
  bool without_y_in_gap = false;
  for (size_t i = 0; i < matched.cell_of.size(); ++i) {
    const int64_t cell = matched.cell_of[i];
    if (cell < 0 || !in_gap(cell)) continue;
    if (std::binary_search(matched.no_y.begin(), matched.no_y.end(), static_cast<int64_t>(i))) {
      without_y_in_gap = true;
      continue;
    }
    records.push_back(static_cast<int64_t>(i));
    gap_cells.push_back(cell);
  }
  if (records.empty()) return std::nullopt;
  std::sort(gap_cells.begin(), gap_cells.end());
  gap_cells.erase(std::unique(gap_cells.begin(), gap_cells.end()), gap_cells.end());
  const size_t left = gap_cells.size();
  std::vector<std::string> fields;
  for (size_t f = 0; f < setup.grid_columns.size(); ++f) {
    if (std::any_of(gap_cells.begin(), gap_cells.end(),
                    [&](int64_t cell) { return !std::isfinite(setup.grid_columns[f][static_cast<size_t>(cell)]); }))
      fields.push_back(setup.catalog.features[f]);
  }
  std::vector<int64_t> cells;
  std::vector<double> y;
  for (size_t k = 0; k < matched.cells.size(); ++k) {
    if (std::binary_search(gap_cells.begin(), gap_cells.end(), matched.cells[k])) continue;
    cells.push_back(matched.cells[k]);
    y.push_back(matched.y[k]);
  }
  matched.cells = std::move(cells);
  matched.y = std::move(y);
  matched.gap_records = static_cast<int64_t>(records.size());
  matched.gap_cells = static_cast<int64_t>(left);
  // The several-records note names only the cells the models use.
  std::erase_if(matched.merged, [&](const std::vector<int64_t>& group) {
    return std::binary_search(gap_cells.begin(), gap_cells.end(), matched.cell_of[static_cast<size_t>(group.front())]);
  });
  matched.multi = static_cast<int64_t>(matched.merged.size());
  const std::string list = spatial::name_list(fields, spatial::Language::en);
  const std::string k = std::to_string(left), named = spatial::record_numbers(records),
                    named_zh = spatial::record_numbers(records, spatial::Language::zh);
  // Said only where it decided a record's cause, so that the reader does
  // not look for a record without y among these.
  const std::string precedence = without_y_in_gap ? "; a record without y there is counted as without y alone" : "",
                    precedence_zh = without_y_in_gap ? "；其中缺 y 的记录只计为缺 y" : "";
  const std::string head = left == 1 ? "1 sampled cell has no value of " + list + " and was left out ("
                                     : k + " sampled cells have no value of " + list + " and were left out (",
                    head_zh = k + " 个采样格元缺少 " + spatial::name_list(fields, spatial::Language::zh) + " 的值，已去掉（";
  if (named_before) {
    // The count of the records, and the step that named them.
    const bool one = records.size() == 1;
    const std::string n = std::to_string(records.size());
    return GapNote{head + n + (one ? " record" : " records") +
                       std::string(first_step_naming::kSelectionRecords.en(one)) + precedence + ").",
                   head_zh + n + " 条记录" + std::string(first_step_naming::kSelectionRecords.zh(one)) + precedence_zh +
                       "）。"};
  }
  return GapNote{head + (records.size() == 1 ? "record " : "records ") + named + precedence + ").",
                 head_zh + "记录 " + named_zh + precedence_zh + "）。"};
}

}  // namespace

template <class A>
SampleSet<A> prepare_samples(const Params& params, const Inputs& inputs, const GcfSetup& setup, Context& ctx,
                             bool named_before) {
  CellSamples matched = match_samples<A>(params, inputs, setup);
  // Below 10 matched cells the summary refuses the run naming every cause,
  // before any cell is left out for a gap.
  const std::optional<GapNote> gaps =
      matched.cells.size() >= 10 ? leave_out_cells_with_gaps(matched, setup, named_before) : std::nullopt;
  matched.report(ctx, named_before);
  if (gaps) ctx.warn(gaps->en, gaps->zh);
  // After every record the models cannot use is left out and said, so that
  // the count refused is the count the models would use.
  refuse_too_few_to_validate(static_cast<int64_t>(matched.cells.size()), matched.folds);
  tell_folds_needed(static_cast<int64_t>(matched.cells.size()), matched.folds, ctx);
  check_forest_response(matched.y, params.get_string("y"));
  // The prediction step predicts the cells that hold every value its models
  // need and counts the others, as a gap the field step let through must
  // not stop a later step; so the grid itself is not checked here.
  check_missing_predictors(setup.catalog.features, setup.grid_columns, matched.cells, false, "sampled cells",
                           "采样格元");
  // The summary counts the cells as matched; after the records left out and
  // merged, the count that trains the models is said where the user reads it.
  if (static_cast<int64_t>(matched.cells.size()) < matched.records) {
    const std::string c = std::to_string(matched.cells.size()), r = std::to_string(matched.records);
    ctx.warn("The models use " + c + " sampled cells from the " + r + " records.",
             "模型使用由 " + r + " 条记录得到的 " + c + " 个采样格元。");
  }
  std::vector<double> bx, by;
  bx.reserve(matched.cells.size());
  by.reserve(matched.cells.size());
  for (int64_t c : matched.cells) {
    bx.push_back(setup.grid_x[static_cast<size_t>(c)]);
    by.push_back(setup.grid_y[static_cast<size_t>(c)]);
  }
  SampleSet<A> s;
  s.blocks = spatial_block_ids(bx, by, setup.block_size);
  s.rows.resize(matched.cells.size());
  for (size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = static_cast<int64_t>(i);
  s.model = ModelData<A>(setup.catalog.features, setup.catalog.groups, setup.catalog.categories, setup.grid_columns);
  s.cells = std::move(matched.cells);
  s.y = std::move(matched.y);
  s.records = matched.records;
  s.matched = matched.matched;
  s.unmatched = matched.unmatched;
  s.without_y = matched.without_y;
  s.multi = matched.multi;
  return s;
}

#define MORVEX_GCF_SAMPLES(A)                                                                              \
  template CellSamples match_samples<A>(const Params&, const Inputs&, const GcfSetup&);                    \
  template SampleSet<A> prepare_samples<A>(const Params&, const Inputs&, const GcfSetup&, Context&, bool);
MORVEX_GCF_SAMPLES(BuiltinArith)
MORVEX_GCF_SAMPLES(RLinuxArith)
MORVEX_GCF_SAMPLES(RArm64Arith)
#undef MORVEX_GCF_SAMPLES

}  // namespace morvex::gcf
