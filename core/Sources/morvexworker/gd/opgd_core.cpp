#include "gd/opgd_core.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <charconv>
#include <string>

#include "core/comparisons.h"
#include "core/context.h"
#include "core/error.h"
#include "core/params.h"
#include "core/number_text.h"
#include "core/platform.h"
#include "core/thread_pool.h"
#include "gd/collation.h"
#include "gd/interaction.h"
#include "gd/opgd_report.h"
#include "stats/na.h"
#include "stats/quantile.h"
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
             "因子" + quoted_zh(f.name) + "：候选 " + report::method_label_zh(method) + "、" + count + " 个区间已跳过（" +
                 without_stop(fail.zh, "。") + "）。");
  }
}

// Interval counts as the reader reads them: runs of consecutive counts as
// "5–7", others apart: "3, 5–7".
std::string counts_text(const std::vector<int32_t>& counts) {
  std::string out;
  for (size_t i = 0; i < counts.size();) {
    size_t j = i;
    while (j + 1 < counts.size() && counts[j + 1] == counts[j] + 1) ++j;
    out += (out.empty() ? "" : ", ") + std::to_string(counts[i]);
    if (j > i) out += "–" + std::to_string(counts[j]);
    i = j + 1;
  }
  return out;
}

// Candidates of a method that kept some q and gave none for other counts:
// said once for the factor, with the counts and the ties behind them, so
// that the NA of the q chart and surface is not left unexplained.
void warn_candidates_without_q(const FactorInput& f, const gd::OptidiscResult& r, Context& ctx) {
  const std::vector<std::vector<int32_t>> empty = candidates_without_q(r);
  std::vector<std::string> en, zh;
  size_t missing = 0;
  for (size_t m = 0; m < empty.size(); ++m) {
    if (empty[m].empty() || empty[m].size() == r.interval_counts.size()) continue;
    const std::string method = gd::disc_method_name(r.methods[m]), counts = counts_text(empty[m]);
    en.push_back(method + " with " + counts + " intervals");
    zh.push_back(std::string(report::method_label_zh(method)) + "的 " + counts + " 个区间");
    missing += empty[m].size();
  }
  if (en.empty()) return;
  std::string list_en, list_zh;
  for (size_t i = 0; i < en.size(); ++i) {
    list_en += (i == 0 ? "" : i + 1 == en.size() ? " and " : ", ") + en[i];
    list_zh += (i == 0 ? "" : "、") + zh[i];
  }
  const std::string d = std::to_string(distinct_values(f.values)), n = std::to_string(f.values.size());
  const size_t total = r.methods.size() * r.interval_counts.size();
  size_t with_q = 0;
  for (size_t k = 0; k < r.q.size() && k < total; ++k) with_q += std::isnan(r.q[k]) ? 0 : 1;
  const std::string of = std::to_string(with_q) + " of " + std::to_string(total);
  const bool one = missing == 1;
  ctx.warn("Factor '" + f.name + "': " + list_en + " give" + (one ? "s" : "") + " no q: its " + d +
               " distinct values over " + n +
               " rows leave fewer distinct breaks than the intervals asked, or an interval of a single row; " +
               (one ? "that classing is" : "those classings are") + " left out of its choice (" + of +
               " candidates give a q).",
           "因子" + quoted_zh(f.name) + "：" + list_zh + "没有给出 q：它在 " + n + " 行中只有 " + d +
               " 个不同取值，得到的不同断点少于所要求的区间数，或有区间只含一行；其选择中不含这些分级（" +
               std::to_string(total) + " 个候选中有 " + std::to_string(with_q) + " 个给出 q）。");
}

