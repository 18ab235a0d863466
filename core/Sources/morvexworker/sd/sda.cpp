// The "sda" method: quantiles of the covariates in the grid cells within great-
// circle buffer radii of each target point, its runner and its descriptor.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/methods.h"
#include "core/number_text.h"
#include "core/thread_pool.h"
#include "gcf/cross_validation.h"
#include "gcf/learner_params.h"
#include "gcf/step_names.h"
#include "sd/baseline.h"
#include "sd/field_memory.h"
#include "sd/left_out.h"
#include "sd/methods.h"
#include "sd/number_label.h"
#include "sd/off_grid.h"
#include "sd/step.h"
#include "sd/steps.h"
#include "sd/value_order.h"
#include "spatial/grid_reach.h"
#include "stats/na.h"
#include "stats/quantile.h"

namespace morvex::methods {
namespace {

struct FieldParams {
  std::vector<double> buffers;    // km
  std::vector<double> quantiles;  // levels in [0, 1]
};

struct SphericalCoords {
  std::vector<double> lon, lat, cos_lat;  // radians
};

// Cells with both coordinates, by latitude then cell number.
struct LatitudeIndex {
  std::vector<int32_t> order;
  std::vector<double> lat;
};

// block per covariate -> column ib * nq + iq -> value per target
using Blocks = std::vector<std::vector<std::vector<double>>>;

constexpr double kDegree = 0.017453292519943295;
constexpr double kEarthRadiusM = 6378137;

SphericalCoords spherical_coords(const std::vector<double>& x, const std::vector<double>& y) {
  SphericalCoords out;
  out.lon.resize(x.size());
  out.lat.resize(x.size());
  out.cos_lat.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    out.lon[i] = kDegree * x[i];
    out.lat[i] = kDegree * y[i];
    out.cos_lat[i] = std::cos(out.lat[i]);
  }
  return out;
}

// The haversine of the central angle from the sines of half the latitude and
// longitude differences and the two latitudes' cosines, at most 1.
double haversine_of(double s1, double s2, double cos_a, double cos_b) {
  const double cosines = cos_a * cos_b;
  const double s1s1 = s1 * s1;
  const double s2s2 = s2 * s2;
  const double across = s2s2 * cosines;
  double h = s1s1 + across;
  if (h > 1) h = 1;  // a NaN h stays NaN
  return h;
}

double km_of_haversine(double h) {
  const double c = std::atan2(std::sqrt(h), std::sqrt(1 - h));
  return kEarthRadiusM * (c + c) / 1000;
}

double haversine_km(const SphericalCoords& a, const SphericalCoords& b, size_t i, size_t j) {
  return km_of_haversine(haversine_of(std::sin(0.5 * (b.lat[j] - a.lat[i])), std::sin(0.5 * (b.lon[j] - a.lon[i])),
                                      a.cos_lat[i], b.cos_lat[j]));
}

// The sines of one target's half differences: the cells of a lattice share a
// few latitudes and longitudes, so most arguments repeat, and a repeated
// argument gets the sine it got before.
class SineCache {
 public:
  double operator()(double x) {
    const auto bits = std::bit_cast<uint64_t>(x);
    const size_t slot = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - kBits));
    if (tag_[slot] != bits) {
      tag_[slot] = bits;
      value_[slot] = std::sin(x);
    }
    return value_[slot];
  }

 private:
  static constexpr int kBits = 11;
  // The empty slots hold a NaN's bits with its sine, which is a NaN.
  std::vector<uint64_t> tag_ = std::vector<uint64_t>(size_t{1} << kBits, std::bit_cast<uint64_t>(r::na_real()));
  std::vector<double> value_ = std::vector<double>(size_t{1} << kBits, std::sin(r::na_real()));
};

void check_degrees(const std::vector<double>& x, const std::vector<double>& y, const std::string& name) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > 360 || std::fabs(y[i]) > 90) {
      const std::string at = sd::number_label(x[i]) + ", " + sd::number_label(y[i]);
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Layer " + name + " has coordinates that are not longitude/latitude in degrees (" + at + ").",
                  "图层 " + name + " 的坐标不是以度为单位的经纬度（" + at + "）。");
    }
  }
}

