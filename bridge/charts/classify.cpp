#include "charts/classify.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <system_error>
#include <thread>

#include "charts/chart_stats.h"
#include "toolkit/processors.h"

namespace kestrow::charts {
namespace {

using toolkit::LocalizedText;

[[noreturn]] void fail(const char* key) { throw Classify::Failure(LocalizedText::key(key)); }
[[noreturn]] void fail(const char* key, std::int64_t n) {
  throw Classify::Failure(LocalizedText::key(key, {{"n", std::to_string(n)}}));
}

// Number of distinct values of an ascending list, as `unique` counts them.
std::size_t distinctSorted(const std::vector<double>& sorted) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || !(sorted[i] == sorted[i - 1])) ++n;
  }
  return n;
}

// The type 7 quantile of ascending values at probability q.
double quantileAt(const std::vector<double>& x, double q) {
  if (std::isnan(q)) q = 1;
  q = std::clamp(q, 0.0, 1.0);
  const double h = q * std::max(static_cast<double>(x.size()) - 1, 0.0) + 1;
  const double lo = std::floor(h), hi = std::ceil(h);
  const double xlo = x[static_cast<std::size_t>(lo) - 1], xhi = x[static_cast<std::size_t>(hi) - 1];
  return h > lo && xhi != xlo ? (h - lo) * xhi + (1 - (h - lo)) * xlo : xlo;
}

// The runs of equal values of an ascending list: where each starts, and its value.
struct Runs {
  std::vector<std::size_t> start;
  std::vector<double> value;
  explicit Runs(const std::vector<double>& x) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (i == 0 || !(x[i] == x[i - 1])) {
        start.push_back(i);
        value.push_back(x[i]);
      }
    }
    start.push_back(x.size());
  }
};

// Distinct quantiles of ascending values at seqLengthOut(0, 1, count), counted
// without building the list. The quantiles ascend with the probabilities, and
// the values are read from their runs, so a try touches the runs, not every
// value: a million tied values cost no more than their few distinct ones.
std::size_t distinctQuantiles(const std::vector<double>& x, const Runs& runs, std::int64_t count) {
  const double step = 1.0 / static_cast<double>(count - 1);
  const double n = static_cast<double>(x.size());
  std::size_t found = 0, run = 0;
  double previous = 0;
  for (std::int64_t k = 0; k < count; ++k) {
    const double q = k == 0 ? 0 : k == count - 1 ? 1 : static_cast<double>(k) * step + 0;
    const double h = q * std::max(n - 1, 0.0) + 1;
    const double lo = std::floor(h), hi = std::ceil(h);
    const auto loIndex = static_cast<std::size_t>(lo) - 1, hiIndex = static_cast<std::size_t>(hi) - 1;
    while (runs.start[run + 1] <= loIndex) ++run;
    const double xlo = runs.value[run];
    const double xhi = runs.start[run + 1] <= hiIndex ? runs.value[run + 1] : xlo;
    const double v = h > lo && xhi != xlo ? (h - lo) * xhi + (1 - (h - lo)) * xlo : xlo;
    if (k == 0 || !(v == previous)) ++found;
    previous = v;
  }
  return found;
}

std::vector<double> quantile7Sorted(const std::vector<double>& x, std::span<const double> probabilities) {
  std::vector<double> out;
  out.reserve(probabilities.size());
  for (double q : probabilities) out.push_back(quantileAt(x, q));
  return out;
}

std::int64_t ordinal(double x) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? -(bits & std::numeric_limits<std::int64_t>::max()) : bits;
}

}  // namespace

const Classify::Failure& Classify::backtrack() {
  static const Failure failure(LocalizedText::key("chartspeccore.classify.natural_breaks_invalid_class_boundaries.9303fc"));
  return failure;
}