// Said once per method with the distinct values, since the q chart then
// shows no line for it.
void warn_methods_without_q(const FactorInput& f, const gd::OptidiscResult& r, Context& ctx) {
  warn_candidates_without_q(f, r, ctx);
  const std::vector<size_t> empty = methods_without_q(r);
  if (empty.empty()) return;
  const std::string d = std::to_string(distinct_values(f.values));
  const auto [lo, hi] = std::minmax_element(r.interval_counts.begin(), r.interval_counts.end());
  const std::string asked = *lo == *hi ? std::to_string(*lo) : std::to_string(*lo) + "–" + std::to_string(*hi);
  const std::string n = std::to_string(f.values.size());
  for (const size_t m : empty) {
    const std::string method = gd::disc_method_name(r.methods[m]);
    ctx.warn("Factor '" + f.name + "': no " + method + " candidate gives a q: its " + d + " distinct values over " + n +
                 " rows leave fewer distinct breaks than the " + asked +
                 " intervals asked, or an interval of a single row; " + method + " is left out of its choice.",
             "因子" + quoted_zh(f.name) + "：" + method + " 的候选都没有给出 q：它在 " + n + " 行中只有 " + d +
                 " 个不同取值，得到的不同断点少于所要求的 " + asked + " 个区间，或有区间只含一行；其选择中不含 " +
                 method + "。");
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
  int64_t kept_strata = 0;  // strata of two rows or more
};

// The search covers the interval counts asked for: a best count at the top of
// them says only that q rose up to there, not where it stops rising.
void warn_top_of_range(const FactorInput& f, const gd::OptidiscResult& r, const Settings& settings, Context& ctx) {
  if (settings.interval_counts.size() < 2) return;
  const int32_t top = *std::max_element(settings.interval_counts.begin(), settings.interval_counts.end());
  if (r.intervals != top) return;
  const std::string n = std::to_string(top);
  ctx.warn("Factor '" + f.name + "': its chosen number of intervals, " + n +
               ", is the largest one searched; q may still rise with more intervals, so " + n +
               " may not be the optimum. Widen the range of interval counts to see.",
           "因子" + quoted_zh(f.name) + "：所选区间数 " + n + " 是搜索范围中最大的；区间更多时 q 可能仍会上升，因此 " + n +
               " 未必是最优值。可扩大区间数的搜索范围加以查看。");
}

// With L strata on n rows, q averages (L - 1) / (n - 1) over the orderings of
// the response, with no association at all; a category field of many levels
// reaches a large q by that alone.
void warn_chance_level(const std::string& name, const gd::Stratification& s, double q, Context& ctx) {
  if (std::isnan(q)) return;
  std::vector<int64_t> counts(static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0), 0);
  for (int32_t c : s.codes) {
    if (c >= 1 && c <= s.n_strata) ++counts[static_cast<size_t>(c) - 1];
  }
  int64_t L = 0, n = 0;
  for (int64_t c : counts) {
    if (c < 2) continue;
    ++L;
    n += c;
  }
  if (L < 2 || n < 3) return;
  const double chance = static_cast<double>(L - 1) / static_cast<double>(n - 1);
  if (chance < 0.05) return;
  const std::string Ls = std::to_string(L), ns = std::to_string(n), e = format_general(chance, 2),
                    qs = cmp::printed(q, cmp::kQPrinting);
  ctx.warn("Factor '" + name + "': its " + Ls + " categories on " + ns + " rows give q about " + e +
               " on average with no association at all ((L − 1)/(n − 1)); read its q of " + qs + " against that.",
           "因子" + quoted_zh(name) + "：其 " + Ls + " 个类别在 " + ns + " 行上即使完全没有关联，q 的平均值也约为 " + e +
               "（(L − 1)/(n − 1)）；应对照这一数值解读其 q = " + qs + "。");
}

// An interaction whose single-row cells were left out rests on fewer rows
// than its factors; the pair's warning gives both counts and the factors' q on
// the rows the interaction keeps, against which its type was decided.
void warn_shared_rows(const std::string& a, const std::string& b, const gd::SharedRows& rows, Context& ctx) {
  const std::string S = std::to_string(rows.cells), K = std::to_string(rows.kept), N = std::to_string(rows.rows);
  const std::string Ka = std::to_string(rows.kept_a), Kb = std::to_string(rows.kept_b);
  // As Table 2 prints them, trailing zeros kept: 0.310, not 0.31.
  const std::string q1 = cmp::printed(rows.q1, cmp::kQPrinting), q2 = cmp::printed(rows.q2, cmp::kQPrinting);
  ctx.warn("Factors '" + a + "' and '" + b + "': " + count_text(rows.cells, "cell", "cells") +
               " of their interaction " + (rows.cells == 1 ? "holds" : "hold") + " a single row and " +
               (rows.cells == 1 ? "is" : "are") + " left out of q12, which rests on " + K + " of " +
               N + " rows, while q('" + a + "') rests on " + Ka + " and q('" + b + "') on " + Kb +
               ". The interaction type compares q12 with the factors' q on the same " + K + " rows (" + q1 + " and " +
               q2 + ").",
           "因子" + quoted_zh(a) + "与" + quoted_zh(b) + "：其交互中有 " + S + " 个格只有一行，不参与 q12 的计算；q12 仅基于 " + N +
               " 行中的 " + K + " 行，而 q（" + quoted_zh(a) + "）基于 " + Ka + " 行，q（" + quoted_zh(b) + "）基于 " + Kb +
               " 行。交互类型把 q12 与两因子在同样这 " + K + " 行上的 q（" + q1 + " 与 " + q2 + "）相比较。");
}