LatitudeIndex latitude_index(const SphericalCoords& cells) {
  LatitudeIndex index;
  const auto m = static_cast<int64_t>(cells.lat.size());
  for (int64_t k = 0; k < m; ++k) {
    const auto u = static_cast<size_t>(k);
    if (!std::isnan(cells.lat[u]) && !std::isnan(cells.lon[u])) index.order.push_back(static_cast<int32_t>(k));
  }
  std::stable_sort(index.order.begin(), index.order.end(), [&](int32_t a, int32_t b) {
    return cells.lat[static_cast<size_t>(a)] < cells.lat[static_cast<size_t>(b)];
  });
  index.lat.reserve(index.order.size());
  for (int32_t k : index.order) index.lat.push_back(cells.lat[static_cast<size_t>(k)]);
  return index;
}

// The cells of the latitude index cut into strips no taller than the band,
// each strip sorted by longitude, so that a target measures only the cells of
// its band whose longitude can lie within the radius.
struct StripIndex {
  std::vector<size_t> start;  // strips + 1 offsets into the entries
  std::vector<double> low, high;  // latitude of each strip's first and last cell
  std::vector<int32_t> cell;
  std::vector<double> lat, lon, cos_lat;
};

StripIndex strip_index(const LatitudeIndex& index, const SphericalCoords& cells, double height) {
  StripIndex out;
  const size_t m = index.order.size();
  std::vector<int32_t> entries(index.order.begin(), index.order.end());
  for (size_t first = 0; first < m;) {
    size_t last = first + 1;
    while (last < m && index.lat[last] <= index.lat[first] + height) ++last;
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.begin() + static_cast<std::ptrdiff_t>(last),
              [&](int32_t a, int32_t b) { return cells.lon[static_cast<size_t>(a)] < cells.lon[static_cast<size_t>(b)]; });
    out.start.push_back(first);
    out.low.push_back(index.lat[first]);
    out.high.push_back(index.lat[last - 1]);
    first = last;
  }
  out.start.push_back(m);
  out.cell = std::move(entries);
  for (int32_t k : out.cell) {
    out.lat.push_back(cells.lat[static_cast<size_t>(k)]);
    out.lon.push_back(cells.lon[static_cast<size_t>(k)]);
    out.cos_lat.push_back(cells.cos_lat[static_cast<size_t>(k)]);
  }
  return out;
}

// Calls f(position) for every entry of the strips that lies in the latitude
// band [lat - band, lat + band] of the target and within the longitude
// half-width that a cell of the strip needs to be closer than the angle
// `angle` (radians): a cell closer than that has cos(lat_t) cos(lat_c)
// sin^2(dlon / 2) < sin^2(angle / 2), with cos(lat_c) at least the cosine of
// the strip's most polar latitude in the band. Longitudes repeat every 2 pi
// (degrees run from -360 to 360), so the window is taken at every turn. The
// margins keep every cell the haversine measures closer; where the window
// would reach half a turn the whole strip is taken.
template <class F>
void for_band_cells(const StripIndex& strips, double lat, double lon, double cos_lat, double band, double angle,
                    F&& f) {
  constexpr double kTurn = 6.283185307179586;
  const double south = lat - band, north = lat + band;
  const double reach = std::sin(std::min(0.5 * angle * 1.000001 + 1e-9, 1.5707963267948966));
  size_t s = static_cast<size_t>(std::lower_bound(strips.high.begin(), strips.high.end(), south) - strips.high.begin());
  for (; s < strips.low.size() && strips.low[s] <= north; ++s) {
    const size_t first = strips.start[s], last = strips.start[s + 1];
    const double polar = std::max(std::fabs(std::max(strips.low[s], south)), std::fabs(std::min(strips.high[s], north)));
    const double limit = reach / std::sqrt(cos_lat * std::cos(polar)) * 1.000001 + 1e-9;
    const double width = limit < 1 ? 2 * std::asin(limit) * 1.000001 + 1e-9 : kTurn;
    auto visit = [&](size_t b, size_t e) {
      for (size_t q = b; q < e; ++q) {
        if (strips.lat[q] >= south && strips.lat[q] <= north) f(q);
      }
    };
    if (!(width < 0.5 * kTurn)) {
      visit(first, last);
      continue;
    }
    const auto lons = strips.lon.begin();
    for (int turn = -2; turn <= 2; ++turn) {
      const double centre = lon + turn * kTurn;
      const auto b = std::lower_bound(lons + static_cast<std::ptrdiff_t>(first), lons + static_cast<std::ptrdiff_t>(last),
                                      centre - width);
      const auto e = std::upper_bound(b, lons + static_cast<std::ptrdiff_t>(last), centre + width);
      visit(static_cast<size_t>(b - lons), static_cast<size_t>(e - lons));
    }
  }
}

