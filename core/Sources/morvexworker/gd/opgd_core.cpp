#include "gd/opgd_core.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/platform.h"
#include "core/thread_pool.h"
#include "gd/collation.h"
#include "gd/interaction.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::opgd {

namespace {

// Drops one final full stop ("." in English, "。" in Chinese) of a reason.
std::string without_stop(const std::string& text, std::string_view stop) {
  if (text.size() >= stop.size() && text.compare(text.size() - stop.size(), stop.size(), stop) == 0) {
    return text.substr(0, text.size() - stop.size());
  }
  return text;
}

void warn_failures(const FactorInput& f, const gd::OptidiscResult& r, Context& ctx) {
  for (const gd::CandidateFailure& fail : r.failures) {
    const size_t C = r.interval_counts.size();
    const std::string method = gd::disc_method_name(r.methods[fail.candidate / C]);
    const std::string count = std::to_string(r.interval_counts[fail.candidate % C]);
    ctx.warn("Factor '" + f.name + "': candidate " + method + " with " + count + " intervals left out (" +
                 without_stop(fail.en, ".") + ").",
             "因子 '" + f.name + "':候选 " + method + "、" + count + " 个区间已跳过(" +
                 without_stop(fail.zh, "。") + ")。");
  }
}

std::vector<StratumStat> stratum_stats(std::span<const double> y, const gd::Stratification& s) {
  const std::vector<double> means = gd::stratum_means(y, s.codes, s.n_strata);
  const gd::StrataGroups groups = gd::group_by_stratum(y, s.codes, s.n_strata);
  std::vector<StratumStat> out(groups.size());
  for (size_t k = 0; k < groups.size(); ++k) {
    out[k].n = static_cast<int32_t>(groups[k].size());
    out[k].mean = means[k];
    out[k].sd = out[k].n >= 2 ? r::sd(groups[k], false) : r::na_real();
  }
  return out;
}

int32_t largest_stratum(const gd::Stratification& s) {
  std::vector<int32_t> counts(static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0), 0);
  for (int32_t c : s.codes) {
    if (c >= 1 && c <= s.n_strata) ++counts[static_cast<size_t>(c) - 1];
  }
  return counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
}

// The strata of a single row, which q leaves out, and the rows q then rests on.
struct SingletonCount {
  int64_t strata = 0;
  int64_t kept = 0;
  int64_t rows = 0;
};

SingletonCount singleton_count(const gd::Stratification& s) {
  std::vector<int32_t> counts(static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0), 0);
  SingletonCount out;
  for (int32_t c : s.codes) {
    if (c >= 1 && c <= s.n_strata) {
      ++counts[static_cast<size_t>(c) - 1];
      ++out.rows;
    }
  }
  for (int32_t c : counts) out.strata += c == 1 ? 1 : 0;
  out.kept = out.rows - out.strata;
  return out;
}

// What one pair of strata costs until the result is written: its record, its row
// of the "risk" table (three texts, three numbers, a verdict) and the copy of
// that row in the result block. Generous, so that short labels stay well inside.
constexpr uint64_t kRiskPairBytes = 256;

int32_t filled_strata(const gd::Stratification& s) {
  std::vector<uint8_t> seen(static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0), 0);
  int32_t filled = 0;
  for (int32_t c : s.codes) {
    if (c >= 1 && c <= s.n_strata && !seen[static_cast<size_t>(c) - 1]) {
      seen[static_cast<size_t>(c) - 1] = 1;
      ++filled;
    }
  }
  return filled;
}

