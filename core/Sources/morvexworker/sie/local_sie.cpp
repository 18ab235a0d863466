/*
 * Turns one model's fit into a local value per observation. local_sie picks one grid scale from
 * the model's profile, sorts the rows that have a prediction into g x g cells and moves a 3 x 3
 * window over the occupied ones. For each window, window_sie compares how much the binned
 * observations and the binned residuals tell about the cells. Results go back through two index
 * layers, from cell members to used rows to data rows, so a row that lies in no cell keeps NA.
 */
#include "sie/local_sie.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/context.h"
#include "core/error.h"
#include "sie/cross_table.h"
#include "sie/grid_cells.h"
#include "sie/model_sie.h"
#include "sie/quantile_bins.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

constexpr size_t kMinWindow = 30;

}  // namespace

size_t local_scale_row(const std::vector<ScaleProfile>& profile, double E) {
  size_t best = 0;
  // The strict < below keeps the first of equal distances. When E is NA, as for a model whose
  // residuals are all equal, no difference compares as smaller and row 0 is returned. An empty
  // profile also gives 0, so local_sie needs at least one row before it indexes with the result.
  double best_diff = std::numeric_limits<double>::infinity();
  for (size_t r = 0; r < profile.size(); ++r) {
    const double d = std::fabs(profile[r].E_r - E);
    if (d < best_diff) {
      best = r;
      best_diff = d;
    }
  }
  return best;
}

int32_t window_bins(size_t n_w, int32_t nbins) {
  // The cast truncates: 80 observations give sqrt(16) = 4 bins, 44 give 2.97 and so 2. The cap
  // comes last, so a smaller nbins wins even over the floor of 2.
  auto nb = static_cast<int32_t>(std::sqrt(static_cast<double>(n_w) / 5));
  if (nb < 3) nb = 2;
  if (nb > nbins) nb = nbins;
  return nb;
}

double window_sie(const std::vector<double>& y, const std::vector<double>& residual,
                  const std::vector<int32_t>& label, int32_t cells, int32_t nbins) {
  if (y.size() < kMinWindow || cells < 2) return r::na_real();
  const int32_t nb = window_bins(y.size(), nbins);
  try {
    // The labels are 1..cells, so the code-indexed tables give the same
    // information as the sorting route.
    const CodeRanks cols = code_ranks_direct(label, cells);
    const CodeRanks y_rows = code_ranks_direct(quantile_bins(y, nb), nb);
    const double iy = rank_information(y_rows.rank, y_rows.count, cols.rank, cols.count);
    const CodeRanks e_rows = code_ranks_direct(quantile_bins(residual, nb), nb);
    const double ie = rank_information(e_rows.rank, e_rows.count, cols.rank, cols.count);
    // Keeps the ratio below from dividing by zero or by mere rounding. single_scale_sie returns 0
    // in the same situation; a window gets NA instead.
    if (iy < 1e-10) return r::na_real();
    double v = 1 - ie / iy;
    if (v > 1) v = 1;
    // Binned residuals can tell more about the cells than y does: iy = 0.4 and ie = 0.5 give
    // -0.25, which becomes 0.
    if (v < 0) v = 0;
    return v;
  } catch (const Cancelled&) {
    // Handlers are tried in order, so this one stands first: a cancellation must end the whole
    // run, not turn into one window's NA.
    throw;
  } catch (const Error&) {
    return r::na_real();
  }
}

LocalSie local_sie(const Data& all, size_t model, const ModelResult& result, int32_t nbins,
                   Context& ctx) {
  ctx.check_cancelled();
  LocalSie out;
  out.values.assign(all.y.size(), r::na_real());
  out.g = static_cast<int32_t>(result.profile[local_scale_row(result.profile, result.E)].n_grid);
  const int32_t g = out.g;
  const std::vector<double>& pred = all.preds[model];
  std::vector<int64_t> used;
  std::vector<double> y, residual, x, c;
  for (size_t i = 0; i < pred.size(); ++i) {
    if (pred[i] != pred[i]) continue;
    // used[i] is the data row behind compact position i; y, residual, x and c are indexed by that
    // same position.
    used.push_back(static_cast<int64_t>(i));
    y.push_back(all.y[i]);
    residual.push_back(all.y[i] - pred[i]);
    x.push_back(all.coord_x[i]);
    c.push_back(all.coord_y[i]);
  }
  const GridCells grid = grid_cells_direct(x, c, g);
  // Cell lists by counting sort: the used rows of cell k (row-major, 0-based)
  // are members[start[k] .. start[k + 1]), in row order.
  const size_t cell_count = static_cast<size_t>(g) * static_cast<size_t>(g);
  std::vector<int64_t> start(cell_count + 1, 0);
  const auto cell_of = [&](size_t i) -> int64_t {
    const int32_t col = grid.x_code[i], row = grid.y_code[i];
    if (col < 1 || col > g || row < 1 || row > g) return -1;
    return static_cast<int64_t>(row - 1) * g + (col - 1);
  };
  for (size_t i = 0; i < used.size(); ++i) {
    const int64_t k = cell_of(i);
    // Counting one slot to the right lets the running sum turn counts into starts: counts 2, 0, 3
    // become 0, 2, 2, 5, and the middle cell is empty because its start equals the next.
    if (k >= 0) ++start[static_cast<size_t>(k) + 1];
  }
  for (size_t k = 0; k < cell_count; ++k) start[k + 1] += start[k];
  std::vector<int64_t> members(static_cast<size_t>(start[cell_count]));
  {
    // Write positions advance in a copy, because start is still needed as the cell boundaries.
    std::vector<int64_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < used.size(); ++i) {
      const int64_t k = cell_of(i);
      if (k >= 0) members[static_cast<size_t>(next[static_cast<size_t>(k)]++)] = static_cast<int64_t>(i);
    }
  }
  std::vector<double> wy, we;
  std::vector<int32_t> wl;
  for (int32_t row = 1; row <= g; ++row) {
    for (int32_t col = 1; col <= g; ++col) {
      const size_t centre = static_cast<size_t>(row - 1) * static_cast<size_t>(g) +
                            static_cast<size_t>(col - 1);
      if (start[centre] == start[centre + 1]) continue;
      ctx.check_cancelled();
      ++out.cells;
      wy.clear();
      we.clear();
      wl.clear();
      int32_t k = 0;
      for (int32_t r = std::max(1, row - 1); r <= std::min(g, row + 1); ++r) {
        for (int32_t cc = std::max(1, col - 1); cc <= std::min(g, col + 1); ++cc) {
          const size_t cell = static_cast<size_t>(r - 1) * static_cast<size_t>(g) +
                              static_cast<size_t>(cc - 1);
          if (start[cell] == start[cell + 1]) continue;
          // Labels number the occupied cells only, so they run 1..k without gaps, as the
          // code-indexed tables in window_sie expect.
          ++k;
          for (int64_t m = start[cell]; m < start[cell + 1]; ++m) {
            const auto i = static_cast<size_t>(members[static_cast<size_t>(m)]);
            wy.push_back(y[i]);
            we.push_back(residual[i]);
            wl.push_back(k);
          }
        }
      }
      const double v = window_sie(wy, we, wl, k, nbins);
      if (v != v) ++out.no_value;
      for (int64_t m = start[centre]; m < start[centre + 1]; ++m) {
        // Windows overlap, but only the centre's own members are written, so no row is written
        // twice.
        out.values[static_cast<size_t>(used[static_cast<size_t>(members[static_cast<size_t>(m)])])] = v;
      }
    }
  }
  return out;
}

}  // namespace morvex::methods::sie