// The baseline's nearest cell with a value through the latitude index: cells
// are taken outward from the sample's latitude, the nearer latitude first,
// until the latitude difference alone puts every cell left beyond the best
// cell of every column. A great-circle distance is at least the latitude
// difference in radians times the radius; 1e-7 rad (0.6 km) more covers the
// haversine's rounding, which is largest near the antipode.
sd::NearestFn nearest_by_latitude(const LatitudeIndex& index, const SphericalCoords& samples,
                                  const SphericalCoords& cells) {
  return [&index, &samples, &cells](int64_t a, const std::vector<const std::vector<double>*>& grids,
                                    int64_t* best_cell) {
    const size_t g = grids.size();
    std::vector<double> best(g, std::numeric_limits<double>::infinity());
    std::fill(best_cell, best_cell + g, int64_t{-1});
    const auto t = static_cast<size_t>(a);
    const double lat = samples.lat[t];
    if (std::isnan(lat) || std::isnan(samples.lon[t])) return;
    const double km_per_radian = kEarthRadiusM / 1000;
    const size_t count = index.lat.size();
    size_t up = static_cast<size_t>(std::lower_bound(index.lat.begin(), index.lat.end(), lat) - index.lat.begin());
    size_t down = up;
    double worst = std::numeric_limits<double>::infinity();
    while (down > 0 || up < count) {
      const double below = down > 0 ? lat - index.lat[down - 1] : std::numeric_limits<double>::infinity();
      const double above = up < count ? index.lat[up] - lat : std::numeric_limits<double>::infinity();
      const bool upwards = above <= below;
      if (((upwards ? above : below) - 1e-7) * km_per_radian > worst) break;
      const int32_t k = index.order[upwards ? up++ : --down];
      const double d = haversine_km(samples, cells, t, static_cast<size_t>(k));
      bool changed = false;
      for (size_t i = 0; i < g; ++i) {
        if (std::isnan((*grids[i])[static_cast<size_t>(k)])) continue;
        if (d < best[i] || (d == best[i] && k < best_cell[i])) {
          best[i] = d;
          best_cell[i] = k;
          changed = true;
        }
      }
      if (changed) worst = *std::max_element(best.begin(), best.end());
    }
  };
}

// Writes the levels of one sorted neighbourhood into value t of its columns.
void write_levels(const std::vector<double>& sorted, const FieldParams& params, size_t ib, size_t t,
                  std::vector<std::vector<double>>& block) {
  const std::vector<double> q = r::quantile_sorted(sorted, params.quantiles);
  const size_t nq = params.quantiles.size();
  for (size_t iq = 0; iq < nq; ++iq) block[ib * nq + iq][t] = q[iq];
}