std::vector<double> Classify::breaks(std::span<const double> values, std::int64_t classes, Method method,
                                     const Cancelled& cancelled) {
  if (classes < 1) fail("chartspeccore.classify.the_number_of_classes_must.e81cd2");
  if (classes > maxClasses) fail("chartspeccore.classify.the_number_of_classes_is_too.a8dfa4", maxClasses);
  std::vector<double> kept;
  kept.reserve(values.size());
  for (double v : values) {
    if (!std::isnan(v)) kept.push_back(v);
  }
  if (kept.empty()) fail("chartspeccore.classify.the_field_has_no_non.c38290");
  switch (method) {
    case Method::equal: {
      const auto [lo, hi] = std::minmax_element(kept.begin(), kept.end());
      return seqLengthOut(*lo, *hi, classes + 1);
    }
    case Method::natural: return jenks(kept, classes + 1, cancelled);
    case Method::quantile: return quantileBreaks(kept, classes, cancelled);
    case Method::sd: return sdBreaks(kept, classes);
  }
  return {};
}

double Classify::naturalBreaksDone(std::int64_t asked, std::size_t values) {
  if (values < 2 || asked <= 0) return asked > 0 ? 1 : 0;
  const double n = static_cast<double>(values), row = std::min(16 * static_cast<double>(asked), n);
  return row * (row + 1) / (n * (n + 1));
}

std::vector<double> Classify::seqLengthOut(double from, double to, std::int64_t count) {
  return evenlySpaced(from, to, count, SpanOverflow::quarter);
}

std::vector<double> Classify::unique(std::span<const double> values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // NaN sorts last and never equals a neighbour, so each one stays.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double x = values[a], y = values[b];
    if (std::isnan(y)) return !std::isnan(x);
    return x < y;
  });
  std::vector<char> keep(values.size(), 0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || !(values[order[k]] == values[order[k - 1]])) keep[order[k]] = 1;
  }
  std::vector<double> out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (keep[i]) out.push_back(values[i]);
  }
  return out;
}

namespace {

constexpr double kJenksUnset = 3.4028234663852886e38;

// The within-class sums of squares of d[i..l] for the first rows i of row l,
// from i = l down: the sums gather d[l], d[l - 1], ... in that order, so every
// row's costs come out of the same operations wherever it is computed.
struct ClassSums {
  double s1 = 0, s2 = 0, w = 0, d = 0;
  void add(double v) {
    w += 1;
    s1 += v;
    s2 = v * v + s2;
    d = s2 - s1 * s1 / w;
  }
};

// Row l's least costs and first rows over the first rows i of its last class
// in [lo, hi], downwards, the sums standing at i = hi + 1 on entry: ">=" keeps
// the smallest i among equal costs. cost and first hold k entries, class j at
// j - 1; class 1 is left alone.
void scanRows(const std::vector<double>& x, const std::vector<double>& V, std::size_t k, std::size_t hi,
              std::size_t lo, ClassSums& sums, double* cost, std::size_t* first) {
  // Kept apart from the costs, which the compiler cannot tell from them, so
  // that the sums stay in registers.
  ClassSums s = sums;
  for (std::size_t i = hi; i >= lo && i >= 1; --i) {
    s.add(x[i - 1]);
    if (i > 1 && k >= 2) {
      const double* Vprev = &V[(i - 1) * k];
      for (std::size_t j = 2; j <= k; ++j) {
        const double candidate = s.d + Vprev[j - 2];
        if (cost[j - 1] >= candidate) {
          first[j - 1] = i;
          cost[j - 1] = candidate;
        }
      }
    }
  }
  sums = s;
}

// Rows go in groups. The first rows of a row's last class below its group
// read only rows finished before the group, so those parts of the scans of a
// group's rows run on several threads at once; each row then scans the first
// rows inside the group on the calling thread, in order, and the part below
// replaces what that found where it has a cost no greater, which is what the
// one scan from l down to 2 would have kept. A group is large enough that its
// parts below outweigh starting the threads, and small enough that the scans
// inside it stay a small share.
struct Below {
  // Row r of the group at r * stride: a row's costs change on most of its
  // steps, so no two rows share a cache line, which would pass between the
  // threads that have them.
  std::size_t stride;
  std::vector<double> cost;
  std::vector<std::size_t> first;
  std::vector<double> whole;  // the cost of d[1..l] as one class
};

// The most rows a thread takes at a time. Each stretch of V a task reads
// serves all of its rows while it is in cache, so the rows below a group are
// read from memory once per task: at 5 classes half a million rows are 20 MB,
// which a group read by eight-row tasks would fetch 64 times. A task's sums
// and costs (64 rows of a few cache lines) and a stretch of V still fit in L2.
constexpr std::size_t kJenksTask = 64;
// The fewest, so that a machine with many processors or a table of many
// classes (whose groups are short) still has a task for each thread.
constexpr std::size_t kJenksLeastTask = 8;

// The parts below the group at g of the rows from .. to - 1, at most a task's.
void scanBelow(const std::vector<double>& x, const std::vector<double>& V, std::size_t k, std::size_t g,
               std::size_t from, std::size_t to, Below& below) {
  // The rows of a task go down the earlier rows together, a stretch at a
  // time, so each stretch of V is read from memory once for all of them.
  constexpr std::size_t stretch = 512;
  std::array<ClassSums, kJenksTask> sums{};
  for (std::size_t l = from; l < to; ++l) {
    for (std::size_t i = l; i > g; --i) sums[l - from].add(x[i - 1]);
  }
  for (std::size_t top = g; top >= 1;) {
    const std::size_t bottom = top > stretch ? top - stretch + 1 : 1;
    for (std::size_t l = from; l < to; ++l) {
      scanRows(x, V, k, top, bottom, sums[l - from], &below.cost[(l - g) * below.stride],
               &below.first[(l - g) * below.stride]);
    }
    if (bottom == 1) break;
    top = bottom - 1;
  }
  for (std::size_t l = from; l < to; ++l) below.whole[l - g] = sums[l - from].d;
}

}  // namespace

