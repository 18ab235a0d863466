#include "learners/kmeans.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "learners/kmeans_algorithms.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::r {

namespace {

[[noreturn]] void refuse_centres_count() {
  throw_error(1, "number of cluster centres must lie between 1 and nrow(x)", "聚类中心个数必须介于 1 与 nrow(x) 之间");
}

[[noreturn]] void refuse_columns() {
  throw_error(1, "must have same number of columns in 'x' and 'centers'", "'x' 与 'centers' 的列数必须相同");
}

void check_data(std::span<const double> x, int32_t m, int32_t p) {
  if (m < 0 || p < 0 || static_cast<uint64_t>(x.size()) != static_cast<uint64_t>(m) * static_cast<uint64_t>(p)) {
    throw_error(2, "kmeans: the data matrix has the wrong size.", "kmeans：数据矩阵的大小不对。");
  }
}

// The algorithms measure with every coordinate: a missing or infinite one
// leaves a point nearest to no centre. R refuses such data before the call.
void check_finite(std::span<const double> x) {
  for (double v : x) {
    if (!std::isfinite(v)) {
      throw_error(2, "kmeans: the data matrix holds a missing or infinite value.", "kmeans：数据矩阵含有缺失值或无穷值。");
    }
  }
}

void check_iter_max(int32_t iter_max) {
  if (iter_max < 1) throw_error(1, "'iter.max' must be positive", "'iter.max' 必须为正数");
}

// Row patterns as R's duplicated() compares them: NA one pattern, every
// other NaN another, -0 equal to 0.
uint64_t pattern(double v) {
  if (is_na(v)) return kNaRealBits;
  if (v != v) return kNanBits;
  if (v == 0) return 0;
  return std::bit_cast<uint64_t>(v);
}

struct RowTable {
  std::vector<uint64_t> bits;  // row-major
  int32_t columns;
  size_t hash(int32_t r) const {
    uint64_t h = 1469598103934665603ull;
    for (int32_t c = 0; c < columns; ++c) {
      h ^= bits[static_cast<size_t>(r) * columns + c];
      h *= 1099511628211ull;
      h ^= h >> 29;
    }
    return static_cast<size_t>(h);
  }
  bool equal(int32_t a, int32_t b) const {
    return std::equal(bits.begin() + static_cast<ptrdiff_t>(a) * columns,
                      bits.begin() + static_cast<ptrdiff_t>(a + 1) * columns,
                      bits.begin() + static_cast<ptrdiff_t>(b) * columns);
  }
};

// The first occurrences of distinct rows among the given rows of a column-major matrix.
std::vector<int32_t> distinct_rows(std::span<const double> x, int32_t rows, const std::vector<int32_t>& which,
                                   int32_t columns) {
  RowTable table;
  table.columns = columns;
  table.bits.resize(which.size() * static_cast<size_t>(columns));
  for (size_t r = 0; r < which.size(); ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      table.bits[r * columns + c] = pattern(x[static_cast<size_t>(c) * rows + which[r]]);
    }
  }
  auto hash = [&](int32_t r) { return table.hash(r); };
  auto eq = [&](int32_t a, int32_t b) { return table.equal(a, b); };
  std::unordered_set<int32_t, decltype(hash), decltype(eq)> seen(which.size() * 2 + 1, hash, eq);
  std::vector<int32_t> out;
  for (size_t r = 0; r < which.size(); ++r) {
    if (seen.insert(static_cast<int32_t>(r)).second) out.push_back(which[r]);
  }
  return out;
}

std::vector<double> rows_of(std::span<const double> x, int32_t m, int32_t p, const std::vector<int32_t>& rows) {
  const auto k = static_cast<int64_t>(rows.size());
  std::vector<double> c(static_cast<size_t>(k * p));
  for (int64_t l = 0; l < k; ++l) {
    for (int32_t j = 0; j < p; ++j) c[static_cast<size_t>(l + k * j)] = x[static_cast<size_t>(rows[l] + int64_t{m} * j)];
  }
  return c;
}