void run_reference(const sd::FieldInput& input, const FieldParams& params, const SphericalCoords& targets,
                   const SphericalCoords& cells, Context& ctx, double from, double to, Blocks& out) {
  const size_t n = targets.lat.size();
  const size_t m = cells.lat.size();
  std::vector<double> d(m);
  std::vector<double> values;
  for (size_t t = 0; t < n; ++t) {
    ctx.check_cancelled();
    for (size_t k = 0; k < m; ++k) d[k] = haversine_km(targets, cells, t, k);
    for (size_t c = 0; c < input.covariates.size(); ++c) {
      const std::vector<double>& grid = input.grid_values[c];
      for (size_t ib = 0; ib < params.buffers.size(); ++ib) {
        values.clear();
        for (size_t k = 0; k < m; ++k) {
          if (!std::isnan(grid[k]) && d[k] < params.buffers[ib]) values.push_back(grid[k]);
        }
        std::sort(values.begin(), values.end(), sd::value_before);
        write_levels(values, params, ib, t, out[c]);
      }
    }
    ctx.progress(from + (static_cast<double>(t + 1) * (to - from)) / static_cast<double>(n), "SDA variables");
  }
}

// One covariate of a fast-mode pass: its radii and levels, and its block.
struct CovariateJob {
  size_t covariate = 0;
  const FieldParams* params = nullptr;
  std::vector<std::vector<double>>* block = nullptr;
};

double largest_radius(const FieldParams& params) {
  return *std::max_element(params.buffers.begin(), params.buffers.end());
}

// A covariate's grid values in ascending order and each cell's position in
// it (kNoRank for a missing value). Equal values are the same double, so
// neighbourhood values sorted by these positions are the values sorted.
struct ValueRanks {
  static constexpr uint32_t kNoRank = UINT32_MAX;
  std::vector<double> sorted;
  std::vector<uint32_t> rank;
};

ValueRanks value_ranks(const std::vector<double>& grid) {
  ValueRanks out;
  std::vector<uint32_t> order;
  for (size_t k = 0; k < grid.size(); ++k) {
    if (!std::isnan(grid[k])) order.push_back(static_cast<uint32_t>(k));
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sd::value_before(grid[a], grid[b]); });
  out.rank.assign(grid.size(), ValueRanks::kNoRank);
  out.sorted.reserve(order.size());
  for (size_t r = 0; r < order.size(); ++r) {
    out.rank[order[r]] = static_cast<uint32_t>(r);
    out.sorted.push_back(grid[order[r]]);
  }
  return out;
}

// Sorts keys whose upper 32 bits are distinct ranks below `ranks`: a least-
// significant-digit radix sort of the rank bytes, which for the thousand
// cells of a neighbourhood costs a fraction of a comparison sort.
void sort_by_rank(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch, size_t ranks) {
  if (keys.size() < 64) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  scratch.resize(keys.size());
  for (int shift = 32; shift < 64 && (ranks - 1) >> (shift - 32) != 0; shift += 8) {
    size_t count[257] = {};
    for (uint64_t k : keys) ++count[((k >> shift) & 0xFF) + 1];
    for (size_t b = 1; b < 257; ++b) count[b] += count[b - 1];
    for (uint64_t k : keys) scratch[count[(k >> shift) & 0xFF]++] = k;
    keys.swap(scratch);
  }
}