std::vector<double> Classify::jenks(std::span<const double> values, std::int64_t breakCount, const Cancelled& cancelled) {
  if (breakCount < 2) fail("chartspeccore.classify.natural_breaks_need_at_least.b0d32d");
  std::vector<double> x(values.begin(), values.end());
  std::sort(x.begin(), x.end());
  const std::size_t n = x.size();
  const std::size_t k = std::min<std::size_t>(distinctSorted(x), static_cast<std::size_t>(breakCount - 1));
  // Row l (1-based) holds columns 1..k at l * k + (j - 1); row 0 is unused.
  std::vector<std::size_t> L((n + 1) * k, 1);
  std::vector<double> V((n + 1) * k, 0.0);
  for (std::size_t l = 2; l <= n; ++l) std::fill_n(V.begin() + static_cast<std::ptrdiff_t>(l * k), k, kJenksUnset);
  const std::size_t group = std::clamp<std::size_t>((std::size_t{1} << 20) / std::max<std::size_t>(k, 1), 1, 512);
  // A field this small is done before threads would start. How the rows are
  // dealt out changes nothing in any row's arithmetic, only who does it.
  const auto processors = static_cast<std::size_t>(toolkit::activeProcessorCount());
  const std::size_t task = std::clamp<std::size_t>(group / processors, kJenksLeastTask, kJenksTask);
  const std::size_t threads = n < 4096 ? 1 : std::clamp<std::size_t>(group / task, 1, processors);
  const std::size_t stride = (k + 7) / 8 * 8 + 8;
  Below below{stride, std::vector<double>(group * stride), std::vector<std::size_t>(group * stride),
              std::vector<double>(group)};
  for (std::size_t g = 2; g <= n; g += group) {
    const std::size_t end = std::min(n + 1, g + group);
    for (std::size_t l = g; l < end; ++l) {
      if (l % 16 == 0 && cancelled && cancelled()) throw toolkit::CancellationError();
    }
    std::fill(below.cost.begin(), below.cost.end(), kJenksUnset);
    std::fill(below.first.begin(), below.first.end(), 0);
    const std::size_t tasks = (end - g + task - 1) / task;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t t; (t = next.fetch_add(1)) < tasks;) {
        scanBelow(x, V, k, g, g + t * task, std::min(end, g + (t + 1) * task), below);
      }
    };
    {
      std::vector<std::jthread> pool;
      for (std::size_t t = 1; t < std::min(threads, tasks); ++t) {
        // Without another thread the calling one does the rest alone.
        try {
          pool.emplace_back(work);
        } catch (const std::system_error&) {
          break;
        }
      }
      work();
    }
    for (std::size_t l = g; l < end; ++l) {
      double* Vl = &V[l * k];
      std::size_t* Ll = &L[l * k];
      ClassSums sums;
      scanRows(x, V, k, l, g + 1, sums, Vl, Ll);
      const double* cost = &below.cost[(l - g) * stride];
      const std::size_t* first = &below.first[(l - g) * stride];
      for (std::size_t j = 2; j <= k; ++j) {
        if (first[j - 1] != 0 && cost[j - 1] <= Vl[j - 1]) {
          Ll[j - 1] = first[j - 1];
          Vl[j - 1] = cost[j - 1];
        }
      }
      Ll[0] = 1;
      Vl[0] = below.whole[l - g];
    }
  }
  std::vector<std::size_t> p(k + 1, 0);
  p[k] = n;
  std::size_t row = n;
  for (std::size_t c = k; c >= 2; --c) {
    if (row < 1) throw backtrack();
    const std::size_t lim = L[row * k + (c - 1)];
    p[c - 1] = lim - 1;
    row = lim - 1;
  }
  std::vector<double> out{x.front()};
  for (std::size_t c = 1; c <= k; ++c) {
    if (p[c] < 1) throw backtrack();
    out.push_back(x[p[c] - 1]);
  }
  return out;
}