double r_sum(const std::vector<double>& v) { return sum(v, false); }

void warn_not_converged(std::vector<Warning>& warnings, int32_t iter_max) {
  const std::string n = std::to_string(iter_max);
  warnings.push_back({"did not converge in " + n + (iter_max == 1 ? " iteration" : " iterations"),
                      "未在 " + n + " 次迭代内收敛"});
}

bool has_empty(const KmeansRun& run) {
  return std::find(run.size.begin(), run.size.end(), 0) != run.size.end();
}

struct Start {
  std::vector<double> centres;
  std::vector<int32_t> table;  // distinct rows; empty when none was built
  bool has_table = false;
};

// What one start leaves: its run, or the error that ended it.
struct StartOutcome {
  KmeansRun run;
  std::vector<Warning> warnings;
  std::exception_ptr error;
};

KmeansResult kmeans_run(std::span<const double> x, int32_t m, int32_t p, int32_t k, const RandomStream& stream,
                        int32_t iter_max, int32_t nstart, KmeansAlgorithm algorithm, Context* context,
                        const Start& start) {
  if (k == 1) algorithm = KmeansAlgorithm::MacQueen;
  KmeansResult result;
  // Every start's centres are drawn first, in the stream's order: the starts
  // themselves draw nothing, so each begins where a serial run begins it, and
  // the starts can then run at once.
  std::vector<std::vector<double>> centres{start.centres};
  std::exception_ptr draw_error;
  if (nstart >= 2 && start.has_table) {
    const auto mm = static_cast<int64_t>(start.table.size());
    for (int32_t s = 2; s <= nstart; ++s) {
      try {
        if (context != nullptr) context->check_cancelled();
        const std::vector<int64_t> drawn = kmeans_sample_rows(stream, mm, k);
        std::vector<int32_t> rows;
        for (int64_t d : drawn) rows.push_back(start.table[static_cast<size_t>(d)]);
        centres.push_back(rows_of(x, m, p, rows));
      } catch (...) {
        draw_error = std::current_exception();
        break;
      }
    }
  }
  std::vector<StartOutcome> outcomes(centres.size());
  const auto run_start = [&](size_t s) {
    try {
      outcomes[s].run = kmeans_single_start(algorithm, x, m, p, std::move(centres[s]), k, iter_max,
                                            outcomes[s].warnings, context);
    } catch (...) {
      outcomes[s].error = std::current_exception();
    }
  };
  const auto count = static_cast<int64_t>(outcomes.size());
  if (context != nullptr && count > 1) {
    parallel_for(*context, count, 1, [&](int64_t begin, int64_t end) {
      for (int64_t s = begin; s < end; ++s) run_start(static_cast<size_t>(s));
    });
  } else {
    for (size_t s = 0; s < outcomes.size(); ++s) run_start(s);
  }
  // Met in start order, as a serial run meets them: the first failure ends the
  // run, the warnings come in start order and a later start replaces the best
  // only when strictly better.
  KmeansRun best_run;
  double best = 0;
  for (size_t s = 0; s < outcomes.size(); ++s) {
    StartOutcome& o = outcomes[s];
    if (o.error) std::rethrow_exception(o.error);
    result.warnings.insert(result.warnings.end(), o.warnings.begin(), o.warnings.end());
    const double z = r_sum(o.run.withinss);
    if (s == 0) {
      best_run = std::move(o.run);
      best = z;
      continue;
    }
    if (std::isnan(z) || std::isnan(best)) {
      throw_error(6, "kmeans: missing value where TRUE/FALSE needed", "kmeans：需要 TRUE/FALSE 的地方出现了缺失值");
    }
    if (z < best) {
      best_run = std::move(o.run);
      best = z;
    }
  }
  if (draw_error) std::rethrow_exception(draw_error);
  std::vector<double> squares(x.size());
  for (int32_t j = 0; j < p; ++j) {
    const auto column = x.subspan(static_cast<size_t>(j) * m, static_cast<size_t>(m));
    const double mu = col_mean(column, true);
    for (int32_t i = 0; i < m; ++i) {
      const double d = column[static_cast<size_t>(i)] - mu;
      squares[static_cast<size_t>(j) * m + i] = d * d;
    }
  }
  result.totss = r_sum(squares);
  result.k = k;
  result.p = p;
  result.cluster = std::move(best_run.cluster);
  result.centers = std::move(best_run.centres);
  result.withinss = std::move(best_run.withinss);
  result.size = std::move(best_run.size);
  result.iter = best_run.iter;
  if (best_run.has_ifault) result.ifault = best_run.ifault;
  result.tot_withinss = best;
  result.betweenss = result.totss - best;
  return result;
}

}  // namespace