// One pass over the targets for every job: the cells of the band of the
// largest radius of all jobs, bounded in longitude, are measured once per
// target and shared; each job keeps those closer than its own largest radius,
// which are the cells its own band would give. The kept cells come in strip
// order, not latitude order; each job sorts them by value, so the lists are
// the same. Progress is reported as the targets are done.
void run_fast(const sd::FieldInput& input, const std::vector<CovariateJob>& jobs, const SphericalCoords& targets,
              const SphericalCoords& cells, Context& ctx, double from, double to) {
  const auto n = static_cast<int64_t>(targets.lat.size());
  if (jobs.empty()) {
    ctx.progress(to, "SDA variables");
    return;
  }
  double largest = 0;
  for (const CovariateJob& job : jobs) largest = std::max(largest, largest_radius(*job.params));
  const double band = largest * 1000 / kEarthRadiusM * 1.000000001 + 1e-12;
  const StripIndex strips = strip_index(latitude_index(cells), cells, band);
  const double angle = largest * 1000 / kEarthRadiusM;
  // A cell whose haversine lies this far above that of the largest radius is
  // beyond it by far more than any rounding, so its distance is not needed.
  // The haversine grows with the angle only up to half a turn.
  const double half = std::sin(0.5 * angle);
  const double far = angle < 3.14 ? half * half * (1 + 1e-6) : std::numeric_limits<double>::infinity();
  std::vector<ValueRanks> ranks;
  for (const CovariateJob& job : jobs) ranks.push_back(value_ranks(input.grid_values[job.covariate]));
  std::atomic<int64_t> done{0};
  parallel_for(ctx, n, 16, [&](int64_t begin, int64_t end) {
    struct Kept {
      int32_t cell;
      double dist;
    };
    std::vector<Kept> kept;
    std::vector<uint64_t> by_value, sorted_keys;  // rank << 32 | position in kept
    std::vector<double> values;
    SineCache sines;
    for (int64_t ti = begin; ti < end; ++ti) {
      ctx.check_cancelled();
      const auto t = static_cast<size_t>(ti);
      const double lat = targets.lat[t];
      const double lon = targets.lon[t];
      if (std::isnan(lat) || std::isnan(lon)) continue;
      kept.clear();
      for_band_cells(strips, lat, lon, targets.cos_lat[t], band, angle, [&](size_t q) {
        const double h = haversine_of(sines(0.5 * (strips.lat[q] - lat)), sines(0.5 * (strips.lon[q] - lon)),
                                      targets.cos_lat[t], strips.cos_lat[q]);
        if (h > far) return;
        const double dist = km_of_haversine(h);
        if (dist < largest) kept.push_back({strips.cell[q], dist});
      });
      for (size_t j = 0; j < jobs.size(); ++j) {
        const FieldParams& params = *jobs[j].params;
        const double own = largest_radius(params);
        const ValueRanks& order = ranks[j];
        by_value.clear();
        for (size_t e = 0; e < kept.size(); ++e) {
          const uint32_t r = order.rank[static_cast<size_t>(kept[e].cell)];
          if (r != ValueRanks::kNoRank && kept[e].dist < own) by_value.push_back(uint64_t{r} << 32 | e);
        }
        sort_by_rank(by_value, sorted_keys, order.sorted.size());
        for (size_t ib = 0; ib < params.buffers.size(); ++ib) {
          values.clear();
          for (uint64_t key : by_value) {
            if (kept[static_cast<size_t>(key & 0xFFFFFFFFu)].dist < params.buffers[ib]) {
              values.push_back(order.sorted[static_cast<size_t>(key >> 32)]);
            }
          }
          write_levels(values, params, ib, t, *jobs[j].block);
        }
      }
    }
    const int64_t finished = done.fetch_add(end - begin) + (end - begin);
    ctx.progress(from + (static_cast<double>(finished) * (to - from)) / static_cast<double>(n), "SDA variables");
  });
  ctx.progress(to, "SDA variables");
}

// targets and cells: the input's samples and grid cells in radians.
Blocks generate(const sd::FieldInput& input, const FieldParams& params, bool fast, const SphericalCoords& targets,
                const SphericalCoords& cells, Context& ctx, double from, double to) {
  const size_t columns = params.buffers.size() * params.quantiles.size();
  Blocks out(input.covariates.size(),
             std::vector<std::vector<double>>(columns, std::vector<double>(targets.lat.size(), r::na_real())));
  if (fast) {
    std::vector<CovariateJob> jobs;
    for (size_t c = 0; c < input.covariates.size(); ++c) jobs.push_back({c, &params, &out[c]});
    run_fast(input, jobs, targets, cells, ctx, from, to);
  } else {
    run_reference(input, params, targets, cells, ctx, from, to, out);
  }
  return out;
}

template <class T>
size_t position_of(const std::vector<T>& list, const T& value) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), value) - list.begin());
}