std::vector<double> Classify::quantile7(std::span<const double> values, std::span<const double> probabilities) {
  std::vector<double> x(values.begin(), values.end());
  std::sort(x.begin(), x.end());
  if (x.empty()) return std::vector<double>(probabilities.size(), std::numeric_limits<double>::quiet_NaN());
  return quantile7Sorted(x, probabilities);
}

std::vector<double> Classify::quantileBreaks(std::span<const double> values, std::int64_t classes,
                                             const Cancelled& cancelled) {
  std::vector<double> x(values.begin(), values.end());
  std::sort(x.begin(), x.end());
  const auto wanted = static_cast<std::size_t>(classes + 1);
  std::vector<double> q = quantile7Sorted(x, seqLengthOut(0, 1, classes + 1));
  std::size_t distinct = distinctSorted(q);
  if (distinct == wanted) return q;
  const double span = static_cast<double>(ordinal(x.back())) - static_cast<double>(ordinal(x.front())) + 1;
  if (static_cast<double>(classes + 1) > span) fail("chartspeccore.classify.quantile_classes_too_few_distinct.ad7e37", classes);
  const Runs runs(x);
  for (auto o = static_cast<std::int64_t>(distinct) + 1;; ++o) {
    if (cancelled && cancelled()) throw toolkit::CancellationError();
    if (o > maxQuantileProbabilities) {
      throw Failure(LocalizedText::key("chartspeccore.classify.quantile_classes_need_too_many.5e81b7",
                                       {{"n", std::to_string(classes)}, {"most", std::to_string(maxQuantileProbabilities)}}));
    }
    if (distinctQuantiles(x, runs, o) >= wanted) return unique(quantile7Sorted(x, seqLengthOut(0, 1, o)));
  }
}

double Classify::mean(std::span<const double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double n = static_cast<double>(values.size());
  double s = 0;
  for (double v : values) s += v;
  double m = s / n;
  if (!std::isfinite(s)) {
    m = 0;
    for (double v : values) m += v / n;
  }
  if (!std::isfinite(m)) return m;
  double r = 0;
  for (double v : values) r += v - m;
  return m + r / n;
}

