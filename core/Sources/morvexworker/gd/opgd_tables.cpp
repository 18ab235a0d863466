/*
 * Turns a finished run's Output into the tables and layer fields of a Result, and derives from the
 * same Output the figures and verdicts that say which factors and pairs stand out. The table
 * builders fill parallel column vectors row by row and then move them into named tables, so the
 * vectors of one table must grow in step. Output is only read; its arrays are matched by position,
 * some by factor, some by pair and some by place in the list of optimised factors. The pair tables
 * call the public pair functions further down, and the factor choice builds on the factor figures
 * and their printed order. Missing numbers are carried as NA.
 */
#include <algorithm>
#include <iterator>
#include <numeric>
#include "gd/opgd_tables.h"

#include <cmath>
#include <optional>
#include <utility>

#include "core/column.h"
#include "core/comparisons.h"
#include "core/inputs.h"
#include "core/result.h"
#include "gd/risk.h"
#include "stats/na.h"
#include "stats/rmath.h"

namespace morvex::gd {

// Codes above 4 give an empty string, not an error. Code 5 marks a pair without a type:
// add_pair_tables tests for it first and writes NA, so the empty string does not reach the table.
const char* interaction_type_name(uint8_t type) {
  switch (type) {
    case 0: return "Weaken, nonlinear";
    case 1: return "Weaken, uni-";
    case 2: return "Enhance, bi-";
    case 3: return "Independent";
    case 4: return "Enhance, nonlinear";
    default: return "";
  }
}

}  // namespace morvex::gd