// The fast mode computes every named covariate in one pass over the targets,
// sharing the distances; the reference mode computes them one after another,
// each over its own share of the progress.
std::vector<std::vector<double>> generate_for_specs(const std::vector<sd::VariableSpec>& specs,
                                                    const sd::FieldInput& input, Context& ctx, double from,
                                                    double to) {
  check_degrees(input.sample_x, input.sample_y, input.grid);
  std::vector<std::vector<double>> result(specs.size());
  const size_t nc = input.covariates.size();
  std::vector<FieldParams> params(nc);
  std::vector<size_t> named;
  for (size_t c = 0; c < nc; ++c) {
    for (const sd::VariableSpec& spec : specs) {
      if (spec.group != input.covariates[c]) continue;
      if (named.empty() || named.back() != c) named.push_back(c);
      FieldParams& p = params[c];
      if (position_of(p.buffers, spec.buffer) == p.buffers.size()) p.buffers.push_back(spec.buffer);
      if (position_of(p.quantiles, spec.tau) == p.quantiles.size()) p.quantiles.push_back(spec.tau);
    }
  }
  const size_t n = input.sample_x.size();
  const SphericalCoords targets = spherical_coords(input.sample_x, input.sample_y);
  const SphericalCoords cells = spherical_coords(input.grid_x, input.grid_y);
  std::vector<std::vector<std::vector<double>>> blocks(nc);
  if (ctx.reference != 1) {
    // The one pass writes into blocks sized here; the reference mode takes
    // the blocks generate sizes.
    std::vector<CovariateJob> jobs;
    for (size_t c : named) {
      blocks[c].assign(params[c].buffers.size() * params[c].quantiles.size(), std::vector<double>(n, r::na_real()));
      jobs.push_back({c, &params[c], &blocks[c]});
    }
    if (!jobs.empty()) run_fast(input, jobs, targets, cells, ctx, from, to);
  } else {
    const double step = (to - from) / static_cast<double>(nc);
    for (size_t c : named) {
      blocks[c] = std::move(generate(sd::one_covariate(input, c), params[c], false, targets, cells, ctx,
                                     from + step * static_cast<double>(c),
                                     from + step * static_cast<double>(c + 1))[0]);
    }
  }
  // A column is moved to the last specification that names it, copied to
  // any earlier one.
  for (size_t c : named) {
    const size_t nq = params[c].quantiles.size();
    std::vector<size_t> column(specs.size(), SIZE_MAX), last(blocks[c].size(), SIZE_MAX);
    for (size_t s = 0; s < specs.size(); ++s) {
      if (specs[s].group != input.covariates[c]) continue;
      column[s] = position_of(params[c].buffers, specs[s].buffer) * nq + position_of(params[c].quantiles, specs[s].tau);
      last[column[s]] = s;
    }
    for (size_t s = 0; s < specs.size(); ++s) {
      if (column[s] == SIZE_MAX) continue;
      if (last[column[s]] == s) {
        result[s] = std::move(blocks[c][column[s]]);
      } else {
        result[s] = blocks[c][column[s]];
      }
    }
    blocks[c].clear();
  }
  return result;
}

std::vector<double> read_quantiles(const Params& params) {
  std::vector<double> levels;
  if (params.has("quantiles")) {
    levels = params.get_number_list("quantiles");
  } else {
    levels = sd::default_quantile_levels();
  }
  if (levels.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Give at least one quantile.", "请至少给出一个分位数。");
  }
  for (double q : levels) {
    if (!(q >= 0 && q <= 1)) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Quantiles must lie between 0 and 1.", "分位数必须在 0 到 1 之间。");
    }
  }
  sd::check_unique_numbers(levels, "quantile", "分位数");
  return levels;
}