double Classify::sd(std::span<const double> values) {
  if (values.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  const double n = static_cast<double>(values.size());
  double s = 0;
  for (double v : values) s += v;
  double m = s / n;
  if (std::isfinite(m)) {
    double r = 0;
    for (double v : values) r += v - m;
    m = m + r / n;
  }
  double ss = 0;
  for (double v : values) ss += (v - m) * (v - m);
  return std::sqrt(ss / (n - 1));
}

std::vector<double> Classify::sdBreaks(std::span<const double> values, std::int64_t classes) {
  const auto [loIt, hiIt] = std::minmax_element(values.begin(), values.end());
  const double lo = *loIt, hi = *hiIt;
  const double m = mean(values), s = sd(values);
  const double n = static_cast<double>(values.size());
  const double limit = std::max(std::ceil(4 * std::sqrt(n)) + 16, 2003.0) + 1;
  double x = static_cast<double>(classes);
  for (;;) {
    x += 1;
    if (x > limit) fail("chartspeccore.classify.standard_deviation_classes_cannot_give.5c2dd7", classes);
    const double t = x - 1;
    std::vector<double> A;
    for (double d = 2000; d >= 2; d -= 2) {
      if (t - d >= 0) A.push_back(t - d);
    }
    const double w = x <= 7 ? 2 : 4;
    std::vector<double> candidates;
    for (auto it = A.rbegin(); it != A.rend(); ++it) {
      const double c = m - (*it / w) * s;
      if (c > lo) candidates.push_back(c);
    }
    for (double a : A) {
      const double c = (a / w) * s + m;
      if (c < hi) candidates.push_back(c);
    }
    std::vector<double> out{lo};
    for (double c : unique(candidates)) out.push_back(c);
    out.push_back(hi);
    if (static_cast<double>(out.size()) >= static_cast<double>(classes + 1)) return out;
  }
}

std::vector<std::string> Classify::labels(std::span<const double> breaks) {
  std::vector<std::string> texts(breaks.size());
  for (int digits = 3; digits <= 12; ++digits) {
    for (std::size_t i = 0; i < breaks.size(); ++i) {
      char buf[64];
      // Adding 0.0 writes -0 as 0; to_chars keeps "%.Ng" free of the locale.
      const auto r = std::to_chars(buf, buf + sizeof buf, breaks[i] + 0.0, std::chars_format::general, digits);
      texts[i].assign(buf, r.ptr);
    }
    bool distinct = true;
    for (std::size_t i = 1; i < texts.size(); ++i) distinct = distinct && texts[i] != texts[i - 1];
    if (!distinct) continue;
    std::vector<std::string> out;
    for (std::size_t c = 0; c + 1 < breaks.size(); ++c) {
      out.push_back((c == 0 ? "[" : "(") + texts[c] + "," + texts[c + 1] + "]");
    }
    return out;
  }
  std::vector<std::string> out;
  for (std::size_t c = 0; c + 1 < breaks.size(); ++c) out.push_back("Range_" + std::to_string(c + 1));
  return out;
}

Classify::Cut Classify::cut(std::span<const double> values, std::span<const double> breaks) {
  Cut cut;
  cut.breaks = unique(breaks);
  sortAscending(cut.breaks);
  if (cut.breaks.size() < 2) fail("chartspeccore.classify.at_least_two_distinct_breaks.7f3c13");
  const auto& b = cut.breaks;
  for (double v : values) {
    if (std::isnan(v) || v < b.front() || v > b.back()) {
      cut.codes.emplace_back();
      continue;
    }
    std::size_t lo = 0, hi = b.size() - 1;
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      if (v > b[mid]) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    cut.codes.emplace_back(static_cast<std::int64_t>(lo));
  }
  cut.labels = labels(b);
  return cut;
}

}  // namespace kestrow::charts
