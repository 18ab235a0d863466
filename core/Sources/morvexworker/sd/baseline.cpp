/*
 * Works out where each covariate's baseline value comes from: the sample's own field when there is
 * one, otherwise the nearest grid cell that has a value. Each covariate gets a catalogue entry, in
 * input order, but only those without a sample field get a column here, filled by the nearest
 * function and cut off at the largest buffer radius. Both situations are reported as warnings in
 * two languages. The fast flag only decides whether the samples are split over threads, as both
 * paths run the same fill.
 */
#include "sd/baseline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/thread_pool.h"
#include "gcf/tables.h"
#include "spatial/grid_reach.h"
#include "stats/na.h"

namespace morvex::sd {
namespace {

// op and the descriptions tell the two sources apart. The numeric settings are NA because a value
// read from one field or one cell has no buffer or weighting to record.
CatalogEntry entry(const std::string& c, bool sampled) {
  CatalogEntry e;
  e.feature = c;
  e.group = c;
  e.category = "X";
  e.op = sampled ? "sample" : "nearest";
  e.buffer = r::na_real();
  e.tau = r::na_real();
  // The nearest cell is sought only within the largest radius, as every
  // variable of the step is: a sample farther from any valued cell has none.
  e.description = sampled ? c + ": the sample's own field."
                          : c + ": the value of the nearest grid cell that has one within the largest buffer radius; "
                                "none for a sample farther from every such cell.";
  e.description_zh = sampled ? c + "：样本自身的字段。" : c + "：最大缓冲半径内最近的有值格元的值；离所有这类格元更远的样本无值。";
  e.s = r::na_real();
  e.min_cells = r::na_real();
  return e;
}

}  // namespace

// The returned function owns its copy of distance but only borrows the grids during a call.
// best_cell must have room for one index per grid, and -1 there means that no cell qualified.
NearestFn nearest_by_scan(int64_t cells, DistanceFn distance) {
  return [cells, distance = std::move(distance)](int64_t a, const std::vector<const std::vector<double>*>& grids,
                                                 int64_t* best_cell) {
    // Each grid keeps its own best, since a cell may be valued in one grid and empty in another;
    // the distance is still computed just once per cell.
    std::vector<double> best(grids.size(), std::numeric_limits<double>::infinity());
    std::fill(best_cell, best_cell + grids.size(), int64_t{-1});
    for (int64_t k = 0; k < cells; ++k) {
      const double d = distance(a, k);
      for (size_t i = 0; i < grids.size(); ++i) {
        // The strict comparison keeps the lower index on a tie. With distances 3, 1, 1 a grid
        // valued everywhere takes cell 1, while a grid whose cell 1 is NaN takes cell 2.
        if (d < best[i] && !std::isnan((*grids[i])[static_cast<size_t>(k)])) {
          best[i] = d;
          best_cell[i] = k;
        }
      }
    }
  };
}

Baseline make_baseline(const FieldInput& input, const Inputs& inputs, bool fast, const NearestFn& nearest,
                       const DistanceFn& distance, Context& ctx) {
  const FieldIndex& samples = inputs.fields(input.samples);
  Baseline out;
  std::vector<size_t> missing;
  for (size_t c = 0; c < input.covariates.size(); ++c) {
    const std::string& name = input.covariates[c];
    const bool sampled = samples.find(name) != nullptr;
    if (sampled) {
      (void)numeric_field(samples, name);
    } else {
      // Holds positions in input.covariates, which also index input.grid_values below, so the two
      // must run in parallel.
      missing.push_back(c);
    }
    out.entries.push_back(entry(name, sampled));
  }
  std::vector<std::string> both;
  for (const std::string& name : input.covariates)
    if (samples.find(name) != nullptr) both.push_back(name);
  if (!both.empty()) {
    // The covariates are chosen among the grid's fields: a sample field of
    // the same name is not what the user ticked, so which one serves is said.
    const bool one = both.size() == 1;
    const std::string en_names = spatial::name_list(both, spatial::Language::en),
                      zh_names = spatial::name_list(both, spatial::Language::zh);
    ctx.warn(en_names + (one ? " is a field of the samples" : " are fields of the samples") +
                 " as well as of the grid: the baseline takes " + (one ? "its value" : "their values") +
                 " at each sample from the samples’ own " + (one ? "field" : "fields") +
                 ", not from the grid, and the variables of the buffer radii take theirs from the grid’s cells "
                 "around each sample.",
             zh_names + " 既是样本的字段，也是格网的字段：基线在每个样本处取样本自身字段的值，而不取格网的值；"
                        "各缓冲半径的变量则取每个样本周围格网格元的值。");
  }
  // With no covariate left for the grid the search is skipped and columns stays empty.
  if (missing.empty()) return out;

  const auto n = static_cast<int64_t>(input.sample_x.size());
  std::vector<const std::vector<double>*> grids;
  for (size_t c : missing) grids.push_back(&input.grid_values[c]);
  std::vector<std::vector<double>> values(missing.size(), std::vector<double>(static_cast<size_t>(n), r::na_real()));
  // Without buffers there is no limit, and the test also keeps max_element from being dereferenced
  // on an empty range.
  const double reach = input.buffers.empty() ? std::numeric_limits<double>::infinity()
                                             : *std::max_element(input.buffers.begin(), input.buffers.end());
  // Each call has its own cells buffer and writes only the rows from begin to end, so blocks can
  // run at once without locking. nearest and distance are shared between them and must allow
  // concurrent calls when fast is set.
  auto fill = [&](int64_t begin, int64_t end) {
    std::vector<int64_t> cells(missing.size());
    for (int64_t a = begin; a < end; ++a) {
      ctx.check_cancelled();
      nearest(a, grids, cells.data());
      for (size_t i = 0; i < missing.size(); ++i) {
        // The index is tested first because -1 is no cell to measure to. The limit is exclusive:
        // with buffers 100 and 500, a cell at 499 gives its value and one at exactly 500 leaves
        // the NA set at the start.
        if (cells[i] >= 0 && distance(a, cells[i]) < reach) {
          values[i][static_cast<size_t>(a)] = (*grids[i])[static_cast<size_t>(cells[i])];
        }
      }
    }
  };
  if (fast) {
    parallel_for(ctx, n, 16, fill);
  } else {
    fill(0, n);
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < missing.size(); ++i) {
    const std::string& name = input.covariates[missing[i]];
    names.push_back(name);
    // Moves the values out, so this has to come after the fill has finished for all samples.
    out.columns.push_back(make_numeric_column(name, std::move(values[i])));
  }
  const bool one = names.size() == 1;
  // One warning names all these covariates together, raised after the fill rather than from within
  // its blocks.
  ctx.warn(std::string(one ? "The samples have no field " : "The samples have no fields ") +
               spatial::name_list(names, spatial::Language::en) + ": the baseline takes " + (one ? "it" : "them") +
               " from the nearest grid cell that has a value within the largest buffer radius, and a sample "
               "farther from every such cell has none (noted in the catalogue).",
           "样本没有字段 " + spatial::name_list(names, spatial::Language::zh) +
               "：基线取最大缓冲半径内最近的有值格元的值，离所有这类格元更远的样本无值（已在变量目录中注明）。");
  return out;
}

}  // namespace morvex::sd