Result run_field(const Params& params, const Inputs& inputs, Context& ctx, const sd::Method& method) {
  static const std::vector<std::string> keys = {"step", "samples", "grid", "covariates", "buffers", "quantiles", "y"};
  gcf::check_known_parameters(params, keys);
  sd::FieldInput input = sd::read_field_input(params, inputs);
  FieldParams settings;
  settings.buffers = input.buffers;
  settings.quantiles = read_quantiles(params);
  size_t nc = input.covariates.size();
  const size_t nb = settings.buffers.size(), nq = settings.quantiles.size();
  uint64_t v = uint64_t{nc} * uint64_t{nb} * uint64_t{nq};
  sd::check_field_memory(input.sample_x.size(), v, "covariates, buffer radii or quantile levels",
                         "协变量、缓冲半径或分位数");
  check_degrees(input.sample_x, input.sample_y, input.samples);
  check_degrees(input.grid_x, input.grid_y, input.grid);

  std::vector<std::string> buffer_labels, level_labels;
  for (double b : settings.buffers) buffer_labels.push_back(sd::number_label(b));
  for (double q : settings.quantiles) level_labels.push_back(sd::number_label(q));
  const auto column_names = [&] {
    std::vector<std::string> out = input.covariates;
    for (size_t c = 0; c < input.covariates.size(); ++c) {
      for (size_t j = 0; j < nb; ++j) {
        for (size_t k = 0; k < nq; ++k) out.push_back(input.covariates[c] + "_b" + buffer_labels[j] + "t" + level_labels[k]);
      }
    }
    return out;
  };
  std::vector<std::string> names = column_names();
  sd::check_unique_columns(names);
  // Once the request's own checks have passed on the covariates as chosen.
  if (sd::leave_out_unusable_covariates(input, ctx)) {
    nc = input.covariates.size();
    v = uint64_t{nc} * uint64_t{nb} * uint64_t{nq};
    names = column_names();
  }
  const std::string response = sd::response_of(params, input);

  const SphericalCoords samples = spherical_coords(input.sample_x, input.sample_y);
  const SphericalCoords cells = spherical_coords(input.grid_x, input.grid_y);
  const bool fast = ctx.reference != 1;
  LatitudeIndex index;
  if (fast) index = latitude_index(cells);
  const sd::DistanceFn km = [&](int64_t i, int64_t j) {
    return haversine_km(samples, cells, static_cast<size_t>(i), static_cast<size_t>(j));
  };
  const sd::NearestFn nearest = fast ? nearest_by_latitude(index, samples, cells)
                                     : sd::nearest_by_scan(static_cast<int64_t>(cells.lat.size()), km);
  const sd::FieldReach reach = sd::samples_on_grid(input, nearest, km, " km", "SDA", gcf::folds_of(params), fast, 1, ctx);
  const spatial::OnGrid& on = reach.on;
  Blocks values = generate(input, settings, fast, samples, cells, ctx, 0, 1);
  sd::Baseline baseline = sd::make_baseline(input, inputs, fast, nearest, km, ctx);

  Result result;
  Output& out = result.add_fields("variables", input.samples);
  for (Column& column : baseline.columns) out.columns.push_back(std::move(column));
  std::vector<sd::CatalogEntry> entries = baseline.entries;
  const std::vector<uint8_t> used =
      sd::samples_the_models_use(input, inputs, out, on, " km", gcf::folds_of(params), response, ctx);
  int64_t with_na = 0, flat = 0;
  std::vector<std::string> flat_names;
  size_t name_at = nc;
  for (size_t c = 0; c < nc; ++c) {
    const std::string& cov = input.covariates[c];
    for (size_t j = 0; j < nb; ++j) {
      for (size_t k = 0; k < nq; ++k) {
        std::vector<double>& column = values[c][j * nq + k];
        // Samples off the grid, or without a covariate's value, hold no value
        // of its variables, and the later steps leave them out, not the
        // variables.
        bool missing = false;
        for (size_t t = 0; t < column.size() && !missing; ++t) missing = used[t] && std::isnan(column[t]);
        with_na += missing ? 1 : 0;
        if (!missing && sd::all_equal(column.size(), [&](size_t t) { return used[t] ? column[t] : NAN; })) {
          flat_names.push_back(names[name_at]);
          ++flat;
        }
        out.columns.push_back(make_numeric_column(names[name_at], std::move(column)));
        sd::CatalogEntry e;
        e.feature = names[name_at++];
        e.group = cov;
        e.category = "SDA";
        e.op = "quantile";
        e.scale = "b" + buffer_labels[j];
        e.buffer = settings.buffers[j];
        e.tau = settings.quantiles[k];
        e.description = "Quantile " + level_labels[k] + " of " + cov + " in the grid cells within " +
                        buffer_labels[j] + " km of the sample.";
        e.description_zh = "样本 " + buffer_labels[j] + " km 内格元上 " + cov + " 的 " + level_labels[k] + " 分位数。";
        e.s = r::na_real();
        e.min_cells = r::na_real();
        entries.push_back(std::move(e));
      }
    }
  }
  const sd::SampleCount n = sd::samples_counted(used);
  const std::string m = std::to_string(input.grid_x.size());
  const std::string k = std::to_string(nc), vt = std::to_string(v);
  ctx.info(n.en + ", " + m + " grid cells, " + count_text(static_cast<int64_t>(nc), "covariate", "covariates") +
               " → " + vt + " SDA variables. Every radius is a great-circle distance on a sphere of radius "
               "6378137 m between longitudes and latitudes; sdo measures straight lines in the plane instead.",
           n.zh + "，" + m + " 个格元，" + k + " 个协变量 → " + vt +
               " 个 SDA 变量。半径均为经纬度之间在半径 6378137 m 的球面上的大圆距离；sdo 则在平面上按直线量算。");
  if (with_na > 0) {
    const std::string a = std::to_string(with_na);
    ctx.warn(a + " of " + vt + " SDA variables " + (with_na == 1 ? "has" : "have") +
                 " missing values: some samples have no grid cell with a value inside the buffer. "
                 "The later steps (" + gcf::step_name("SDA", gcf::Step::select).en + ", " +
                     gcf::step_name("SDA", gcf::Step::last).en + ") leave those variables out.",
             "共 " + vt + " 个 SDA 变量中，有 " + a +
                 " 个含缺失值：部分样本的缓冲半径内没有有值的格元。后续两步（“" + gcf::step_name("SDA", gcf::Step::select).zh + "”“" +
                     gcf::step_name("SDA", gcf::Step::last).zh + "”）会去掉这些变量。");
  }
  if (flat > 0) {
    // Radii that take in the whole grid, say, give every sample one value.
    const std::string z = std::to_string(flat);
    ctx.warn(z + " of " + vt + " SDA variables " + (flat == 1 ? "is" : "are") + " constant at every sample (" +
                 spatial::name_list(flat_names, spatial::Language::en) +
                 "), so the selection cannot learn from " + (flat == 1 ? "it" : "them") +
                 ". Check that the buffer radii are in kilometres and smaller than the grid; otherwise the "
                 "neighbourhoods hold too few different values.",
             "共 " + vt + " 个 SDA 变量中，有 " + z + " 个在所有样本上都相同（" + spatial::name_list(flat_names, spatial::Language::zh) +
                 "），变量选择无法从中学习。请检查缓冲半径是否以千米为单位且小于格网范围；否则是邻域内不同的值太少。");
  }
  sd::record_left_out(entries, out, reach, used, input, " km", method, ctx);
  sd::leave_out_one_valued(entries, {}, std::set<std::string>(flat_names.begin(), flat_names.end()));
  // The default levels are written as their names give them; typed ones are
  // the doubles of the typed decimals, which read back as typed.
  sd::add_catalog_table(result, entries, true, response, !params.has("quantiles"));
  ctx.progress(1, "");
  return result;
}

}  // namespace

const sd::Method& sda_method() {
  static const sd::Method method{"SDA", "sda", "SDA", "sda", "X + SDA", true, &generate_for_specs, {}, ""};
  return method;
}

Result run_sda(const Params& params, const Inputs& inputs, Context& ctx) {
  const std::string step = sd::read_step(params);
  const sd::Method& method = sda_method();
  if (step == "select") return sd::run_select(params, inputs, ctx, method);
  if (step == "cv") return sd::run_cv(params, inputs, ctx, method);
  return run_field(params, inputs, ctx, method);
}

}  // namespace morvex::methods
