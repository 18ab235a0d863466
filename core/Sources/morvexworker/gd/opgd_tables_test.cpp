// The result tables of a hand-made core output: missing cells, decision words,
// confidence limits and the stratum fields on the layer's full rows.
#include <algorithm>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/morvex.h"
#include "core/result.h"
#include "gd/opgd_tables.h"
#include "gd/opgd_test_fixture.h"

namespace morvex::opgd {
namespace {

using Strings = std::vector<std::optional<std::string>>;

// Looks up the output by id, then the column by name, and returns a reference into r, so r must
// outlive its use. A miss is recorded as a non-fatal failure and yields a shared empty column: the
// test runs on, and indexing that column's values would be out of range.
const Column& column(const Result& r, const std::string& id, const std::string& name) {
  for (const morvex::Output& o : r.outputs) {
    if (o.id != id) continue;
    for (const Column& c : o.columns) {
      if (c.name == name) return c;
    }
  }
  ADD_FAILURE() << id << "." << name << " missing";
  static const Column none;
  return none;
}

// Edits to f have to come before build(), which reads it to fill result. The layer has seven rows,
// one more than used_rows, so the stratum fields have a row to leave missing.
struct Tables {
  testing::ReportFixture f;
  morvex_table layer{"pts", nullptr, 0, 7};
  Result result;
  void build() { add_result_tables(result, f.factors, f.output, f.used_rows, layer); }
};

TEST(OpgdTables, InteractionTypeNames) {
  const char* names[] = {"Weaken, nonlinear", "Weaken, uni-", "Enhance, bi-", "Independent", "Enhance, nonlinear"};
  // Type codes count from 0, so 2 is "Enhance, bi-". 5 is the first value past the names and must
  // give an empty text, since a null pointer would not compare equal to "".
  for (uint8_t t = 0; t < 5; ++t) EXPECT_STREQ(gd::interaction_type_name(t), names[t]);
  EXPECT_STREQ(gd::interaction_type_name(5), "");
  EXPECT_STREQ(gd::interaction_type_name(200), "");
}

TEST(OpgdTables, OptimisedFactorTables) {
  Tables t;
  t.build();
  const Result& r = t.result;
  std::vector<std::string> ids;
  for (const morvex::Output& o : r.outputs) ids.push_back(o.id);
  // The order is checked as well as the ids, because the strata check below takes the last output
  // by position.
  EXPECT_EQ(ids, (std::vector<std::string>{"best", "qsurface", "intervals", "factor", "interaction", "ecological",
                                           "riskmean", "risk", "strata"}));
  EXPECT_EQ(column(r, "best", "variable").strings, (Strings{"dist", "elev"}));
  EXPECT_EQ(column(r, "best", "method").strings, (Strings{"equal", "equal"}));
  EXPECT_EQ(column(r, "best", "n_intervals").codes, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(column(r, "best", "qv").values, (std::vector<double>{0.75, 0.5}));
  // Methods outermost, counts innermost; the failed candidate is missing.
  EXPECT_EQ(column(r, "qsurface", "n_intervals").codes, (std::vector<int32_t>{2, 3, 2, 3, 2, 3, 2, 3}));
  EXPECT_EQ(column(r, "qsurface", "method").strings,
            (Strings{"equal", "equal", "quantile", "quantile", "equal", "equal", "quantile", "quantile"}));
  // Two factors by two methods by two counts give eight rows. Row 2 is dist with quantile and 2
  // intervals, whose q the fixture sets to NA.
  EXPECT_EQ(morvex_is_na(column(r, "qsurface", "qv").values[2]), 1);
  EXPECT_EQ(column(r, "intervals", "interval").strings,
            (Strings{"[0.1,0.3]", "(0.3,0.9]", "[5,6]", "(6,8]", "(8,10]"}));
  // An inner break is the upper limit of one row and the lower limit of the next: breaks 5, 6, 8,
  // 10 give lowers 5, 6, 8 and uppers 6, 8, 10.
  EXPECT_EQ(column(r, "intervals", "lower").values, (std::vector<double>{0.1, 0.3, 5, 6, 8}));
  EXPECT_EQ(column(r, "intervals", "upper").values, (std::vector<double>{0.3, 0.9, 6, 8, 10}));
  // The elev counts match the fixture's interval_sizes 2, 2, 2. Counting its stratum codes would
  // give 1, 2, 3, so the two sources can be told apart here.
  EXPECT_EQ(column(r, "intervals", "n").codes, (std::vector<int32_t>{3, 3, 2, 2, 2}));
  EXPECT_EQ(column(r, "factor", "variable").strings, (Strings{"dist", "elev", "soil"}));
  EXPECT_EQ(column(r, "factor", "sig").values, (std::vector<double>{0.01, 0.03, 0.5}));

  // Row 5 of the layer was not used: its codes are missing.
  const morvex::Output& strata = r.outputs.back();
  EXPECT_EQ(strata.kind, 1);
  EXPECT_EQ(strata.target, "pts");
  // Only dist and elev were discretised; soil came as categories and adds no field. A wrong count
  // ends the test before columns[1] is indexed.
  ASSERT_EQ(strata.columns.size(), 2u);
  EXPECT_EQ(strata.columns[1].name, "elev_strata");
  EXPECT_EQ(strata.columns[1].type, 3);
  // The six codes go to the layer rows listed in used_rows, 0 to 4 and then 6, so the sixth code
  // lands at index 6 and index 5 stays NA.
  EXPECT_EQ(strata.columns[1].codes, (std::vector<int32_t>{1, 2, 2, 3, 3, MORVEX_NA_INTEGER, 3}));
  EXPECT_EQ(strata.columns[1].labels, (std::vector<std::string>{"[5,6]", "(6,8]", "(8,10]"}));
}

TEST(OpgdTables, PairTablesKeepUndecidedCellsMissing) {
  Tables t;
  t.build();
  const Result& r = t.result;
  EXPECT_EQ(column(r, "interaction", "var1").strings, (Strings{"dist", "dist", "elev"}));
  EXPECT_EQ(column(r, "interaction", "var2").strings, (Strings{"elev", "soil", "soil"}));
  EXPECT_EQ(column(r, "interaction", "qv12").values, (std::vector<double>{0.875, 0.9, 0.9}));
  // The third pair carries type code 5, which has no name; the cell must be missing rather than an
  // empty text.
  EXPECT_EQ(column(r, "interaction", "interaction").strings, (Strings{"Enhance, bi-", "Enhance, nonlinear", std::nullopt}));
  EXPECT_EQ(column(r, "ecological", "gd_eco").strings, (Strings{"N", "Y", std::nullopt}));
  // The ratio the ecological chart shows, from the interaction table's own q values.
  const std::vector<double>& qv1 = column(r, "interaction", "qv1").values;
  const std::vector<double>& qv2 = column(r, "interaction", "qv2").values;
  const std::vector<double>& ratio = column(r, "ecological", "gd_F").values;
  ASSERT_EQ(ratio.size(), qv1.size());
  // The larger q is divided by the smaller whichever factor comes first, giving 1.5, 6 and 4 for
  // the three pairs.
  for (std::size_t k = 0; k < ratio.size(); ++k) EXPECT_EQ(ratio[k], std::max(qv2[k] / qv1[k], qv1[k] / qv2[k])) << k;
  EXPECT_EQ(column(r, "ecological", "gdverse_F").values.size(), 3u);
  EXPECT_EQ(column(r, "ecological", "gdverse_p").values, (std::vector<double>{0.2, 0.04, 0.3}));
  EXPECT_EQ(column(r, "ecological", "gdverse_eco").strings, (Strings{"No", "Yes", std::nullopt}));
}

TEST(OpgdTables, RiskMeansAndTests) {
  Tables t;
  // Replaces soil's second stratum with 4 rows, mean 7 and sd 0, to reach the case of an interval
  // without width.
  t.f.output.stratum_stats[2][1] = {4, 7.0, 0.0};
  t.build();
  const Result& r = t.result;
  EXPECT_EQ(column(r, "riskmean", "itv").strings,
            (Strings{"[0.1,0.3]", "(0.3,0.9]", "[5,6]", "(6,8]", "(8,10]", "1", "2"}));
  EXPECT_EQ(column(r, "riskmean", "n").codes, (std::vector<int32_t>{3, 3, 1, 2, 3, 3, 4}));
  const Column& se = column(r, "riskmean", "se");
  const Column& lo = column(r, "riskmean", "ci_lower");
  const Column& hi = column(r, "riskmean", "ci_upper");
  // One row: sd, se and both limits missing, the limits as R's NA.
  EXPECT_TRUE(std::isnan(column(r, "riskmean", "sd").values[2]));
  // isnan would accept any NaN, so the bits are compared. The low word 0x7A2 is 1954, the mark of
  // R's NA, and the quiet bit is clear, which arithmetic on the value would normally set.
  EXPECT_EQ(std::bit_cast<uint64_t>(se.values[2]), UINT64_C(0x7FF00000000007A2));
  EXPECT_EQ(morvex_is_na(lo.values[2]), 1);
  EXPECT_EQ(morvex_is_na(hi.values[2]), 1);
  // Two rows: mean -+ qt(0.975, 1) sd / sqrt(2); qt(0.975, 1) = 12.7062047361746941 (R).
  EXPECT_DOUBLE_EQ(se.values[3], 0.5);
  // The half width is about 6.353, so the limits are near -3.853 and 8.853.
  EXPECT_NEAR(lo.values[3], 2.5 - 0.5 * 12.7062047361746941, 1e-13);
  EXPECT_NEAR(hi.values[3], 2.5 + 0.5 * 12.7062047361746941, 1e-13);
  // sd 0: both limits equal the mean.
  EXPECT_EQ(lo.values[6], 7.0);
  EXPECT_EQ(hi.values[6], 7.0);

  // A factor with k strata has k(k - 1) / 2 pairs: 1 for dist, 3 for elev and 1 for soil.
  EXPECT_EQ(column(r, "risk", "variable").strings, (Strings{"dist", "elev", "elev", "elev", "soil"}));
  EXPECT_EQ(column(r, "risk", "itv1").strings, (Strings{"[0.1,0.3]", "[5,6]", "[5,6]", "(6,8]", "1"}));
  EXPECT_EQ(column(r, "risk", "itv2").strings, (Strings{"(0.3,0.9]", "(6,8]", "(8,10]", "(8,10]", "2"}));
  EXPECT_EQ(column(r, "risk", "risk").strings, (Strings{"Y", std::nullopt, "N", "N", "N"}));
  EXPECT_TRUE(std::isnan(column(r, "risk", "t").values[1]));
}

// A pair no test could be made for leaves the detector as t 0, p 1, not
// significant (a stratum of one row, constant strata); the table shows it as
// NA in every number and in its verdict, never as "no difference". Tested
// pairs keep their numbers, NaN ones included.
TEST(OpgdTables, PairsThatCouldNotBeTestedAreNA) {
  Tables t;
  // The last member marks a pair that could not be tested. It is what separates the first entry
  // from a real result of t 0 and p 1.
  t.f.output.risk[0] = {{1, 2, 0.0, 2.0, 1.0, 0, true}, {1, 2, -3.0, 3.5, 0.04, 1, false}};
  // This pair counts as tested although its numbers are NaN: they stay plain NaN, while decision
  // code 255 still leaves the verdict missing.
  t.f.output.risk[1] = {{1, 2, NAN, NAN, NAN, 255, false}};
  t.f.output.risk[2] = {{1, 2, 0.0, 5.0, 1.0, 0, true}};
  t.build();
  const Column& p = column(t.result, "risk", "sig");
  ASSERT_EQ(p.values.size(), 4u);
  // Rows follow the factors in order, so 0 is the first dist pair and 3 the soil pair. Their df of
  // 2 and 5 must not show through.
  for (const std::size_t untested : {0u, 3u}) {
    EXPECT_TRUE(morvex_is_na(p.values[untested])) << untested;
    EXPECT_TRUE(morvex_is_na(column(t.result, "risk", "t").values[untested])) << untested;
    EXPECT_TRUE(morvex_is_na(column(t.result, "risk", "df").values[untested])) << untested;
  }
  EXPECT_EQ(column(t.result, "risk", "risk").strings, (Strings{std::nullopt, "Y", std::nullopt, std::nullopt}));
  EXPECT_EQ(p.values[1], 0.04);
  EXPECT_EQ(column(t.result, "risk", "df").values[1], 3.5);
  // NA is itself a NaN, so both checks are needed to tell an undefined number from a missing one.
  EXPECT_TRUE(std::isnan(p.values[2]) && !morvex_is_na(p.values[2]));
}

// A factor beside its relabelling: q12 is q1 but for its last bit, and the
// gain printed -1.11e-16. A gain within rounding of zero is zero, on the
// pair's shared rows and without them.
TEST(OpgdTables, AGainWithinRoundingOfZeroIsZero) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    // Built anew in each pass, so the run without shared rows starts with the fixture's own
    // interaction_rows.
    Tables t;
    // q12 is the next double below 0.3, about 5.6e-17 less. The stored type is 1, "Weaken, uni-",
    // which the table must replace with "Adds nothing".
    t.f.output.interaction[0] = {0.3, 0.1, std::nextafter(0.3, 0.0), 1, 0.01};
    if (shared) {
      gd::SharedRows rows;
      rows.rows = rows.kept = rows.kept_a = rows.kept_b = 100;
      rows.strata = rows.strata_a = 5;
      rows.strata_b = 3;
      rows.q1 = 0.3;
      rows.q2 = 0.1;
      // One entry per pair, in step with interaction; the checks read only the first.
      t.f.output.interaction_rows.assign(t.f.output.interaction.size(), rows);
    }
    t.build();
    const Column& gain = column(t.result, "interaction", "gain12");
    ASSERT_FALSE(gain.values.empty());
    EXPECT_EQ(gain.values[0], 0.0);
    // -0.0 equals 0.0, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(gain.values[0]));
    EXPECT_EQ(column(t.result, "interaction", "interaction").strings[0], std::optional<std::string>("Adds nothing"));
  }
}

TEST(OpgdTables, SingleCategoricalFactor) {
  Tables t;
  // The braces copy the element before the vector is overwritten. The per-factor vectors below are
  // cut to the same factor so that their indexes still agree.
  t.f.factors = {t.f.factors[2]};
  Output& o = t.f.output;
  o.optimised.clear();
  o.optidisc.clear();
  o.strata = {o.strata[2]};
  o.factor = {o.factor[2]};
  o.stratum_stats = {o.stratum_stats[2]};
  o.risk = {o.risk[2]};
  o.pairs.clear();
  o.interaction.clear();
  o.eco_gd.clear();
  o.eco_gdverse.clear();
  t.build();
  // Eight rather than nine: with no discretised factor there is no "strata" output.
  ASSERT_EQ(t.result.outputs.size(), 8u);
  for (const morvex::Output& out : t.result.outputs) {
    const bool empty = out.id == "best" || out.id == "qsurface" || out.id == "intervals" ||
                       out.id == "interaction" || out.id == "ecological";
    EXPECT_FALSE(out.columns.empty()) << out.id;
    // Tables with nothing to report keep their columns and have zero rows, so a reader still finds
    // the column names.
    for (const Column& c : out.columns) EXPECT_EQ(c.size() == 0, empty) << out.id;
  }
}

}  // namespace
}  // namespace morvex::opgd