int32_t kmeans_interrupt_callback(void* data) { return static_cast<Context*>(data)->is_cancelled() ? 1 : 0; }

void add_empty_cluster_warning(std::vector<Warning>& warnings) {
  warnings.push_back({"empty cluster: try a better set of initial centers", "出现空簇：请换一组更好的初始中心"});
}

std::vector<int64_t> kmeans_sample_rows(const RandomStream& stream, int64_t n, int64_t size) {
  if (!stream.sample_int) {
    throw_error(7, "kmeans: the initial centres need the R random stream (sample.int).",
                "kmeans：初始中心需要 R 随机数流（sample.int）。");
  }
  std::vector<int64_t> drawn = stream.sample_int(n, size);
  if (static_cast<int64_t>(drawn.size()) != size) {
    throw_error(7, "kmeans: sample.int returned the wrong number of values.", "kmeans：sample.int 返回的数值个数不对。");
  }
  for (int64_t& v : drawn) {
    if (v < 1 || v > n) {
      throw_error(7, "kmeans: sample.int returned an index out of range.", "kmeans：sample.int 返回的下标越界。");
    }
    v -= 1;
  }
  return drawn;
}

std::vector<int32_t> unique_rows(std::span<const double> x, int32_t rows, int32_t columns) {
  std::vector<int32_t> all(static_cast<size_t>(rows));
  for (int32_t i = 0; i < rows; ++i) all[static_cast<size_t>(i)] = i;
  return distinct_rows(x, rows, all, columns);
}

KmeansRun kmeans_single_start(KmeansAlgorithm algorithm, std::span<const double> x, int32_t m, int32_t p,
                              std::vector<double> centres, int32_t k, int32_t iter_max, std::vector<Warning>& warnings,
                              Context* context) {
  KmeansRun run;
  run.iter = iter_max;
  run.centres = std::move(centres);
  run.cluster.assign(static_cast<size_t>(m), 0);
  run.size.assign(static_cast<size_t>(k), 0);
  run.withinss.assign(static_cast<size_t>(k), 0);
  const std::vector<double> data(x.begin(), x.end());
  // Codes other than Lloyd, Forgy and MacQueen run Hartigan-Wong.
  const bool hartigan_wong = algorithm != KmeansAlgorithm::Lloyd && algorithm != KmeansAlgorithm::Forgy &&
                             algorithm != KmeansAlgorithm::MacQueen;
  if (hartigan_wong) {
    std::vector<int32_t> second(static_cast<size_t>(m)), updated(static_cast<size_t>(k)),
        transferred(static_cast<size_t>(k) + 1), live(static_cast<size_t>(k));
    std::vector<double> leave(static_cast<size_t>(k)), join(static_cast<size_t>(k)), cost(static_cast<size_t>(m));
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(50 * int64_t{m}, 2147483647));
    transferred[0] = limit;
    int32_t fault = 0;
    kmeans_hartigan_wong(data.data(), m, p, run.centres.data(), k, run.cluster.data(), second.data(),
                         run.size.data(), leave.data(), join.data(), updated.data(), cost.data(), transferred.data(),
                         live.data(), run.iter, run.withinss.data(), fault,
                         context != nullptr ? &kmeans_interrupt_callback : nullptr, context);
    run.ifault = fault;
    run.has_ifault = true;
    switch (fault) {
      case 1:
        throw_error(6, "empty cluster: try a better set of initial centers", "出现空簇：请换一组更好的初始中心");
      case 2:
        run.iter = std::max(run.iter, iter_max + 1);
        break;
      case 3:
        refuse_centres_count();
      case 4:
        warnings.push_back({"Quick-TRANSfer stage steps exceeded maximum (= " + std::to_string(limit) + ")",
                            "Quick-TRANSfer 阶段步数超过上限（= " + std::to_string(limit) + "）"});
        break;
      case 99:
        throw Cancelled();
      default:
        break;
    }
  } else {
    int32_t mm = m;
    int32_t pp = p;
    int32_t kk = k;
    if (algorithm == KmeansAlgorithm::MacQueen) {
      kmeans_macqueen(data.data(), mm, pp, run.centres.data(), kk, run.cluster.data(), run.iter, run.size.data(),
                      run.withinss.data());
    } else {
      kmeans_lloyd(data.data(), mm, pp, run.centres.data(), kk, run.cluster.data(), run.iter, run.size.data(),
                   run.withinss.data());
    }
    if (has_empty(run)) add_empty_cluster_warning(warnings);
  }
  if (run.iter > iter_max) {
    warn_not_converged(warnings, iter_max);
    if (!hartigan_wong) {
      run.ifault = 2;
      run.has_ifault = true;
    }
  }
  if (!hartigan_wong && has_empty(run)) add_empty_cluster_warning(warnings);
  return run;
}