// A pair whose single-row cells, left out, leave fewer than two cells has no
// q12: one stratum would give 0 by construction and a test of nothing. Its
// q12, test, type and the factors' q on its rows are NA, and the pairs so
// left are counted in one warning that names them. An overlay of one cell on
// all the factors' rows is their own single stratum, whose q is 0 as a
// factor's.
void settle_undefined_pairs(const std::vector<FactorInput>& factors, Output& out, Context& ctx) {
  std::vector<std::string> names;
  for (size_t p = 0; p < out.interaction.size() && p < out.interaction_rows.size(); ++p) {
    gd::SharedRows& rows = out.interaction_rows[p];
    if (!rows.differ() || cmp::q_defined(rows.strata, rows.kept)) continue;
    gd::InteractionQ& rec = out.interaction[p];
    rec.q12 = morvex_na_real();
    rec.p12 = morvex_na_real();
    rec.type = 5;
    rows.q1 = morvex_na_real();
    rows.q2 = morvex_na_real();
    names.push_back(factors[out.pairs[p].first].name + " \u2229 " + factors[out.pairs[p].second].name);
  }
  if (names.empty()) return;
  std::string list, list_zh;
  for (size_t k = 0; k < names.size(); ++k) {
    list += (k ? ", " : "") + names[k];
    list_zh += (k ? "、" : "") + names[k];
  }
  const std::string N = std::to_string(names.size()), P = std::to_string(out.interaction.size());
  ctx.warn("q(X1\u2229X2) cannot be computed for " + N + " of the " + P + " pairs (" + list +
               "): the cells of two rows or more in their overlay form fewer than two strata, since q leaves out "
               "cells of a single row. Their q(X1\u2229X2), its p and their interaction type are NA.",
           "有 " + N + " 对（共 " + P + " 对）因子无法计算 q(X1\u2229X2)（" + list_zh +
               "）：q 不计只有一行的格，其交互中两行及以上的格不足两个层。这些对的 q(X1\u2229X2)、其 p 值与交互类型均为 NA。");
}

SingletonCount singleton_count(const gd::Stratification& s) {
  std::vector<int32_t> counts(static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0), 0);
  SingletonCount out;
  for (int32_t c : s.codes) {
    if (c >= 1 && c <= s.n_strata) {
      ++counts[static_cast<size_t>(c) - 1];
      ++out.rows;
    }
  }
  for (int32_t c : counts) {
    out.strata += c == 1 ? 1 : 0;
    out.kept_strata += c >= 2 ? 1 : 0;
  }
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
              "因子" + quoted_zh(largest->name) + "有 " + strata + " 个类别：其风险探测器需要比较 " + pairs +
                  " 对分层，约需 " + need + " GB 内存，超出本机可用内存。请使用类别较少的因子。");
}

}  // namespace

std::vector<std::vector<int32_t>> candidates_without_q(const gd::OptidiscResult& r) {
  const size_t C = r.interval_counts.size();
  std::vector<std::vector<int32_t>> out(r.methods.size());
  for (size_t m = 0; m < r.methods.size(); ++m) {
    const auto failed = [&](const gd::CandidateFailure& x) { return C > 0 && x.candidate / C == m; };
    // A method with a failed candidate is said by its failures.
    if (std::any_of(r.failures.begin(), r.failures.end(), failed)) continue;
    for (size_t c = 0; c < C; ++c) {
      const size_t k = m * C + c;
      if (k >= r.q.size() || std::isnan(r.q[k])) out[m].push_back(r.interval_counts[c]);
    }
  }
  return out;
}

std::vector<size_t> methods_without_q(const gd::OptidiscResult& r) {
  const std::vector<std::vector<int32_t>> empty = candidates_without_q(r);
  std::vector<size_t> out;
  for (size_t m = 0; m < empty.size(); ++m) {
    if (!r.interval_counts.empty() && empty[m].size() == r.interval_counts.size()) out.push_back(m);
  }
  return out;
}