// The risk detector keeps every pair of strata of every factor. A factor with a
// category per row (an identifier) asks for more memory than there is; stop
// before the first allocation with a message that names it, instead of being
// ended by the system.
void check_risk_memory(const std::vector<FactorInput>& factors, const Settings& settings) {
  int32_t most_intervals = 0;
  for (int32_t k : settings.interval_counts) most_intervals = std::max(most_intervals, k);
  uint64_t total = 0;
  const FactorInput* largest = nullptr;
  uint64_t largest_pairs = 0;
  int32_t largest_strata = 0;
  for (const FactorInput& f : factors) {
    const int32_t k = f.continuous ? most_intervals : filled_strata(f.strata);
    const uint64_t pairs = k >= 2 ? static_cast<uint64_t>(k) * static_cast<uint64_t>(k - 1) / 2 : 0;
    total += pairs * kRiskPairBytes;
    if (!largest || pairs > largest_pairs) {
      largest = &f;
      largest_pairs = pairs;
      largest_strata = k;
    }
  }
  const uint64_t limit = platform::memory_limit_bytes();
  if (!largest || total <= limit / 2) return;
  const double gb = static_cast<double>(largest_pairs * kRiskPairBytes) / 1e9;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, gb < 0.1 ? 0.1 : gb, std::chars_format::fixed, 1).ptr;
  const std::string need(text, end);
  const std::string strata = std::to_string(largest_strata), pairs = std::to_string(largest_pairs);
  throw_error(MORVEX_E_INTERNAL,
              "Factor '" + largest->name + "' has " + strata + " categories: its risk detector would compare " +
                  pairs + " pairs of strata and need about " + need +
                  " GB of memory, more than this computer can give. Use a factor with fewer categories.",
              "因子 '" + largest->name + "' 有 " + strata + " 个类别：其风险探测器需要比较 " + pairs +
                  " 对分层，约需 " + need + " GB 内存，超出本机可用内存。请使用类别较少的因子。");
}

}  // namespace