KmeansResult kmeans(std::span<const double> x, int32_t m, int32_t p, int32_t k, const RandomStream& stream,
                    int32_t iter_max, int32_t nstart, KmeansAlgorithm algorithm, Context* context) {
  check_data(x, m, p);
  check_finite(x);
  if (k < 1) refuse_centres_count();
  check_iter_max(iter_max);
  if (nstart < 1) refuse_columns();
  if (k > m) {
    throw_error(1, "cannot take a sample larger than the population when 'replace = FALSE'",
                "replace = FALSE 时，抽样数不能大于总体大小");
  }
  Start start;
  bool drawn_distinct = false;
  if (nstart == 1) {
    const std::vector<int64_t> drawn = kmeans_sample_rows(stream, m, k);
    std::vector<int32_t> rows(drawn.begin(), drawn.end());
    drawn_distinct = distinct_rows(x, m, rows, p).size() == rows.size();
    if (drawn_distinct) start.centres = rows_of(x, m, p, rows);
  }
  if (!drawn_distinct) {
    start.table = unique_rows(x, m, p);
    start.has_table = true;
    const auto mm = static_cast<int64_t>(start.table.size());
    if (mm < k) {
      throw_error(1, "more cluster centers than distinct data points.", "聚类中心个数多于不同数据点的个数。");
    }
    const std::vector<int64_t> drawn = kmeans_sample_rows(stream, mm, k);
    std::vector<int32_t> rows;
    for (int64_t d : drawn) rows.push_back(start.table[static_cast<size_t>(d)]);
    start.centres = rows_of(x, m, p, rows);
  }
  return kmeans_run(x, m, p, k, stream, iter_max, nstart, algorithm, context, start);
}

KmeansResult kmeans_with_centers(std::span<const double> x, int32_t m, int32_t p, std::span<const double> centres,
                                 int32_t k, int32_t iter_max, KmeansAlgorithm algorithm, Context* context) {
  check_data(x, m, p);
  check_finite(x);
  if (k < 1 || static_cast<uint64_t>(centres.size()) != static_cast<uint64_t>(k) * static_cast<uint64_t>(p)) {
    refuse_columns();
  }
  if (unique_rows(centres, k, p).size() != static_cast<size_t>(k)) {
    throw_error(1, "initial centers are not distinct", "初始中心有重复");
  }
  if (m < k) throw_error(1, "more cluster centers than data points", "聚类中心个数多于数据点个数");
  check_iter_max(iter_max);
  Start start;
  start.centres.assign(centres.begin(), centres.end());
  return kmeans_run(x, m, p, k, RandomStream{}, iter_max, 1, algorithm, context, start);
}

}  // namespace morvex::r
