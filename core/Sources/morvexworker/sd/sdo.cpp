// The "sdo" method: local outlier statistics of the covariates around each
// target point, its runner and its descriptor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "core/methods.h"
#include "core/name_positions.h"
#include "core/number_text.h"
#include "core/thread_pool.h"
#include "gcf/cross_validation.h"
#include "gcf/learner_params.h"
#include "gcf/sample_matching.h"
#include "sd/baseline.h"
#include "sd/field_memory.h"
#include "sd/left_out.h"
#include "sd/methods.h"
#include "sd/number_label.h"
#include "sd/off_grid.h"
#include "sd/outlier_maps.h"
#include "sd/step.h"
#include "sd/steps.h"
#include "spatial/grid_reach.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::methods {
namespace {

enum class Statistic { zsum, rawsum, count };

struct FieldParams {
  std::vector<double> buffers;
  double s = 2;
  Statistic statistic = Statistic::zsum;
  int64_t min_cells = 10;
};

// [covariate][radius][target]
using Outputs = std::vector<std::vector<std::vector<double>>>;

// Square buckets of grid cells, each side at least the largest radius, so a
// query scans the buckets around a target plus one on each side.
struct CellGrid {
  const std::vector<double>* grid_x = nullptr;
  const std::vector<double>* grid_y = nullptr;
  double bucket_size = 0;
  double origin_x = 0, origin_y = 0;
  int64_t nx = 0, ny = 0;
  bool whole = false;
  std::vector<uint64_t> bucket_start;
  std::vector<int32_t> bucket_items;
};

struct Scratch {
  std::vector<int32_t> candidates;
  std::vector<double> distances;
  std::vector<double> values, positive, negative;
};

CellGrid build_cell_grid(const sd::FieldInput& in, double largest) {
  CellGrid g;
  g.grid_x = &in.grid_x;
  g.grid_y = &in.grid_y;
  const size_t n = in.grid_x.size();
  bool any = false;
  double max_x = 0, max_y = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = in.grid_x[i], y = in.grid_y[i];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (!any) {
      g.origin_x = max_x = x;
      g.origin_y = max_y = y;
      any = true;
      continue;
    }
    g.origin_x = std::min(g.origin_x, x);
    g.origin_y = std::min(g.origin_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  if (!any) return g;
  const double k = std::max(2 * std::sqrt(static_cast<double>(n)), 16.0);
  g.bucket_size = std::max({(max_x - g.origin_x) / k, (max_y - g.origin_y) / k, largest * 1.000000001});
  // An extent beyond the range of doubles has no bucket size: such a grid is
  // searched whole, which finds the same cells.
  if (!std::isfinite(g.bucket_size)) {
    g.whole = true;
    return g;
  }
  g.nx = static_cast<int64_t>(std::floor((max_x - g.origin_x) / g.bucket_size)) + 1;
  g.ny = static_cast<int64_t>(std::floor((max_y - g.origin_y) / g.bucket_size)) + 1;
  const auto buckets = static_cast<size_t>(g.nx * g.ny);
  std::vector<int64_t> key(n, -1);
  g.bucket_start.assign(buckets + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const double x = in.grid_x[i], y = in.grid_y[i];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const int64_t col = std::min(g.nx - 1, static_cast<int64_t>(std::floor((x - g.origin_x) / g.bucket_size)));
    const int64_t row = std::min(g.ny - 1, static_cast<int64_t>(std::floor((y - g.origin_y) / g.bucket_size)));
    key[i] = row * g.nx + col;
    ++g.bucket_start[static_cast<size_t>(key[i]) + 1];
  }
  for (size_t b = 0; b < buckets; ++b) g.bucket_start[b + 1] += g.bucket_start[b];
  g.bucket_items.resize(g.bucket_start[buckets]);
  std::vector<uint64_t> next(g.bucket_start.begin(), g.bucket_start.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    if (key[i] < 0) continue;
    g.bucket_items[next[static_cast<size_t>(key[i])]++] = static_cast<int32_t>(i);
  }
  return g;
}

double distance(const sd::FieldInput& in, size_t i, double x, double y) {
  const double dy = in.grid_y[i] - y;
  const double dx = in.grid_x[i] - x;
  const double dy2 = dy * dy;
  const double dx2 = dx * dx;
  return std::sqrt(dy2 + dx2);
}

void outlier_statistics(size_t t, size_t c, const std::vector<int32_t>& candidates,
                        const std::vector<double>& distances, const std::vector<double>& grid,
                        const FieldParams& params, Outputs& positive, Outputs& negative, Scratch& scratch) {
  // A target with no grid cell that has a value within a radius (off the
  // grid, in a hole of this covariate, or a lake wider than the radius) has
  // no neighbourhood at that radius, so no statistic rather than a 0 that
  // would read as "no outliers"; sda's quantiles are missing there alike.
  // Cells without a value are no neighbours.
  for (size_t j = 0; j < params.buffers.size(); ++j) {
    std::vector<double>& v = scratch.values;
    v.clear();
    for (size_t e = 0; e < candidates.size(); ++e) {
      const double value = grid[static_cast<size_t>(candidates[e])];
      if (distances[e] < params.buffers[j] && std::isfinite(value)) v.push_back(value);
    }
    if (v.empty()) {
      positive[c][j][t] = r::na_real();
      negative[c][j][t] = r::na_real();
      continue;
    }
    const auto count = static_cast<int64_t>(v.size());
    if (count < params.min_cells || count < 2) continue;
    const double m = r::mean(v, false);
    const double sd = r::sd(v, false);
    if (sd == 0 || !std::isfinite(sd)) continue;
    scratch.positive.clear();
    scratch.negative.clear();
    for (double value : v) {
      const double d = value - m;
      const double z = d / sd;
      const double contribution = params.statistic == Statistic::rawsum ? d : z;
      if (z > params.s) {
        scratch.positive.push_back(contribution);
      } else if (z < -params.s) {
        scratch.negative.push_back(contribution);
      }
    }
    if (params.statistic == Statistic::count) {
      positive[c][j][t] = static_cast<double>(scratch.positive.size());
      // No cell below the threshold is 0, never -0. Spelled as a choice: GCC 12
      // folds 0.0 - k and -k + 0.0 into -k for a k converted from an unsigned
      // count, which gives -0 for k = 0.
      const double below = static_cast<double>(scratch.negative.size());
      negative[c][j][t] = below == 0 ? 0.0 : -below;
    } else {
      positive[c][j][t] = r::sum(scratch.positive, false);
      negative[c][j][t] = r::sum(scratch.negative, false);
    }
  }
}

// Every grid cell within `largest` of (x, y) along both axes, in index order.
void scan(const sd::FieldInput& in, double largest, double x, double y, Scratch& scratch) {
  scratch.candidates.clear();
  scratch.distances.clear();
  for (size_t i = 0; i < in.grid_x.size(); ++i) {
    if (largest >= std::fabs(in.grid_x[i] - x) && largest >= std::fabs(in.grid_y[i] - y)) {
      scratch.candidates.push_back(static_cast<int32_t>(i));
      scratch.distances.push_back(distance(in, i, x, y));
    }
  }
}

void query(const CellGrid& g, const sd::FieldInput& in, double largest, double x, double y, Scratch& scratch) {
  if (g.whole) {
    scan(in, largest, x, y, scratch);
    return;
  }
  scratch.candidates.clear();
  scratch.distances.clear();
  if (!std::isfinite(x) || !std::isfinite(y) || g.nx == 0) return;
  double hi_col = std::floor((x + largest - g.origin_x) / g.bucket_size) + 1;
  double hi_row = std::floor((y + largest - g.origin_y) / g.bucket_size) + 1;
  if (hi_col < 0 || hi_row < 0) return;
  // Clamped as doubles: a target far outside the grid would overflow the
  // conversion to an integer.
  double lo_col = std::max(0.0, std::max(-1.0, std::floor((x - largest - g.origin_x) / g.bucket_size) - 1));
  double lo_row = std::max(0.0, std::max(-1.0, std::floor((y - largest - g.origin_y) / g.bucket_size) - 1));
  hi_col = std::min(static_cast<double>(g.nx - 1), hi_col);
  hi_row = std::min(static_cast<double>(g.ny - 1), hi_row);
  lo_col = std::min(lo_col, static_cast<double>(g.nx));
  lo_row = std::min(lo_row, static_cast<double>(g.ny));
  const auto c0 = static_cast<int64_t>(lo_col), c1 = static_cast<int64_t>(hi_col);
  const auto r0 = static_cast<int64_t>(lo_row), r1 = static_cast<int64_t>(hi_row);
  for (int64_t row = r0; row <= r1; ++row) {
    for (int64_t col = c0; col <= c1; ++col) {
      const auto b = static_cast<size_t>(row * g.nx + col);
      for (uint64_t p = g.bucket_start[b]; p < g.bucket_start[b + 1]; ++p) {
        const int32_t i = g.bucket_items[p];
        const auto u = static_cast<size_t>(i);
        if (std::fabs(in.grid_x[u] - x) <= largest && std::fabs(in.grid_y[u] - y) <= largest) {
          scratch.candidates.push_back(i);
        }
      }
    }
  }
  std::sort(scratch.candidates.begin(), scratch.candidates.end());
  for (int32_t i : scratch.candidates) scratch.distances.push_back(distance(in, static_cast<size_t>(i), x, y));
}

// The nearest cell with a value of each listed column among the cells within
// `largest` of a sample along both axes, through the bucket index: a cell
// farther off is beyond every radius, where the grid-reach test and the
// baseline take nothing. Ties go to the lowest cell, as in a full scan.
sd::NearestFn nearest_within(const CellGrid& g, const sd::FieldInput& in, double largest) {
  return [&g, &in, largest](int64_t a, const std::vector<const std::vector<double>*>& grids, int64_t* best_cell) {
    const auto s = static_cast<size_t>(a);
    Scratch scratch;
    query(g, in, largest, in.sample_x[s], in.sample_y[s], scratch);
    for (size_t i = 0; i < grids.size(); ++i) {
      double best = std::numeric_limits<double>::infinity();
      best_cell[i] = -1;
      for (size_t e = 0; e < scratch.candidates.size(); ++e) {
        const auto k = static_cast<size_t>(scratch.candidates[e]);
        if (scratch.distances[e] < best && !std::isnan((*grids[i])[k])) {
          best = scratch.distances[e];
          best_cell[i] = static_cast<int64_t>(k);
        }
      }
    }
  };
}

void generate(const sd::FieldInput& in, const FieldParams& params, bool fast, Context& ctx, Outputs& positive,
              Outputs& negative, double from, double to) {
  const size_t nc = in.covariates.size();
  const size_t nb = params.buffers.size();
  const size_t n = in.sample_x.size();
  positive.assign(nc, std::vector<std::vector<double>>(nb, std::vector<double>(n, 0.0)));
  negative.assign(nc, std::vector<std::vector<double>>(nb, std::vector<double>(n, 0.0)));
  double largest = 0;
  for (double r : params.buffers) {
    // The last guard of the bucket index: callers check their radii.
    if (!(std::isfinite(r) && r > 0)) {
      throw_error(MORVEX_E_INTERNAL, "Internal error: an SDO radius is not a positive number.",
                  "内部错误：SDO 半径不是正数。");
    }
    largest = std::max(largest, r);
  }
  if (fast) {
    const CellGrid g = build_cell_grid(in, largest);
    parallel_for(ctx, static_cast<int64_t>(n), 16, [&](int64_t begin, int64_t end) {
      Scratch scratch;
      for (int64_t ti = begin; ti < end; ++ti) {
        ctx.check_cancelled();
        const auto t = static_cast<size_t>(ti);
        query(g, in, largest, in.sample_x[t], in.sample_y[t], scratch);
        for (size_t c = 0; c < nc; ++c) {
          outlier_statistics(t, c, scratch.candidates, scratch.distances, in.grid_values[c], params, positive,
                             negative, scratch);
        }
      }
    });
    ctx.progress(to, "SDO variables");
    return;
  }
  Scratch scratch;
  for (size_t c = 0; c < nc; ++c) {
    for (size_t t = 0; t < n; ++t) {
      ctx.check_cancelled();
      scan(in, largest, in.sample_x[t], in.sample_y[t], scratch);
      outlier_statistics(t, c, scratch.candidates, scratch.distances, in.grid_values[c], params, positive, negative,
                         scratch);
      const double share = static_cast<double>(c) + static_cast<double>(t + 1) / static_cast<double>(n);
      ctx.progress(from + ((to - from) * share) / static_cast<double>(nc), "SDO variables");
    }
  }
}

Statistic statistic_of(const std::string& op) {
  if (op == "count") return Statistic::count;
  if (op == "rawsum") return Statistic::rawsum;
  return Statistic::zsum;
}

// The specifications grouped by the key one generation serves (covariate,
// s, operator and min_cells), the groups in the order their first
// specification comes, each with its distinct buffers in the order they first
// come: looked up by key, so many specifications cost their number, not its
// square.
struct SpecGroup {
  std::vector<size_t> members;  // positions in the specifications
  std::vector<double> buffers;
  std::vector<size_t> buffer_of;  // per member: its buffer's position
};

std::vector<SpecGroup> groups_of(const std::vector<sd::VariableSpec>& specs) {
  // s compared as numbers: 0 and -0 are one key, and a NaN (which equals
  // nothing) a key of its own.
  using Key = std::tuple<std::string, std::string, int64_t, bool, double, size_t>;
  std::map<Key, size_t> group_at;
  std::vector<SpecGroup> groups;
  std::vector<std::map<double, size_t>> buffer_at;
  for (size_t i = 0; i < specs.size(); ++i) {
    const sd::VariableSpec& spec = specs[i];
    const bool nan = std::isnan(spec.s);
    const Key key{spec.group, spec.op, spec.min_cells, nan, nan || spec.s == 0 ? 0.0 : spec.s, nan ? i : 0};
    const auto [at, fresh] = group_at.try_emplace(key, groups.size());
    if (fresh) {
      groups.emplace_back();
      buffer_at.emplace_back();
    }
    SpecGroup& group = groups[at->second];
    group.members.push_back(i);
    // Buffers are finite and positive (the catalogue refuses any other), so
    // ordered as numbers they match as equal ones.
    const auto [b, new_buffer] = buffer_at[at->second].try_emplace(spec.buffer, group.buffers.size());
    if (new_buffer) group.buffers.push_back(spec.buffer);
    group.buffer_of.push_back(b->second);
  }
  return groups;
}

std::vector<std::vector<double>> generate_for_specs(const std::vector<sd::VariableSpec>& specs,
                                                    const sd::FieldInput& input, Context& ctx, double from,
                                                    double to) {
  std::vector<std::vector<double>> result(specs.size());
  if (specs.empty()) return result;
  const std::vector<SpecGroup> groups = groups_of(specs);
  // One pass per key of a covariate, each over an equal share of the
  // progress, so the last pass ends at `to` however many specifications a key
  // holds.
  const NamePositions covariate_at(input.covariates);
  const auto keys = static_cast<size_t>(std::count_if(groups.begin(), groups.end(), [&](const SpecGroup& g) {
    return covariate_at.contains(specs[g.members.front()].group);
  }));
  const double step = (to - from) / static_cast<double>(keys);
  size_t pass = 0;
  for (const SpecGroup& group : groups) {
    const sd::VariableSpec& key = specs[group.members.front()];
    const size_t covariate = covariate_at.of(key.group);
    // Not a covariate of the input: the columns stay empty, as sda leaves them.
    if (covariate == input.covariates.size()) continue;
    FieldParams params;
    params.buffers = group.buffers;
    params.s = key.s;
    params.min_cells = key.min_cells;
    params.statistic = statistic_of(key.op);
    Outputs positive, negative;
    generate(sd::one_covariate(input, covariate), params,
             ctx.reference != 1, ctx, positive, negative, from + step * static_cast<double>(pass),
             from + step * static_cast<double>(pass + 1));
    ++pass;
    for (size_t m = 0; m < group.members.size(); ++m) {
      const size_t k = group.members[m];
      const size_t j = group.buffer_of[m];
      result[k] = specs[k].sign == "p" ? positive[0][j] : negative[0][j];
    }
  }
  return result;
}

// A statistic other than 0 needs min_cells cells with a value within the
// radius, and two for a spread.
int64_t fewest_cells(const FieldParams& params) { return std::max<int64_t>(params.min_cells, 2); }

struct SdoVariableSink {
  const FieldParams* params = nullptr;
  int64_t zero_count = 0;
  // In the order the later steps name them, who name them all alike.
  std::vector<std::string> zero_names;
  std::set<std::string> zero;
  // Per zero variable: its covariate and radius positions.
  std::vector<std::pair<size_t, size_t>> zero_at;
  // Variables with one value, not 0, at every sample on the grid: circles
  // wider than the grid take in the same cells around every sample.
  int64_t flat_count = 0;
  std::vector<std::string> flat_names;
  const std::vector<uint8_t>* on = nullptr;  // per sample: on the grid
  Output* output = nullptr;
  std::vector<sd::CatalogEntry>* catalog_entries = nullptr;
  std::string statistic_name;
  std::string unit;  // of the radii, as a suffix (" m"), or empty when unknown
};

void add_sdo_variable(SdoVariableSink& sink, size_t c, const std::string& covariate, const std::string& sign,
                      size_t radius, std::vector<double> values) {
  const double b = sink.params->buffers[radius];
  const std::string radius_text = sd::number_label(b);
  const std::string s_text = sd::number_label(sink.params->s);
  const std::string name = covariate + "_" + sign + "_b" + radius_text;
  // Samples off the grid hold no value and do not keep a variable from
  // being zero at every sample on it.
  if (std::all_of(values.begin(), values.end(), [](double v) { return v == 0 || std::isnan(v); })) {
    sink.zero_names.push_back(name);
    ++sink.zero_count;
    sink.zero.insert(name);
    sink.zero_at.emplace_back(c, radius);
  } else if (sink.on && sd::all_equal(values.size(), [&](size_t t) { return (*sink.on)[t] ? values[t] : NAN; })) {
    sink.flat_names.push_back(name);
    ++sink.flat_count;
  }
  sink.output->columns.push_back(make_numeric_column(name, std::move(values)));
  const bool positive = !sign.empty() && sign[0] == 'p';
  sd::CatalogEntry e;
  e.feature = name;
  e.group = covariate;
  e.category = positive ? "SDO_p" : "SDO_n";
  e.op = sink.statistic_name;
  e.scale = "b" + radius_text;
  e.buffer = b;
  e.tau = r::na_real();
  e.sign = sign;
  e.description = std::string(positive ? "Positive" : "Negative") + " outlier strength (" + sink.statistic_name +
                  ", s = " + s_text + ") of " + covariate + " within radius " + distance_text(b, sink.unit) +
                  " of the sample.";
  e.description_zh = "样本半径 " + distance_text(b, sink.unit) + " 内 " + covariate + " 的" + (positive ? "正" : "负") +
                     "异常强度（" + sink.statistic_name + "，s = " + s_text + "）。";
  e.s = sink.params->s;
  e.min_cells = static_cast<double>(sink.params->min_cells);
  sink.catalog_entries->push_back(std::move(e));
}

// Radii the user did not type, made from the spread of the samples, can be
// too small for the grid's cells: the variables they leave at 0 are named
// with that cause and with the radius that would hold enough cells around
// every sample the models use, and any left at 0 for another cause with it.
void warn_default_radii_hold_too_few(const SdoVariableSink& sink, const sd::FieldInput& input,
                                     const FieldParams& settings, const std::vector<uint8_t>& used,
                                     const sd::DistanceFn& distance, const std::string& vt, Context& ctx) {
  std::vector<size_t> samples;
  for (size_t i = 0; i < used.size(); ++i)
    if (used[i]) samples.push_back(i);
  const int64_t fewest = fewest_cells(settings);
  // Per covariate: the nearest any used sample has its cells, and the
  // farthest any needs to go for them.
  std::map<size_t, std::pair<double, double>> holds;
  for (const auto& at : sink.zero_at) {
    const size_t c = at.first;
    if (holds.contains(c)) continue;
    const std::vector<double> reach = sd::reach_of_cells(input, c, samples, fewest, distance);
    const auto [lo, hi] = std::minmax_element(reach.begin(), reach.end());
    const double far = std::numeric_limits<double>::infinity();
    holds.emplace(c, lo == reach.end() ? std::pair<double, double>{far, far} : std::pair<double, double>{*lo, *hi});
  }
  std::vector<std::string> few, other;
  std::vector<size_t> few_covariates, few_radii;
  double needed = 0;
  for (size_t z = 0; z < sink.zero_at.size(); ++z) {
    const auto [c, j] = sink.zero_at[z];
    const auto [lo, hi] = holds.at(c);
    // No used sample has the cells within this radius.
    if (settings.buffers[j] <= lo) {
      few.push_back(sink.zero_names[z]);
      if (std::find(few_covariates.begin(), few_covariates.end(), c) == few_covariates.end()) few_covariates.push_back(c);
      if (std::find(few_radii.begin(), few_radii.end(), j) == few_radii.end()) few_radii.push_back(j);
      needed = std::max(needed, hi);
    } else {
      other.push_back(sink.zero_names[z]);
    }
  }
  const std::string z = std::to_string(sink.zero_count), k = std::to_string(few.size()), m = std::to_string(fewest);
  std::vector<std::string> covariates;
  for (size_t c : few_covariates) covariates.push_back(input.covariates[c]);
  const auto [smallest, largest] = std::minmax_element(settings.buffers.begin(), settings.buffers.end());
  const bool single = *smallest == *largest;
  const std::string from = distance_text(*smallest, sink.unit), to = distance_text(*largest, sink.unit),
                    shown = single ? from : from + " to " + to, shown_zh = single ? from : from + " 至 " + to;
  std::string en = z + " of " + vt + " SDO variables " + (sink.zero_count == 1 ? "is" : "are") +
                   " zero at every sample (" + spatial::name_list(sink.zero_names, spatial::Language::en) + "). ";
  std::string zh = "共 " + vt + " 个 SDO 变量中，有 " + z + " 个在所有样本上都为 0（" +
                   spatial::name_list(sink.zero_names, spatial::Language::zh) + "）。";
  if (!few.empty()) {
    const bool all = other.empty(), one = few.size() == 1, one_radius = few_radii.size() == 1;
    std::sort(few_radii.begin(), few_radii.end(),
              [&](size_t p, size_t q) { return settings.buffers[p] < settings.buffers[q]; });
    std::vector<std::string> radius_texts;
    for (size_t j : few_radii) radius_texts.push_back(distance_text(settings.buffers[j], sink.unit));
    const std::string radii = spatial::name_list(radius_texts, spatial::Language::en),
                      radii_zh = spatial::name_list(radius_texts, spatial::Language::zh);
    const std::string which = all ? (one ? "It is" : "They are") : k + (one ? " of them is" : " of them are"),
                      which_zh = all ? (one ? "它" : "它们") : "其中 " + k + " 个",
                      whose = std::string(one ? "its" : "their") +
                              (one_radius ? " radius, " + radii + ", one of the default radii ("
                                          : " radii, " + radii + ", among the default radii ("),
                      whose_zh = std::string(one ? "它的" : "它们的") + "半径 " + radii_zh + "（默认半径 " + shown_zh +
                                 (one_radius ? " 之一" : " 中的几个");
    const bool reachable = std::isfinite(needed) && needed > 0;
    const std::string at_least = reachable ? distance_text(sd::rounded_past(needed), sink.unit) : "";
    // The count is min_cells' only where min_cells asks for it: below 2 the
    // statistics still need 2 cells for a spread, and lowering min_cells
    // would not help.
    const bool asked = fewest == settings.min_cells;
    en += which + " zero because " + whose + shown + ", made from the spread of the samples), " +
          (one_radius ? "holds" : "hold") + " fewer than " + m + " cells of this grid with a value of " + spatial::name_list(covariates, spatial::Language::en) +
          " around each sample, and the statistics need " + m +
          (asked ? " (min_cells). " : " for a spread, whatever min_cells is. ") +
          (reachable ? "Give radii of at least " + at_least + ", which hold " + m + " such cells around every sample."
                     : "The grid has fewer than " + m + " such cells" + (asked ? ": lower min_cells." : "."));
    zh += which_zh + "为 0，是因为" + whose_zh + "，由样本的分布范围得出）在每个样本周围包含的 " +
          spatial::name_list(covariates, spatial::Language::zh) + " 有值格元都少于 " + m + " 个，而统计量需要 " + m +
          (asked ? " 个（min_cells）。" : " 个才有离散度，与 min_cells 的取值无关。") +
          (reachable ? "请给出至少 " + at_least + " 的半径，这样的半径在每个样本周围都包含 " + m + " 个这样的格元。"
                     : "格网中这样的格元少于 " + m + " 个" + (asked ? "：请降低 min_cells。" : "。"));
  }
  if (!other.empty()) {
    const bool one = other.size() == 1;
    en += std::string(few.empty() ? "" : " ") + "For " + spatial::name_list(other, spatial::Language::en) + " the " +
          (one ? "radius holds" : "radii hold") + " enough cells, but no cell lies beyond the threshold s: s may be too "
          "strict.";
    zh += spatial::name_list(other, spatial::Language::zh) + " 的半径内格元足够，但没有格元超出阈值 s：阈值 s 可能太严。";
  }
  ctx.warn(en, zh);
}

Result run_field(const Params& params, const Inputs& inputs, Context& ctx, const sd::Method& method) {
  static const std::vector<std::string> keys = {"step",    "samples", "grid",     "covariates",
                                                "buffers", "s",       "statistic", "min_cells", "y"};
  gcf::check_known_parameters(params, keys);
  sd::FieldInput input = sd::read_field_input(params, inputs);
  sd::refuse_degrees(params, input.samples, "SDO");
  sd::refuse_degrees(params, input.grid, "SDO");
  FieldParams settings;
  settings.buffers = input.buffers;
  settings.s = params.get_number_or("s", 2);
  if (!(std::isfinite(settings.s) && settings.s >= 0)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The threshold s must be zero or a positive number.",
                "阈值 s 必须是零或正数。");
  }
  const std::string statistic_name =
      params.has("statistic") ? params.get_choice("statistic", {"zsum", "rawsum", "count"}) : "zsum";
  settings.statistic = statistic_of(statistic_name);
  settings.min_cells = params.get_integer_or("min_cells", 10);
  check_range("min_cells", static_cast<double>(settings.min_cells), 0, 1000000000);
  size_t nc = input.covariates.size();
  const size_t nb = settings.buffers.size();
  uint64_t v = 2 * uint64_t{nc} * uint64_t{nb};
  sd::check_field_memory(input.sample_x.size(), v, "covariates or buffer radii", "协变量或缓冲半径");

  std::vector<std::string> names = input.covariates;
  for (const std::string& c : input.covariates) {
    for (const char* sign : {"p", "n"}) {
      for (double b : settings.buffers) names.push_back(c + "_" + sign + "_b" + sd::number_label(b));
    }
  }
  sd::check_unique_columns(names);
  // Once the request's own checks have passed on the covariates as chosen.
  if (sd::leave_out_unusable_covariates(input, ctx)) {
    nc = input.covariates.size();
    v = 2 * uint64_t{nc} * uint64_t{nb};
  }
  const std::string response = sd::response_of(params, input);

  const bool fast = ctx.reference != 1;
  const sd::DistanceFn straight = [&](int64_t i, int64_t j) {
    return distance(input, static_cast<size_t>(j), input.sample_x[static_cast<size_t>(i)],
                    input.sample_y[static_cast<size_t>(i)]);
  };
  const double largest = *std::max_element(settings.buffers.begin(), settings.buffers.end());
  const CellGrid cell_grid = fast ? build_cell_grid(input, largest) : CellGrid{};
  const sd::NearestFn nearest = fast ? nearest_within(cell_grid, input, largest)
                                     : sd::nearest_by_scan(static_cast<int64_t>(input.grid_x.size()), straight);
  const sd::FieldReach reach = sd::samples_on_grid(input, nearest, straight, gcf::unit_suffix(params), "SDO",
                                                    gcf::folds_of(params), fast, fewest_cells(settings), ctx);
  Outputs positive, negative;
  generate(input, settings, fast, ctx, positive, negative, 0, 1);
  sd::Baseline baseline = sd::make_baseline(input, inputs, fast, nearest, straight, ctx);

  Result result;
  Output& out = result.add_fields("variables", input.samples);
  for (Column& column : baseline.columns) out.columns.push_back(std::move(column));
  std::vector<sd::CatalogEntry> entries = baseline.entries;
  const std::vector<uint8_t> used =
      sd::samples_the_models_use(input, inputs, out, reach.on, gcf::unit_suffix(params), gcf::folds_of(params),
                                 response, ctx);
  SdoVariableSink sink;
  sink.params = &settings;
  sink.output = &out;
  sink.catalog_entries = &entries;
  sink.statistic_name = statistic_name;
  sink.unit = gcf::unit_suffix(params);
  sink.on = &used;
  for (size_t c = 0; c < nc; ++c) {
    for (size_t j = 0; j < nb; ++j) add_sdo_variable(sink, c, input.covariates[c], "p", j, std::move(positive[c][j]));
    for (size_t j = 0; j < nb; ++j) add_sdo_variable(sink, c, input.covariates[c], "n", j, std::move(negative[c][j]));
  }
  const sd::SampleCount n = sd::samples_counted(used);
  const std::string m = std::to_string(input.grid_x.size());
  const std::string k = std::to_string(nc), vt = std::to_string(v);
  ctx.info(n.en + ", " + m + " grid cells, " + count_text(static_cast<int64_t>(nc), "covariate", "covariates") +
               " → " + vt + " SDO variables. Every radius is a straight-line distance in the plane of the "
               "coordinates, in their own unit; sda measures great circles between longitudes and latitudes instead.",
           n.zh + "，" + m + " 个格元，" + k + " 个协变量 → " + vt +
               " 个 SDO 变量。半径均为坐标平面上的直线距离，以坐标自身的单位计；sda 则在经纬度之间按大圆量算。");
  if (sink.zero_count > 0 && params.get_bool_or("_default_buffers", false)) {
    warn_default_radii_hold_too_few(sink, input, settings, used, straight, vt, ctx);
  } else if (sink.zero_count > 0) {
    const std::string z = std::to_string(sink.zero_count);
    ctx.warn(z + " of " + vt + " SDO variables " + (sink.zero_count == 1 ? "is" : "are") + " zero at every sample (" +
                 spatial::name_list(sink.zero_names, spatial::Language::en) +
                 "). Check that the buffer radii are in the coordinates' unit and that samples and grid overlap; "
                 "otherwise the radius holds fewer than min_cells cells, or the threshold s is too strict.",
             "共 " + vt + " 个 SDO 变量中，有 " + z + " 个在所有样本上都为 0（" +
                 spatial::name_list(sink.zero_names, spatial::Language::zh) +
                 "）。请检查缓冲半径与坐标单位是否一致、样本与格网是否重叠；否则是半径内的格元少于 min_cells，或阈值 s 太严。");
  }
  if (sink.flat_count > 0) {
    const std::string z = std::to_string(sink.flat_count);
    const bool one = sink.flat_count == 1;
    ctx.warn(z + " of " + vt + " SDO variables " + (one ? "is" : "are") + " constant at every sample (" +
                 spatial::name_list(sink.flat_names, spatial::Language::en) + "), so the selection cannot learn from " +
                 (one ? "it" : "them") +
                 ". Check that the buffer radii are in the layers' units and smaller than the grid; otherwise "
                 "the circles take in the same cells around every sample.",
             "共 " + vt + " 个 SDO 变量中，有 " + z + " 个在所有样本上都相同（" + spatial::name_list(sink.flat_names, spatial::Language::zh) +
                 "），变量选择无法从中学习。请检查缓冲半径的单位是否与图层相同、半径是否小于格网范围；否则是每个样本的圆内都是相同的格元。");
  }
  sd::record_left_out(entries, out, reach, used, input, gcf::unit_suffix(params), method, ctx);
  sd::leave_out_one_valued(entries, sink.zero, std::set<std::string>(sink.flat_names.begin(), sink.flat_names.end()));
  sd::add_catalog_table(result, entries, false, response);
  ctx.progress(1, "");
  return result;
}

}  // namespace

const sd::Method& sdo_method() {
  static const sd::Method method{"SDO",          "sdo",          "SDO", "sdo", "X + SDO", false, &generate_for_specs,
                                 &outlier_maps, "outliermaps"};
  return method;
}

Result run_sdo(const Params& params, const Inputs& inputs, Context& ctx) {
  const std::string step = sd::read_step(params);
  const sd::Method& method = sdo_method();
  if (step == "select") return sd::run_select(params, inputs, ctx, method);
  if (step == "cv") return sd::run_cv(params, inputs, ctx, method);
  return run_field(params, inputs, ctx, method);
}

}  // namespace morvex::methods