namespace morvex::opgd {
namespace {

using Strings = std::vector<std::optional<std::string>>;

// The byte has three states: 255 is missing and becomes NA, 1 is yes, and whatever else is left
// reads as no.
std::optional<std::string> decision(uint8_t byte, const char* yes, const char* no) {
  if (byte == 255) return std::nullopt;
  return std::string(byte == 1 ? yes : no);
}

// Stratum numbers count from 1 while labels count from 0, so stratum 3 reads labels[2]. The test
// for values below 1 comes before the cast, since a negative number would turn into a huge index.
// A stratum without a label gives NA.
std::optional<std::string> label_of(const gd::Stratification& s, int32_t stratum) {
  if (stratum < 1 || static_cast<size_t>(stratum) > s.labels.size()) return std::nullopt;
  return s.labels[static_cast<size_t>(stratum - 1)];
}

// Lets callers read past the end of a shorter vector and get NA, so a row is still written when
// its value was not computed.
double na_or(const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : morvex_na_real(); }

// Fills three tables of different length from the same loop: one row per optimised factor in
// "best", one per method and interval count in "qsurface", and one per stratum in "intervals".
// Position k ties output.optimised, which holds an index into factors, to output.optidisc, so the
// two must stay aligned.
void add_optimised_tables(Result& result, const std::vector<FactorInput>& factors, const Output& output) {
  Strings best_var, best_method;
  std::vector<int32_t> best_n;
  std::vector<double> best_q;
  Strings surf_var, surf_method;
  std::vector<int32_t> surf_n;
  std::vector<double> surf_q;
  Strings itv_var, itv_label;
  std::vector<double> itv_lower, itv_upper;
  std::vector<int32_t> itv_n;
  for (size_t k = 0; k < output.optimised.size(); ++k) {
    const std::string& name = factors[output.optimised[k]].name;
    const gd::OptidiscResult& d = output.optidisc[k];
    best_var.emplace_back(name);
    best_method.emplace_back(gd::disc_method_name(d.method));
    best_n.push_back(d.intervals);
    // best is a position in the same flat q vector that the surface loop below walks, not a method
    // or an interval count.
    best_q.push_back(na_or(d.q, d.best));
    const size_t counts = d.interval_counts.size();
    for (size_t m = 0; m < d.methods.size(); ++m) {
      for (size_t c = 0; c < counts; ++c) {
        surf_var.emplace_back(name);
        surf_n.push_back(d.interval_counts[c]);
        surf_method.emplace_back(gd::disc_method_name(d.methods[m]));
        // The surface is stored method by method, with the interval count running fastest. With 4
        // interval counts, method 1 and count 2 sit at 1 * 4 + 2 = 6. Swapping the two loops'
        // roles in this index would pair q values with the wrong method.
        surf_q.push_back(na_or(d.q, m * counts + c));
      }
    }
    for (size_t j = 0; j < static_cast<size_t>(d.strata.n_strata); ++j) {
      itv_var.emplace_back(name);
      itv_label.push_back(j < d.strata.labels.size() ? std::optional<std::string>(d.strata.labels[j]) : std::nullopt);
      // Neighbouring strata share a break, so n strata need n + 1 of them: with 3 strata the
      // bounds come from breaks 0 to 3. A break that is not there becomes NA.
      itv_lower.push_back(na_or(d.breaks, j));
      itv_upper.push_back(na_or(d.breaks, j + 1));
      itv_n.push_back(j < d.interval_sizes.size() ? d.interval_sizes[j] : MORVEX_NA_INTEGER);
    }
  }
  {
    auto& t = result.add_table("best");
    t.columns.push_back(make_string_column("variable", std::move(best_var)));
    t.columns.push_back(make_string_column("method", std::move(best_method)));
    t.columns.push_back(make_integer_column("n_intervals", std::move(best_n)));
    t.columns.push_back(make_numeric_column("qv", std::move(best_q)));
  }
  {
    auto& t = result.add_table("qsurface");
    t.columns.push_back(make_string_column("variable", std::move(surf_var)));
    t.columns.push_back(make_integer_column("n_intervals", std::move(surf_n)));
    t.columns.push_back(make_string_column("method", std::move(surf_method)));
    t.columns.push_back(make_numeric_column("qv", std::move(surf_q)));
  }
  {
    auto& t = result.add_table("intervals");
    t.columns.push_back(make_string_column("variable", std::move(itv_var)));
    t.columns.push_back(make_string_column("interval", std::move(itv_label)));
    t.columns.push_back(make_numeric_column("lower", std::move(itv_lower)));
    t.columns.push_back(make_numeric_column("upper", std::move(itv_upper)));
    t.columns.push_back(make_integer_column("n", std::move(itv_n)));
  }
}

// The rows follow factors, not output.factor, so a factor without a result still gets its row,
// with NA in both number columns. The p written here is the detector's own; factor_p gives the one
// that allows for the classings tried.
void add_factor_table(Result& result, const std::vector<FactorInput>& factors, const Output& output) {
  Strings var;
  std::vector<double> q, p;
  for (size_t i = 0; i < factors.size(); ++i) {
    var.emplace_back(factors[i].name);
    q.push_back(i < output.factor.size() ? output.factor[i].q : morvex_na_real());
    p.push_back(i < output.factor.size() ? output.factor[i].p : morvex_na_real());
  }
  auto& t = result.add_table("factor");
  t.columns.push_back(make_string_column("variable", std::move(var)));
  t.columns.push_back(make_numeric_column("qv", std::move(q)));
  t.columns.push_back(make_numeric_column("sig", std::move(p)));
}

// Both tables have one row per entry of output.pairs, in that order. interaction, eco_gd and
// eco_gdverse are indexed by k without a check and must be at least as long as pairs;
// interaction_rows may be shorter, and its columns are then NA.
void add_pair_tables(Result& result, const std::vector<FactorInput>& factors, const Output& output) {
  Strings var1, var2, type, gd_eco, gdverse_eco;
  // The GD rule's ratio stands beside its verdict, so the ecological chart,
  // which shows it, can be read against the table.
  std::vector<double> gd_f;
  std::vector<double> q1, q2, q12, f, p, chance12, p12, q1_shared, q2_shared, gain12, gain_chance12, gain_p12;
  std::vector<int32_t> n12;
  for (size_t k = 0; k < output.pairs.size(); ++k) {
    chance12.push_back(pair_chance(output, k));
    const cmp::Figure gain = gain_figure(output, k);
    gain12.push_back(gain.value);
    gain_chance12.push_back(gain.chance);
    gain_p12.push_back(gain.p);
    const cmp::Figure figure = pair_figure(output, k);
    p12.push_back(figure.p);
    // pair_figure sets rows only when the pair has shared rows, so a negative count means none was
    // set and is written as integer NA rather than as a number.
    n12.push_back(figure.rows >= 0 ? static_cast<int32_t>(figure.rows) : MORVEX_NA_INTEGER);
    const bool shared = k < output.interaction_rows.size();
    q1_shared.push_back(shared ? output.interaction_rows[k].q1 : morvex_na_real());
    q2_shared.push_back(shared ? output.interaction_rows[k].q2 : morvex_na_real());
    const auto [i, j] = output.pairs[k];
    const gd::InteractionQ& iq = output.interaction[k];
    const gd::EcoTest& e = output.eco_gdverse[k];
    var1.emplace_back(factors[i].name);
    var2.emplace_back(factors[j].name);
    q1.push_back(iq.q1);
    q2.push_back(iq.q2);
    q12.push_back(iq.q12);
    // The text is not always the name of the type code: pair_type_text can replace it with
    // kAddsNothing, so the column and pair_stands_out read the same wording.
    type.push_back(iq.type == 5 ? std::nullopt : std::optional<std::string>(pair_type_text(output, k)));
    gd_f.push_back(gd::ecological_gd_ratio(iq.q1, iq.q2));
    gd_eco.push_back(decision(output.eco_gd[k], "Y", "N"));
    f.push_back(e.F);
    p.push_back(e.p);
    gdverse_eco.push_back(decision(e.significant, "Yes", "No"));
  }
  // The names are copied before the first table takes them, because moving var1 and var2 leaves
  // them unusable for the ecological table.
  Strings eco_var1 = var1, eco_var2 = var2;
  {
    auto& t = result.add_table("interaction");
    t.columns.push_back(make_string_column("var1", std::move(var1)));
    t.columns.push_back(make_string_column("var2", std::move(var2)));
    t.columns.push_back(make_numeric_column("qv1", std::move(q1)));
    t.columns.push_back(make_numeric_column("qv2", std::move(q2)));
    t.columns.push_back(make_numeric_column("qv12", std::move(q12)));
    t.columns.push_back(make_string_column("interaction", std::move(type)));
    // The q chance alone gives the pair's cells on its rows, beside the type
    // that q12 decides: a type reached within it is no finding.
    t.columns.push_back(make_numeric_column("chance12", std::move(chance12)));
    // q12's test on the pair's cells, the rows it and its type rest on, and
    // the factors' q on those rows, which the type compares it with.
    t.columns.push_back(make_numeric_column("p12", std::move(p12)));
    t.columns.push_back(make_integer_column("n12", std::move(n12)));
    t.columns.push_back(make_numeric_column("qv1_n12", std::move(q1_shared)));
    t.columns.push_back(make_numeric_column("qv2_n12", std::move(q2_shared)));
    // What the pair adds to its stronger factor, the q its extra cells add by
    // chance and the test of that gain: a real factor's pair with noise
    // passes q12's own test on the real factor's strength alone.
    t.columns.push_back(make_numeric_column("gain12", std::move(gain12)));
    t.columns.push_back(make_numeric_column("gain_chance12", std::move(gain_chance12)));
    t.columns.push_back(make_numeric_column("gain_p12", std::move(gain_p12)));
  }
  {
    auto& t = result.add_table("ecological");
    t.columns.push_back(make_string_column("var1", std::move(eco_var1)));
    t.columns.push_back(make_string_column("var2", std::move(eco_var2)));
    t.columns.push_back(make_numeric_column("gd_F", std::move(gd_f)));
    t.columns.push_back(make_string_column("gd_eco", std::move(gd_eco)));
    t.columns.push_back(make_numeric_column("gdverse_F", std::move(f)));
    t.columns.push_back(make_numeric_column("gdverse_p", std::move(p)));
    t.columns.push_back(make_string_column("gdverse_eco", std::move(gdverse_eco)));
  }
}

// strata, stratum_stats and risk are all indexed by factor position without a check, so they must
// cover the whole of factors. "riskmean" gets a row per stratum, "risk" a row per tested pair of
// strata.
void add_risk_tables(Result& result, const std::vector<FactorInput>& factors, const Output& output) {
  Strings mean_var, mean_itv;
  std::vector<double> mean, sd, se, lower, upper;
  std::vector<int32_t> rows;
  Strings risk_var, itv1, itv2, verdict;
  std::vector<double> t, df, p;
  for (size_t d = 0; d < factors.size(); ++d) {
    const std::string& name = factors[d].name;
    const gd::Stratification& s = output.strata[d];
    const std::vector<StratumStat>& stats = output.stratum_stats[d];
    for (size_t j = 0; j < stats.size(); ++j) {
      const StratumStat& st = stats[j];
      const double n = static_cast<double>(st.n);
      // The standard error of the stratum mean; with the t quantile on n - 1 degrees of freedom it
      // gives a 95% interval. For n = 4, sd = 2 and mean = 10, e is 1 and q about 3.182, so the
      // bounds are about 6.82 and 13.18. Below two rows there are no degrees of freedom left, and
      // the bounds are set to NA instead of using q.
      const double e = st.sd / std::sqrt(n);
      const double q = r::qt(0.975, n - 1.0, true, false);
      mean_var.emplace_back(name);
      // stats counts from 0 and label_of expects the stratum number, hence j + 1.
      mean_itv.push_back(label_of(s, static_cast<int32_t>(j + 1)));
      mean.push_back(st.mean);
      rows.push_back(st.n);
      sd.push_back(st.sd);
      se.push_back(r::exact_na(e));  // sd NA for fewer than two rows
      lower.push_back(st.n >= 2 ? st.mean - e * q : morvex_na_real());
      upper.push_back(st.n >= 2 ? st.mean + e * q : morvex_na_real());
    }
    for (const gd::RiskPair& tested : output.risk[d]) {
      // The row is built wholly from the reported form, so the strata, t, df, p and verdict agree
      // with one another; mixing in fields of the tested pair could break that.
      const gd::RiskPair r = gd::as_reported(tested);
      risk_var.emplace_back(name);
      itv1.push_back(label_of(s, r.first));
      itv2.push_back(label_of(s, r.second));
      t.push_back(r.t);
      df.push_back(r.df);
      p.push_back(r.p);
      verdict.push_back(decision(r.significant, "Y", "N"));
    }
  }
  {
    auto& o = result.add_table("riskmean");
    o.columns.push_back(make_string_column("variable", std::move(mean_var)));
    o.columns.push_back(make_string_column("itv", std::move(mean_itv)));
    o.columns.push_back(make_numeric_column("meanrisk", std::move(mean)));
    o.columns.push_back(make_integer_column("n", std::move(rows)));
    o.columns.push_back(make_numeric_column("sd", std::move(sd)));
    o.columns.push_back(make_numeric_column("se", std::move(se)));
    o.columns.push_back(make_numeric_column("ci_lower", std::move(lower)));
    o.columns.push_back(make_numeric_column("ci_upper", std::move(upper)));
  }
  {
    auto& o = result.add_table("risk");
    o.columns.push_back(make_string_column("variable", std::move(risk_var)));
    o.columns.push_back(make_string_column("itv1", std::move(itv1)));
    o.columns.push_back(make_string_column("itv2", std::move(itv2)));
    o.columns.push_back(make_numeric_column("t", std::move(t)));
    o.columns.push_back(make_numeric_column("df", std::move(df)));
    o.columns.push_back(make_numeric_column("sig", std::move(p)));
    o.columns.push_back(make_string_column("risk", std::move(verdict)));
  }
}

// Writes the strata back to the layer as one categorical column per optimised factor. Nothing is
// added, not even an empty field set, when no factor was optimised.
void add_strata_fields(Result& result, const std::vector<FactorInput>& factors, const Output& output,
                       const std::vector<int64_t>& used_rows, const morvex_table& layer) {
  if (output.optimised.empty()) return;
  auto& fields = result.add_fields("strata", std::string(name_of(layer.name)));
  const size_t rows = layer.nrow > 0 ? static_cast<size_t>(layer.nrow) : 0;
  for (size_t k = 0; k < output.optimised.size(); ++k) {
    const gd::Stratification& s = output.optidisc[k].strata;
    // Starting from NA leaves the layer rows that the run did not use without a stratum. With
    // used_rows {0, 2, 5} and codes {1, 2, 1} on a layer of 6 rows, the column reads 1, NA, 2, NA,
    // NA, 1.
    std::vector<int32_t> codes(rows, MORVEX_NA_INTEGER);
    for (size_t r = 0; r < used_rows.size() && r < s.codes.size(); ++r) {
      // used_rows maps a row of the analysis to its row in the layer. Its entries must lie between
      // 0 and rows - 1, as the write is not checked.
      codes[static_cast<size_t>(used_rows[r])] = s.codes[r];
    }
    fields.columns.push_back(
        make_categorical_column(factors[output.optimised[k]].name + "_strata", std::move(codes), s.labels));
  }
}

}  // namespace

// The order of the calls fixes the order in which the tables are added to the result. used_rows
// and layer serve only the last step, since the tables themselves do not refer to layer rows.
void add_result_tables(Result& result, const std::vector<FactorInput>& factors, const Output& output,
                       const std::vector<int64_t>& used_rows, const morvex_table& layer) {
  add_optimised_tables(result, factors, output);
  add_factor_table(result, factors, output);
  add_pair_tables(result, factors, output);
  add_risk_tables(result, factors, output);
  add_strata_fields(result, factors, output, used_rows, layer);
}

// Gives NA both for a pair without shared rows and for one whose q12 is undefined; pair_figure
// relies on that to tell that there is no chance level.
double pair_chance(const Output& output, size_t pair) {
  if (pair >= output.interaction_rows.size()) return morvex_na_real();
  const gd::SharedRows& rows = output.interaction_rows[pair];
  // Where q12 is undefined, so is the level chance gives it.
  if (pair < output.interaction.size() && std::isnan(output.interaction[pair].q12)) return morvex_na_real();
  return cmp::chance_q(rows.strata, rows.kept);
}

// Bundles q12 with its p, row count and chance level. Parts that Output does not hold are NA,
// except rows, which keeps its default, and chance.
cmp::Figure pair_figure(const Output& output, size_t pair) {
  cmp::Figure f;
  f.value = pair < output.interaction.size() ? output.interaction[pair].q12 : morvex_na_real();
  f.p = pair < output.interaction.size() ? output.interaction[pair].p12 : morvex_na_real();
  if (pair < output.interaction_rows.size()) f.rows = output.interaction_rows[pair].kept;
  const double chance = pair_chance(output, pair);
  // In a Figure, -1 stands for no chance level, so NaN is translated here; the table column takes
  // pair_chance directly and shows NA instead.
  f.chance = std::isnan(chance) ? -1 : chance;
  return f;
}

// Falls back in steps: an unknown pair gives an NA value, a pair without shared rows gives the
// bare gain with no test, and otherwise value, p, chance and rows are all filled.
cmp::Figure gain_figure(const Output& output, size_t pair) {
  cmp::Figure f;
  if (pair >= output.interaction.size()) {
    f.value = morvex_na_real();
    return f;
  }
  const gd::InteractionQ& iq = output.interaction[pair];
  // Without the shared rows there is neither a test of the gain nor its
  // chance level: the gain alone, as the chart draws it.
  // A gain within rounding of zero (a factor beside its relabelling) is
  // zero, not the last bits of two equal q.
  if (pair >= output.interaction_rows.size()) {
    // The gain is measured against the larger of the two factors' q: q1 = 0.3, q2 = 0.5 and q12 =
    // 0.62 give 0.12.
    f.value = cmp::zero_within_rounding(iq.q12 - (iq.q1 < iq.q2 ? iq.q2 : iq.q1), cmp::kRatioScale);
    return f;
  }
  const gd::SharedRows& rows = output.interaction_rows[pair];
  // The gain is worked out from the shared rows and q12; the pair's q1 and q2 are not passed on,
  // unlike in the branch above.
  const gd::PairGain g = gd::pair_gain(rows, iq.q12);
  // A gain or test that could not be computed is NA, as every other figure
  // of the run's tables, not a bare NaN.
  const auto na = [](double v) { return std::isnan(v) ? morvex_na_real() : v; };
  f.value = na(cmp::zero_within_rounding(g.gain, cmp::kRatioScale));
  f.p = na(g.p);
  // A missing chance stays NA here, not -1 as in pair_figure, because the gain_chance12 column
  // takes this field as it stands and would show -1 as a number.
  f.chance = na(g.chance);
  f.rows = rows.kept;
  return f;
}

// The pair must exist in output.interaction, as the index is not checked. Type 5 skips the
// comparison and yields the empty name.
std::string pair_type_text(const Output& output, size_t pair) {
  const uint8_t type = output.interaction[pair].type;
  // Two factors whose overlay is their stronger one's strata (a factor beside
  // itself) add nothing to it: equality is type 1's edge, no weakening. A
  // q12 that prints as its stronger factor's q where the report prints both
  // is no enhancement either, whatever side of it its last digits fall on;
  // one that prints apart from it is not "nothing", whatever its gain's own
  // digits.
  if (type != 5 && cmp::adds_nothing_as_printed(output.interaction[pair].q12, gain_figure(output, pair).value,
                                                cmp::kQPrinting, cmp::kRatioScale))
    return kAddsNothing;
  return gd::interaction_type_name(type);
}

// Counts the discretisations of this factor that gave a q, which is how many candidates its best
// one was picked from. A surface of 5 methods by 6 interval counts with 2 undefined entries gives
// 28. A factor that was not optimised gives 0.
size_t classings_tried(const Output& output, size_t factor) {
  for (size_t k = 0; k < output.optimised.size() && k < output.optidisc.size(); ++k)
    if (output.optimised[k] == factor)
      return static_cast<size_t>(std::count_if(output.optidisc[k].q.begin(), output.optidisc[k].q.end(),
                                               [](double q) { return !std::isnan(q); }));
  return 0;
}

// Passes the factor's p through chosen_among together with the number of classings tried, so that
// picking the best of many is taken into account. factor_figure builds on this value.
double factor_p(const Output& output, size_t factor) {
  if (factor >= output.factor.size()) return morvex_na_real();
  cmp::Figure f;
  f.value = output.factor[factor].q;
  f.p = output.factor[factor].p;
  return cmp::chosen_among(f, classings_tried(output, factor)).p;
}

// Two selections are accounted for in turn: factor_p handles the choice among classings, and the
// last line the choice among all the factors. Using the raw p in place of factor_p would drop the
// first.
cmp::Figure factor_figure(const Output& output, size_t factor) {
  cmp::Figure f;
  if (factor >= output.factor.size()) {
    f.value = morvex_na_real();
    return f;
  }
  f.value = output.factor[factor].q;
  f.p = factor_p(output, factor);
  if (factor < output.strata.size()) {
    const gd::Stratification& s = output.strata[factor];
    // A negative n_strata is raised to 0 before the cast, which would otherwise ask for an
    // enormous vector. Codes outside 1 to n_strata are then left out of the count.
    std::vector<int64_t> counts(static_cast<size_t>(std::max(s.n_strata, 0)), 0);
    for (const int32_t c : s.codes)
      if (c >= 1 && c <= s.n_strata) ++counts[static_cast<size_t>(c) - 1];
    int64_t rows = 0, strata = 0;
    // Strata with a single row count neither as rows nor as strata. Sizes 5, 1 and 4 give 9 rows
    // in 2 strata, and the chance level is taken from those two numbers.
    for (const int64_t n : counts)
      if (n >= 2) {
        rows += n;
        ++strata;
      }
    // When no stratum has two rows, rows and chance keep their defaults, and chance_q is not asked
    // about zero rows.
    if (rows > 0) {
      f.rows = rows;
      const double chance = cmp::chance_q(strata, rows);
      f.chance = std::isnan(chance) ? -1 : chance;
    }
  }
  return cmp::chosen_among(f, output.factor.size());
}

// Picks one leading factor and collects those a reader cannot tell from it. The result stays empty
// when the support is kOtherRows or when no factor is beyond chance; otherwise alike starts with
// the chosen factor itself.
SingledOut singled_out_factor(const Output& output) {
  std::vector<cmp::Figure> figures;
  for (size_t i = 0; i < output.factor.size(); ++i) figures.push_back(factor_figure(output, i));
  const cmp::Superlative s = cmp::superlative_as_printed(figures, cmp::kQPrinting, cmp::kRatioScale);
  if (s.support == cmp::Support::kOtherRows) return {};
  // Named in the factor detector's order, the first that stands out first,
  // as Table 1 lists them.
  const FactorOrder listed = factor_order(output);
  SingledOut out;
  if (s.stands_out() && s.index) {
    out.factor = s.index;
  } else {
    // Without a clear largest, the first factor in listed order that is beyond chance takes its
    // place, even if factors listed before it are not.
    for (const size_t i : listed.order)
      if (cmp::beyond_chance(figures[i], cmp::kRatioScale)) {
        out.factor = i;
        break;
      }
    if (!out.factor) return out;
  }
  // Those alike to it are the ones Table 1 lists next that a reader cannot
  // tell from it, up to the first one it can: the leading run the report's
  // sentences name, never one listed past a factor that leads no more.
  const double q = figures[*out.factor].value;
  out.alike.push_back(*out.factor);
  const auto from = std::find(listed.order.begin(), listed.order.end(), *out.factor);
  // std::next must not be applied to the end iterator, so a factor that is not in the listed order
  // gives an empty run.
  for (auto it = from == listed.order.end() ? from : std::next(from); it != listed.order.end(); ++it) {
    // An undefined q is passed over without ending the run; only a q that can be told apart from
    // the leader's ends it. If B ties with the leader A but is within chance, C ties and is beyond
    // it, and D differs, alike is A and C.
    if (std::isnan(figures[*it].value)) continue;
    if (!cmp::indistinct_as_printed(figures[*it].value, q, cmp::kQPrinting, cmp::kRatioScale)) break;
    if (cmp::beyond_chance(figures[*it], cmp::kRatioScale)) out.alike.push_back(*it);
  }
  // The largest stands out alone only where no other that stands out leads
  // with it: the one tie rule the report and Table 1 read.
  out.largest = s.stands_out() && out.alike.size() == 1;
  return out;
}

// Holds indices into output.factor. When the figures' support is kOtherRows, ranked is false and
// the factors keep their input order 0, 1, 2 and so on, so callers can walk order in either case.
FactorOrder factor_order(const Output& output) {
  std::vector<cmp::Figure> figures;
  std::vector<double> q;
  for (size_t i = 0; i < output.factor.size(); ++i) {
    figures.push_back(factor_figure(output, i));
    q.push_back(output.factor[i].q);
  }
  FactorOrder out;
  out.ranked = cmp::superlative(figures, cmp::kRatioScale).support != cmp::Support::kOtherRows;
  if (out.ranked) {
    out.order = cmp::order_as_printed(q, cmp::kQPrinting, cmp::kRatioScale);
  } else {
    out.order.resize(q.size());
    std::iota(out.order.begin(), out.order.end(), size_t{0});
  }
  return out;
}

// Pairs with an undefined q12 were not tested and do not count: 4 factors form 6 pairs, and with
// one undefined the result is 5. pair_stands_out uses this as the number of tests its pair is
// judged among.
size_t pairs_tested(const Output& output) {
  return static_cast<size_t>(std::count_if(output.interaction.begin(), output.interaction.end(),
                                           [](const gd::InteractionQ& iq) { return !std::isnan(iq.q12); }));
}

// Undefined pairs are kept in the list, so a position in figures is also the position in
// output.interaction.
cmp::Superlative pairs_compared(const Output& output) {
  std::vector<cmp::Figure> figures;
  for (size_t k = 0; k < output.interaction.size(); ++k) figures.push_back(pair_figure(output, k));
  return cmp::superlative(figures, cmp::kRatioScale);
}

// The range check has to come first, because pair_type_text indexes output.interaction unchecked.
// Pairs without a type or worded as adding nothing are turned down before any test; the rest are
// judged on q12 and on the gain over the stronger factor together.
bool pair_stands_out(const Output& output, size_t pair) {
  if (pair >= output.interaction.size() || output.interaction[pair].type == 5) return false;
  if (pair_type_text(output, pair) == kAddsNothing) return false;
  return cmp::interaction_beyond_chance_among(pair_figure(output, pair), gain_figure(output, pair),
                                              pairs_tested(output), cmp::kRatioScale);
}

}  // namespace morvex::opgd
