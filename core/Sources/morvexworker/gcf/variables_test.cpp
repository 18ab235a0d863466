/*
 * Pins down the variable names, catalogue texts and recipes that build_variables produces, the
 * column order of sweep_variable_names, and the label and quantile helpers under them. Most tests
 * start from elev_params, change a band, a variogram setting or the levels, and look at what
 * moves. The column numbers expected in recipes and the positions expected in the sweep describe
 * the same layout, so a change to one side alone shows up here. No field values are computed.
 */
#include "gcf/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gcf/field_params.h"

namespace morvex::gcf {
namespace {

// The worked example: buffers 250, 500, 1000; fine band 250; broad band 500 and
// 1000; the variogram on every buffer; 23 geocomplexity neighbours.
FieldParams elev_params() {
  // The variogram settings and the neighbour count are left at the defaults of FieldParams; the
  // expected columns and texts below depend on them.
  FieldParams p;
  p.buffers = {250, 500, 1000};
  // Three levels for five quantile targets, so that targets have to share a position and ties
  // occur.
  p.probs = {0, 0.5, 1};
  p.d_norm = 1000;
  p.fine_band = {250};
  p.broad_band = {500, 1000};
  return p;
}

// The three parallel lists of one build_variables call; the same index in each refers to the same
// variable.
struct Built {
  std::vector<std::string> variables;
  std::vector<VariableEntry> catalog;
  std::vector<VariableRecipe> recipes;
};

// Starts from empty lists, since build_variables appends to what it is given.
Built build(const std::vector<std::string>& covariates, const FieldParams& p) {
  Built b;
  build_variables(covariates, p, b.variables, b.catalog, b.recipes);
  return b;
}

// One row of the expected table. `kind` is the number of the VariableKind; `column` counts for
// kind 1 and `columns` for kinds 2 and 3, and the unused one must keep its default of 0 or empty.
struct ExpectedVariable {
  const char* name;
  const char* category;
  const char* op;
  const char* scale;
  int kind;
  int column;
  std::vector<int32_t> columns;
  const char* en;
  const char* zh;
};

// With three buffers and a variogram on each, a covariate gives 31 variables: 1 raw, 5 statistics
// in 2 bands, 2 single operators, and 9 banded operators in 2 bands.
TEST(GcfVariables, ElevExampleInFull) {
  // The P rows show the column layout: each operator's columns start where the previous one's end.
  // Geary starts at 3, so its fine band is {3} and its broad band {4, 5}; gc is 12, scalevar 13,
  // vario_exp starts at 14 and the outlier operators at 17, 20, 23 and 26. The D rows hold buffer
  // positions instead, {0} for 250 and {1, 2} for 500 and 1000.
  const ExpectedVariable expected[] = {
      {"elev", "X", "", "", 0, 0, {}, "Raw covariate elev", "原始协变量 elev"},
      {"elev_D_fine_med", "D", "", "fine", 3, 0, {0}, "Median of elev among locations within 250 (neighbourhood distribution, fine band)", "elev 在 250 范围内各位置的中位数（邻域分布，细尺度带）"},
      {"elev_D_fine_iqr", "D", "", "fine", 3, 0, {0}, "Interquartile range of elev among locations within 250 (neighbourhood distribution, fine band)", "elev 在 250 范围内各位置的四分位距（邻域分布，细尺度带）"},
      {"elev_D_fine_lotail", "D", "", "fine", 3, 0, {0}, "Low tail (10th percentile) of elev among locations within 250 (neighbourhood distribution, fine band)", "elev 在 250 范围内各位置的低尾（第 10 百分位）（邻域分布，细尺度带）"},
      {"elev_D_fine_hitail", "D", "", "fine", 3, 0, {0}, "High tail (90th percentile) of elev among locations within 250 (neighbourhood distribution, fine band)", "elev 在 250 范围内各位置的高尾（第 90 百分位）（邻域分布，细尺度带）"},
      {"elev_D_fine_skew", "D", "", "fine", 3, 0, {0}, "Quantile skew (q90 + q10 − 2·median) of elev among locations within 250 (neighbourhood distribution, fine band)", "elev 在 250 范围内各位置的分位偏度（q90 + q10 − 2·中位数）（邻域分布，细尺度带）"},
      {"elev_D_broad_med", "D", "", "broad", 3, 0, {1, 2}, "Median of elev among locations within 500–1000 (neighbourhood distribution, broad band)", "elev 在 500–1000 范围内各位置的中位数（邻域分布，粗尺度带）"},
      {"elev_D_broad_iqr", "D", "", "broad", 3, 0, {1, 2}, "Interquartile range of elev among locations within 500–1000 (neighbourhood distribution, broad band)", "elev 在 500–1000 范围内各位置的四分位距（邻域分布，粗尺度带）"},
      {"elev_D_broad_lotail", "D", "", "broad", 3, 0, {1, 2}, "Low tail (10th percentile) of elev among locations within 500–1000 (neighbourhood distribution, broad band)", "elev 在 500–1000 范围内各位置的低尾（第 10 百分位）（邻域分布，粗尺度带）"},
      {"elev_D_broad_hitail", "D", "", "broad", 3, 0, {1, 2}, "High tail (90th percentile) of elev among locations within 500–1000 (neighbourhood distribution, broad band)", "elev 在 500–1000 范围内各位置的高尾（第 90 百分位）（邻域分布，粗尺度带）"},
      {"elev_D_broad_skew", "D", "", "broad", 3, 0, {1, 2}, "Quantile skew (q90 + q10 − 2·median) of elev among locations within 500–1000 (neighbourhood distribution, broad band)", "elev 在 500–1000 范围内各位置的分位偏度（q90 + q10 − 2·中位数）（邻域分布，粗尺度带）"},
      {"elev_P_lisa_fine", "P", "lisa", "fine", 2, 0, {0}, "Local indicator of spatial association (LISA) of elev, buffer 250", "elev 的局部空间关联指标（LISA），缓冲 250"},
      {"elev_P_lisa_broad", "P", "lisa", "broad", 2, 0, {1, 2}, "Local indicator of spatial association (LISA) of elev, buffer 500–1000", "elev 的局部空间关联指标（LISA），缓冲 500–1000"},
      {"elev_P_geary_fine", "P", "geary", "fine", 2, 0, {3}, "Local Geary's c of elev, buffer 250", "elev 的局部 Geary's c，缓冲 250"},
      {"elev_P_geary_broad", "P", "geary", "broad", 2, 0, {4, 5}, "Local Geary's c of elev, buffer 500–1000", "elev 的局部 Geary's c，缓冲 500–1000"},
      {"elev_P_lvar_fine", "P", "lvar", "fine", 2, 0, {6}, "Log local variance of elev, buffer 250", "elev 的对数局部方差，缓冲 250"},
      {"elev_P_lvar_broad", "P", "lvar", "broad", 2, 0, {7, 8}, "Log local variance of elev, buffer 500–1000", "elev 的对数局部方差，缓冲 500–1000"},
      {"elev_P_qentropy_fine", "P", "qentropy", "fine", 2, 0, {9}, "Rank-quantile entropy of elev, buffer 250", "elev 的秩分位熵，缓冲 250"},
      {"elev_P_qentropy_broad", "P", "qentropy", "broad", 2, 0, {10, 11}, "Rank-quantile entropy of elev, buffer 500–1000", "elev 的秩分位熵，缓冲 500–1000"},
      {"elev_P_gc", "P", "gc", "single", 1, 12, {}, "Geocomplexity of elev (23 nearest neighbours)", "elev 的地理复杂性（23 个最近邻）"},
      {"elev_P_scalevar", "P", "scalevar", "single", 1, 13, {}, "Log scale variance of elev across block sizes 250–1000", "elev 在块大小 250–1000 上的对数尺度方差"},
      {"elev_P_vario_exp_fine", "P", "vario_exp", "fine", 2, 0, {14}, "Local variogram exponent of elev, buffer 250", "elev 的局部变异函数指数，缓冲 250"},
      {"elev_P_vario_exp_broad", "P", "vario_exp", "broad", 2, 0, {15, 16}, "Local variogram exponent of elev, buffer 500–1000", "elev 的局部变异函数指数，缓冲 500–1000"},
      {"elev_P_poutlier_z_fine", "P", "poutlier_z", "fine", 2, 0, {17}, "Positive z-score outlier strength of elev, buffer 250", "elev 的正向 z 分数离群强度，缓冲 250"},
      {"elev_P_poutlier_z_broad", "P", "poutlier_z", "broad", 2, 0, {18, 19}, "Positive z-score outlier strength of elev, buffer 500–1000", "elev 的正向 z 分数离群强度，缓冲 500–1000"},
      {"elev_P_noutlier_z_fine", "P", "noutlier_z", "fine", 2, 0, {20}, "Negative z-score outlier strength of elev, buffer 250", "elev 的负向 z 分数离群强度，缓冲 250"},
      {"elev_P_noutlier_z_broad", "P", "noutlier_z", "broad", 2, 0, {21, 22}, "Negative z-score outlier strength of elev, buffer 500–1000", "elev 的负向 z 分数离群强度，缓冲 500–1000"},
      {"elev_P_poutlier_mad_fine", "P", "poutlier_mad", "fine", 2, 0, {23}, "Positive MAD outlier strength of elev, buffer 250", "elev 的正向 MAD 离群强度，缓冲 250"},
      {"elev_P_poutlier_mad_broad", "P", "poutlier_mad", "broad", 2, 0, {24, 25}, "Positive MAD outlier strength of elev, buffer 500–1000", "elev 的正向 MAD 离群强度，缓冲 500–1000"},
      {"elev_P_noutlier_mad_fine", "P", "noutlier_mad", "fine", 2, 0, {26}, "Negative MAD outlier strength of elev, buffer 250", "elev 的负向 MAD 离群强度，缓冲 250"},
      {"elev_P_noutlier_mad_broad", "P", "noutlier_mad", "broad", 2, 0, {27, 28}, "Negative MAD outlier strength of elev, buffer 500–1000", "elev 的负向 MAD 离群强度，缓冲 500–1000"},
  };
  const Built b = build({"elev"}, elev_params());
  // The sizes are asserted, not just expected, because the loop below indexes all three lists by
  // the table's length.
  ASSERT_EQ(b.variables.size(), std::size(expected));
  ASSERT_EQ(b.catalog.size(), std::size(expected));
  ASSERT_EQ(b.recipes.size(), std::size(expected));
  for (size_t k = 0; k < std::size(expected); ++k) {
    const ExpectedVariable& e = expected[k];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(b.variables[k], e.name);
    EXPECT_EQ(b.catalog[k].feature, e.name);
    EXPECT_EQ(b.catalog[k].group, "elev");
    EXPECT_EQ(b.catalog[k].category, e.category);
    EXPECT_EQ(b.catalog[k].op, e.op);
    EXPECT_EQ(b.catalog[k].scale, e.scale);
    EXPECT_EQ(b.catalog[k].description, e.en);
    EXPECT_EQ(b.catalog[k].description_zh, e.zh);
    const VariableRecipe& r = b.recipes[k];
    EXPECT_EQ(static_cast<int>(r.kind), e.kind);
    EXPECT_EQ(r.covariate, 0);
    EXPECT_EQ(r.column, e.column);
    EXPECT_EQ(r.columns, e.columns);
    // Every statistic carries all five positions, even one that needs fewer. For levels 0, 0.5, 1
    // the targets 0.25 and 0.75 are ties and take the lower level, hence 0, 0, 1, 1, 2. Other
    // kinds keep zeros.
    const std::array<int32_t, 5> quantiles = r.kind == VariableKind::distribution
                                                 ? std::array<int32_t, 5>{0, 0, 1, 1, 2}
                                                 : std::array<int32_t, 5>{};
    EXPECT_EQ(r.quantile_index, quantiles);
    if (r.kind == VariableKind::distribution) {
      // Index 0 is the raw covariate and 1 to 10 are the statistics, five for each band, so k - 1
      // modulo 5 is the statistic: k = 6, the broad median, gives 0.
      EXPECT_EQ(r.stat, static_cast<int32_t>((k - 1) % 5));
    }
  }
}

// Spells the bytes out, so that a look-alike such as a hyphen in place of the minus sign or the
// dash fails here even if it was typed the same way in the table above.
TEST(GcfVariables, SpecialCharactersAreTheirCodePoints) {
  const Built b = build({"elev"}, elev_params());
  // Index 5 is the fine band's skew, the fifth statistic after the raw covariate.
  const std::string& skew = b.catalog[5].description;
  EXPECT_NE(skew.find("\xE2\x88\x92"), std::string::npos);  // U+2212 minus
  EXPECT_NE(skew.find("\xC2\xB7"), std::string::npos);      // U+00B7 middle dot
  // Index 8 is a broad-band statistic, whose range has two ends. The literal is split because a
  // hexadecimal escape would otherwise take in the digits of 1000.
  EXPECT_NE(b.catalog[8].description.find("500\xE2\x80\x93" "1000"), std::string::npos);  // U+2013
  // Chinese texts take full-width parentheses and commas, as Chinese
  // writing does; no half-width one is left between their words.
  for (const VariableEntry& e : b.catalog)
    for (const char narrow : {'(', ')', ','}) EXPECT_EQ(e.description_zh.find(narrow), std::string::npos) << e.description_zh;
  // The loop would also pass for a text with no brackets at all, so this checks that the
  // full-width ones are present.
  EXPECT_NE(b.catalog[1].description_zh.find("（邻域分布，"), std::string::npos) << b.catalog[1].description_zh;
}

// Two ways to have no variogram variable: a radius that lies in neither band, which still takes up
// a column, and the operator switched off, which takes up none.
TEST(GcfVariables, VarioRadiiOutsideTheBandsAndVarioOff) {
  FieldParams p = elev_params();
  p.vario_buffers = {300};
  Built b = build({"elev"}, p);
  // 31 less the two variogram variables, one for each band.
  EXPECT_EQ(b.variables.size(), 29u);
  EXPECT_EQ(std::count_if(b.variables.begin(), b.variables.end(),
                          [](const std::string& s) { return s.find("vario") != std::string::npos; }),
            0);
  // V = 1 still shifts the outlier columns.
  const auto poutlier = std::find(b.variables.begin(), b.variables.end(), "elev_P_poutlier_z_fine");
  ASSERT_NE(poutlier, b.variables.end());
  // 4 * 3 columns for the first four operators, 2 for gc and scalevar and 1 for the radius 300 put
  // the first outlier column at 15.
  EXPECT_EQ(b.recipes[static_cast<size_t>(poutlier - b.variables.begin())].columns, std::vector<int32_t>{15});
  std::vector<std::string> sweep = sweep_variable_names({"elev"}, p);
  EXPECT_NE(std::find(sweep.begin(), sweep.end(), "elev_vario_exp_b300"), sweep.end());
  // The sweep must have the same operator at the position the recipe names.
  EXPECT_EQ(sweep[15], "elev_poutlier_z_b250");

  p.vario_exp = false;
  b = build({"elev"}, p);
  // The number of variables is the same as before; what changes is the sweep, where the column for
  // 300 is gone.
  EXPECT_EQ(b.variables.size(), 29u);
  sweep = sweep_variable_names({"elev"}, p);
  EXPECT_EQ(std::count_if(sweep.begin(), sweep.end(),
                          [](const std::string& s) { return s.find("vario") != std::string::npos; }),
            0);
  // With no variogram column the outlier operators move down by one, from 15 to 14.
  EXPECT_EQ(sweep[14], "elev_poutlier_z_b250");
}

// Band radii that are not buffers leave no trace in the columns or in the description, and the
// rest of the band still works.
TEST(GcfVariables, BandRadiusNotABufferIsIgnored) {
  FieldParams p = elev_params();
  // Each band has one radius that is a buffer and one that is not, on either side of it, so the
  // position within the band cannot be mistaken for the position in the buffers.
  p.fine_band = {100, 250};
  p.broad_band = {1000, 7};
  const Built b = build({"elev"}, p);
  // Position of a variable by name. The name has to exist: a missing one gives the list's size,
  // which the lookups below do not check.
  const auto at = [&](const char* name) {
    return static_cast<size_t>(std::find(b.variables.begin(), b.variables.end(), name) - b.variables.begin());
  };
  EXPECT_EQ(b.recipes[at("elev_D_fine_med")].columns, std::vector<int32_t>{0});
  EXPECT_EQ(b.recipes[at("elev_D_broad_med")].columns, std::vector<int32_t>{2});
  // Geary starts at column 3 and 1000 is buffer position 2, hence 5.
  EXPECT_EQ(b.recipes[at("elev_P_geary_broad")].columns, std::vector<int32_t>{5});
  // The label comes from the matched radii, so it reads 1000 alone and not a range with 7.
  EXPECT_EQ(b.catalog[at("elev_P_geary_broad")].description, "Local Geary's c of elev, buffer 1000");
}

// All variables of one covariate come before those of the next.
TEST(GcfVariables, SeveralCovariatesKeepTheirOrder) {
  const Built b = build({"a", "b"}, elev_params());
  // 31 for each of the two covariates, so the second block starts at index 31.
  ASSERT_EQ(b.variables.size(), 62u);
  EXPECT_EQ(b.variables[0], "a");
  EXPECT_EQ(b.variables[31], "b");
  EXPECT_EQ(b.recipes[31].covariate, 1);
  EXPECT_EQ(b.catalog[62 - 1].group, "b");
}

TEST(GcfVariables, SweepNames) {
  FieldParams p = elev_params();
  // Steps of 0.05 give 21 levels and two decimals in every quantile name, including 0.00 and 1.00.
  p.probs = seq_by_capped(0, 1, 0.05);
  const std::vector<std::string> covariates = {"elev", "slope"};
  const std::vector<std::string> names = sweep_variable_names(covariates, p);
  const size_t B = 3, V = 3, P = 21, n = 2;
  // 2 * 29 local-field names and 2 * 3 * 21 quantile names, 184 in all.
  ASSERT_EQ(names.size(), n * (8 * B + 2 + V) + n * B * P);
  // Local fields of every covariate first, then the quantile columns.
  const std::vector<std::string> first = {
      "elev_lisa_b250_n1000", "elev_lisa_b500_n1000", "elev_lisa_b1000_n1000", "elev_geary_b250", "elev_geary_b500",
      "elev_geary_b1000", "elev_lvar_b250", "elev_lvar_b500", "elev_lvar_b1000", "elev_qentropy_b250",
      "elev_qentropy_b500", "elev_qentropy_b1000", "elev_gc_k23", "elev_scalevar_buffers250_1000",
      "elev_vario_exp_b250", "elev_vario_exp_b500", "elev_vario_exp_b1000", "elev_poutlier_z_b250",
      "elev_poutlier_z_b500", "elev_poutlier_z_b1000", "elev_noutlier_z_b250", "elev_noutlier_z_b500",
      "elev_noutlier_z_b1000", "elev_poutlier_mad_b250", "elev_poutlier_mad_b500", "elev_poutlier_mad_b1000",
      "elev_noutlier_mad_b250", "elev_noutlier_mad_b500", "elev_noutlier_mad_b1000"};
  // The 29 local-field names of one covariate, in the order the recipe columns count.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 29), first);
  EXPECT_EQ(names[29], "slope_lisa_b250_n1000");
  // Quantile names start at 58, after both covariates' local fields. The level changes fastest,
  // then the buffer, then the covariate: 21 further on is the next buffer, 63 further on the next
  // covariate.
  EXPECT_EQ(names[58], "elev_b250_q0.00");
  EXPECT_EQ(names[59], "elev_b250_q0.05");
  EXPECT_EQ(names[58 + 20], "elev_b250_q1.00");
  EXPECT_EQ(names[58 + 21], "elev_b500_q0.00");
  EXPECT_EQ(names[58 + 63], "slope_b250_q0.00");
  EXPECT_EQ(names.back(), "slope_b1000_q1.00");

  // With a single buffer the first and last radius coincide. The sweep name still writes both,
  // while the description shows the radius once.
  p.buffers = {500};
  p.fine_band = {500};
  p.broad_band = {500};
  const std::vector<std::string> one = sweep_variable_names({"elev"}, p);
  EXPECT_NE(std::find(one.begin(), one.end(), "elev_scalevar_buffers500_500"), one.end());
  const Built b = build({"elev"}, p);
  const auto sv = std::find(b.variables.begin(), b.variables.end(), "elev_P_scalevar");
  ASSERT_NE(sv, b.variables.end());
  EXPECT_EQ(b.catalog[static_cast<size_t>(sv - b.variables.begin())].description,
            "Log scale variance of elev across block sizes 500");
}

// Covers each way through number_label: whole numbers below 1e15, seven significant digits, and
// ten decimals where the short form would be scientific.
TEST(GcfVariables, NumberLabels) {
  // 1234567.5 keeps seven digits and so rounds to 1234568, while 12345678.9 would be scientific at
  // seven digits and is written with ten decimals, showing the double's own error. 1e15 is just
  // past the whole-number branch and must read the same as if it were not.
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {500, "500"},           {2.5, "2.5"},
      {1e-7, "0.0000001"},    {1e-11, "0"},
      {1234567.5, "1234568"}, {12345678.9, "12345678.9000000004"},
      {1e15, "1000000000000000"}, {-0.0, "0"},
      {-250, "-250"},         {0.05, "0.05"},
      {-2.5, "-2.5"},         {999999999999999, "999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_label(c.x), c.text) << c.x;
}

// The level that needs the most decimals decides for the whole list, so {0, 1} has none while
// adding 0.05 gives two to all.
TEST(GcfVariables, FixedAndRangeLabels) {
  EXPECT_EQ(fixed_labels({0, 0.05, 0.1, 0.5, 1}), (std::vector<std::string>{"0.00", "0.05", "0.10", "0.50", "1.00"}));
  EXPECT_EQ(fixed_labels({0, 1}), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(fixed_labels({0.125, 0.5}), (std::vector<std::string>{"0.125", "0.500"}));
  EXPECT_EQ(range_label({500}), "500");
  // The middle radius is not shown.
  EXPECT_EQ(range_label({250, 500, 1000}), "250\u20131000");
}

// Ties, a fine grid, a single level and no levels. In steps of 0.05 the targets are met at 0.1 /
// 0.05 = 2, then 5, 10, 15 and 18; a single level serves all five targets.
TEST(GcfVariables, NearestQuantilePositions) {
  EXPECT_EQ(nearest_quantile_positions({0, 0.5, 1}), (std::array<int32_t, 5>{0, 0, 1, 1, 2}));
  EXPECT_EQ(nearest_quantile_positions(seq_by_capped(0, 1, 0.05)), (std::array<int32_t, 5>{2, 5, 10, 15, 18}));
  EXPECT_EQ(nearest_quantile_positions({0.3}), (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
  EXPECT_EQ(nearest_quantile_positions({}), (std::array<int32_t, 5>{}));
}

}  // namespace
}  // namespace morvex::gcf