size_t distinct_values(std::span<const double> values) {
  std::vector<double> v = r::na_omit(values);
  std::sort(v.begin(), v.end());
  return static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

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
      throw_error(e.code(), "Factor '" + f.name + "': " + e.en(), "因子" + quoted_zh(f.name) + "：" + e.zh());
    }
    ++s;
    warn_failures(f, out.optidisc.back(), ctx);
    warn_methods_without_q(f, out.optidisc.back(), ctx);
    warn_top_of_range(f, out.optidisc.back(), settings, ctx);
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
    // Single-row strata left out may leave one stratum: its q would be 0 by
    // construction and its test of nothing, so it is NA, as a pair's is.
    if (const SingletonCount c = singleton_count(out.strata[i]);
        c.strata > 0 && c.kept_strata >= 1 && !cmp::q_defined(c.kept_strata, c.kept)) {
      out.factor[i] = {morvex_na_real(), morvex_na_real()};
      const std::string& name = factors[i].name;
      const std::string S = std::to_string(c.strata), K = std::to_string(c.kept);
      ctx.warn("Factor '" + name + "': once its " + S + " single-row strata are left out, its other " + K +
                   " rows form one stratum, so its q is not defined (NA).",
               "因子" + quoted_zh(name) + "：不计其 " + S + " 个只有一行的层后，其余 " + K + " 行只构成一个层，因此 q 无定义（NA）。");
      continue;
    }
    if (std::isnan(out.factor[i].q) && largest_stratum(out.strata[i]) == 1) {
      const std::string& name = factors[i].name;
      ctx.warn("Factor '" + name +
                   "': every category has only one row, so its q is not defined (NA). A field with a "
                   "different value in every row cannot divide the data into strata.",
               "因子" + quoted_zh(name) + "：每个类别都只有一行，因此 q 无定义（NA）。每行取值都不同的字段无法把数据分层。");
    } else if (const SingletonCount c = singleton_count(out.strata[i]); c.strata > 0 && !std::isnan(out.factor[i].q)) {
      // A q over a few rows reads like one over all of them unless the count is said.
      const std::string& name = factors[i].name;
      const std::string S = std::to_string(c.strata), K = std::to_string(c.kept), N = std::to_string(c.rows);
      const bool one = c.strata == 1;
      ctx.warn("Factor '" + name + "': " + S + " of its strata " + (one ? "holds" : "hold") + " a single row and " +
                   (one ? "is" : "are") + " left out of q, which rests on " + K + " of " + N + " rows.",
               "因子" + quoted_zh(name) + "：其中 " + S + " 个层只有一行，不参与 q 的计算；q 仅基于 " + N + " 行中的 " + K + " 行。");
    }
    if (!factors[i].continuous) warn_chance_level(factors[i].name, out.strata[i], out.factor[i].q, ctx);
  }

  if (m >= 2) {
    ctx.progress((static_cast<double>(s) + 1.0) / D, "Interaction and ecological detectors");
    for (uint64_t i = 0; i < m; ++i) {
      for (uint64_t j = i + 1; j < m; ++j) out.pairs.emplace_back(i, j);
    }
    const size_t P = out.pairs.size();
    out.interaction.assign(P, gd::InteractionQ{});
    out.interaction_rows.assign(P, gd::SharedRows{});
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
        out.interaction_rows[p] =
            gd::shared_rows(y, out.strata[i], out.strata[j], ab, out.interaction[p].q1, out.interaction[p].q2);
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
          const gd::FactorQ q12 = gd::q_statistic(y, ab.codes, ab.n_strata, &y_variance);
          rec.q12 = q12.q;
          rec.p12 = q12.p;
          gd::SharedRows& rows = out.interaction_rows[static_cast<size_t>(p)];
          rows = gd::shared_rows(y, out.strata[i], out.strata[j], ab, rec.q1, rec.q2);
          rec.type = gd::shared_interaction_type(rows, rec.q12);
          out.eco_gd[static_cast<size_t>(p)] = gd::ecological_gd(rec.q1, rec.q2, n);
        }
      });
    }
    settle_undefined_pairs(factors, out, ctx);
    for (size_t p = 0; p < P; ++p) {
      const gd::SharedRows& rows = out.interaction_rows[p];
      if (!rows.differ() || std::isnan(out.interaction[p].q12)) continue;
      warn_shared_rows(factors[out.pairs[p].first].name, factors[out.pairs[p].second].name, rows, ctx);
    }
  }
  return out;
}

}  // namespace morvex::opgd
