#include "gd/opgd_core.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/context.h"
#include "core/error.h"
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
  const std::vector<std::vector<double>> groups = gd::group_by_stratum(y, s.codes, s.n_strata);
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

}  // namespace

Output run_core(std::span<const double> y, std::vector<FactorInput>& factors,
                const std::vector<uint64_t>& continuous_indices, const Settings& settings,
                Context& ctx) {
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
  auto factor_step = [&](size_t i) {
    const gd::Stratification& S = out.strata[i];
    const FactorInput& f = factors[i];
    out.eco_q[i] = f.int_codes.empty() ? gd::ecological_q(y, S.codes, S.n_strata)
                                       : gd::ecological_q(y, f.int_codes, f.int_levels);
    ctx.check_cancelled();
    out.factor[i] = gd::q_statistic(y, S.codes, S.n_strata);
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
    if (serial) {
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
          rec.q12 = gd::q_statistic(y, ab.codes, ab.n_strata).q;
          rec.type = gd::interaction_type(rec.q1, rec.q2, rec.q12);
          out.eco_gd[static_cast<size_t>(p)] = gd::ecological_gd(rec.q1, rec.q2, n);
        }
      });
    }
  }
  return out;
}

}  // namespace morvex::opgd