Output run_core(std::span<const double> y, std::vector<FactorInput>& factors,
                const std::vector<uint64_t>& continuous_indices, const Settings& settings,
                Context& ctx) {
  check_risk_memory(factors, settings);
  Output out;
  const size_t m = factors.size();
  const double D = static_cast<double>(continuous_indices.size()) + 2.0;
  // One thread, or the reference run mode: plain loops in index order.
  const bool serial = ctx.threads == 1 || ctx.reference == 1;
  gd::OptidiscOptions options;
  options.tolerate_candidate_errors = true;
  size_t s = 0;
  for (uint64_t k : continuous_indices) {
    FactorInput& f = factors[static_cast<size_t>(k)];
    ctx.progress(static_cast<double>(s) / D, "Optimising discretisation: " + f.name);
    try {
      out.optidisc.push_back(
          gd::optidisc(y, f.values, settings.methods, settings.interval_counts, ctx, options));
    } catch (const Cancelled&) {
      throw;
    } catch (const Error& e) {
      throw_error(e.code(), "Factor '" + f.name + "': " + e.en(), "因子 '" + f.name + "':" + e.zh());
    }
    ++s;
    warn_failures(f, out.optidisc.back(), ctx);
    out.optimised.push_back(k);
    f.strata = out.optidisc.back().strata;
  }
  out.strata.reserve(m);
  for (const FactorInput& f : factors) out.strata.push_back(f.strata);

  ctx.progress(static_cast<double>(s) / D, "Factor and risk detectors");
  out.factor.resize(m);
  out.stratum_stats.resize(m);
  out.risk.resize(m);
  out.eco_q.resize(m);
  // var(y) is the same for every factor and pair whose strata keep every row.
  const double y_variance = r::var(y, false);
  auto factor_step = [&](size_t i) {
    const gd::Stratification& S = out.strata[i];
    const FactorInput& f = factors[i];
    out.eco_q[i] = f.int_codes.empty() ? gd::ecological_q(y, S.codes, S.n_strata)
                                       : gd::ecological_q(y, f.int_codes, f.int_levels);
    ctx.check_cancelled();
    out.factor[i] = gd::q_statistic(y, S.codes, S.n_strata, &y_variance);
    ctx.check_cancelled();
    out.stratum_stats[i] = stratum_stats(y, S);
    ctx.check_cancelled();
    out.risk[i] = gd::risk_detector(y, S.codes, S.n_strata);
  };
  if (serial) {
    for (size_t i = 0; i < m; ++i) factor_step(i);
  } else {
    parallel_for(ctx, static_cast<int64_t>(m), 1, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) factor_step(static_cast<size_t>(i));
    });
  }
  for (size_t i = 0; i < m; ++i) {
    if (std::isnan(out.factor[i].q) && largest_stratum(out.strata[i]) == 1) {
      const std::string& name = factors[i].name;
      ctx.warn("Factor '" + name +
                   "': every category has only one row, so its q is not defined (NA). A field with a "
                   "different value in every row cannot divide the data into strata.",
               "因子 '" + name + "':每个类别都只有一行,因此 q 无定义(NA)。每行取值都不同的字段无法把数据分层。");
    } else if (const SingletonCount c = singleton_count(out.strata[i]); c.strata > 0 && !std::isnan(out.factor[i].q)) {
      // A q over a few rows reads like one over all of them unless the count is said.
      const std::string& name = factors[i].name;
      const std::string S = std::to_string(c.strata), K = std::to_string(c.kept), N = std::to_string(c.rows);
      ctx.warn("Factor '" + name + "': " + S + " of its strata hold a single row and are left out of q, which rests on " +
                   K + " of " + N + " rows.",
               "因子 '" + name + "':其中 " + S + " 个层只有一行,不参与 q 的计算;q 仅基于 " + N + " 行中的 " + K + " 行。");
    }
  }

  if (m >= 2) {
    ctx.progress((static_cast<double>(s) + 1.0) / D, "Interaction and ecological detectors");
    for (uint64_t i = 0; i < m; ++i) {
      for (uint64_t j = i + 1; j < m; ++j) out.pairs.emplace_back(i, j);
    }
    const size_t P = out.pairs.size();
    out.interaction.assign(P, gd::InteractionQ{});
    out.eco_gd.assign(P, 0);
    out.eco_gdverse.assign(P, gd::EcoTest{});
    const int64_t n = static_cast<int64_t>(y.size());
    for (size_t p = 0; p < P; ++p) {
      const auto [i, j] = out.pairs[p];
      out.eco_gdverse[p] = gd::ecological_gdverse(out.eco_q[i], out.eco_q[j], n, 0.95);
    }
    // The reference mode keeps the plain pair loop, which computes q1 and q2
    // again; the pool's loop, serial on one thread, gives the same records.
    if (ctx.reference == 1) {
      for (size_t p = 0; p < P; ++p) {
        ctx.check_cancelled();
        const auto [i, j] = out.pairs[p];
        const gd::Stratification ab = gd::interaction_strata(out.strata[i], out.strata[j], gd::label_less);
        ctx.check_cancelled();
        out.interaction[p] = gd::interaction_detector(y, out.strata[i], out.strata[j], ab);
        out.eco_gd[p] = gd::ecological_gd(out.interaction[p].q1, out.interaction[p].q2, n);
      }
    } else {
      parallel_for(ctx, static_cast<int64_t>(P), 1, [&](int64_t begin, int64_t end) {
        for (int64_t p = begin; p < end; ++p) {
          const auto [i, j] = out.pairs[static_cast<size_t>(p)];
          const gd::Stratification ab = gd::collated_interaction(out.strata[i], out.strata[j]);
          ctx.check_cancelled();
          gd::InteractionQ& rec = out.interaction[static_cast<size_t>(p)];
          rec.q1 = out.factor[i].q;
          rec.q2 = out.factor[j].q;
          rec.q12 = gd::q_statistic(y, ab.codes, ab.n_strata, &y_variance).q;
          rec.type = gd::interaction_type(rec.q1, rec.q2, rec.q12);
          out.eco_gd[static_cast<size_t>(p)] = gd::ecological_gd(rec.q1, rec.q2, n);
        }
      });
    }
  }
  return out;
}

}  // namespace morvex::opgd
