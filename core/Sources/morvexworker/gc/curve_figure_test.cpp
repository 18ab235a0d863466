/*
 * Checks the chart JSON in two ways: whole texts against golden files, and single fields after
 * parsing the text back. The cases go from an empty figure and a real 20-bin loess curve, made by
 * run_curves, to hand-built bins and curves that reach the linear label, missing intervals,
 * escaping, captions and panel widths. The last test covers the run flags on their own, without
 * building a figure.
 */
#include "gc/curve_figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/json.h"
#include "gc/golden_testing.h"

namespace morvex::gc {
namespace {

using testing::matches_golden;

// A missing key is recorded as a failure but does not end the test, so nested calls go on with a
// null value. That null is static because a reference to it is returned. Otherwise the result
// points into j, which must outlive it: loops over items() therefore run on a named document.
const Json& at(const Json& j, std::string_view key) {
  const Json* v = j.find(key);
  EXPECT_NE(v, nullptr) << key;
  static const Json null;
  return v != nullptr ? *v : null;
}

// Keeps the order of the members, so comparing the result with a list checks the order of the keys
// as well as their presence.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (const auto& m : j.members()) out.push_back(m.first);
  return out;
}

// 400 values with a smooth GC: 20 bins and a loess curve with its band.
VariableCurves twenty_bins() {
  // x rises from 1 to 100.75 without ties. The sine passes through a little more than one period
  // (399 / 60 = 6.65 radians), a bend for loess to follow, and the cosine adds a small ripple.
  std::vector<double> x, gc;
  for (int i = 0; i < 400; ++i) {
    x.push_back(i * 0.25 + 1);
    gc.push_back(0.5 + 0.4 * std::sin(i / 60.0) + 0.05 * std::cos(i * 7.0));
  }
  Context ctx(1, 0, {});
  CurveTables tables;
  return run_curves("zinc", x, gc, false, tables, ctx);
}

TEST(GcCurveFigure, EmptyAndTwentyBinsAgainstTheirGoldens) {
  // False and true are the flags that any_curve and all_curves return for a run without variables.
  const std::string empty = curve_figure("v", QuantileBins{}, BinCurve{}, 1, false, true);
  EXPECT_TRUE(matches_golden(empty, "curve_figure_empty.json"));
  const Json e = Json::parse(empty);
  EXPECT_EQ(keys(e), (std::vector<std::string>{"schema", "kind", "id", "title", "caption", "size",
                                                "palette", "data", "x", "y", "legend", "series"}));
  ASSERT_EQ(at(at(e, "data"), "columns").size(), 7u);
  for (const Json& c : at(at(e, "data"), "columns").items()) EXPECT_EQ(at(c, "numbers").size(), 0u);
  // The point series is added without a condition, so it is there even with no bins; band and line
  // wait for their flags.
  ASSERT_EQ(at(e, "series").size(), 1u);
  EXPECT_EQ(at(at(e, "series").items()[0], "mark").text, "point");

  const VariableCurves c = twenty_bins();
  ASSERT_EQ(c.bins.size(), 20u);
  ASSERT_TRUE(c.curve.has_band);
  const std::string text = curve_figure("zinc", c.bins, c.curve, 2, true, true);
  EXPECT_TRUE(matches_golden(text, "curve_figure_twenty_bins.json"));
  const Json f = Json::parse(text);
  const Json::Items& cols = at(at(f, "data"), "columns").items();
  const char* names[] = {"x", "gc", "ci", "curve_x", "curve_gc", "curve_lower", "curve_upper"};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(at(cols[i], "name").text, names[i]);
    // 200 is the number of curve points, the longer of the two lengths; the 20 bins are padded up
    // to it.
    ASSERT_EQ(at(cols[i], "numbers").size(), 200u);
  }
  for (size_t col = 0; col < 3; ++col) {
    const Json::Items& v = at(cols[col], "numbers").items();
    // NaN padding comes back as null: rows 0 to 19 hold the bins' numbers, rows 20 to 199 are
    // null.
    for (size_t i = 0; i < 200; ++i) EXPECT_EQ(v[i].is_null(), i >= 20) << col << " " << i;
  }
  EXPECT_EQ(at(at(cols[4], "label"), "en").text, "Loess fit");
  const Json::Items& s = at(f, "series").items();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(at(s[0], "mark").text, "band");
  EXPECT_EQ(at(s[1], "mark").text, "point");
  EXPECT_EQ(at(s[2], "mark").text, "line");
  EXPECT_EQ(at(at(f, "size"), "width").number, 90.0);
}

TEST(GcCurveFigure, CaptionsLabelsSizesAndEscaping) {
  BinCurve lm;
  lm.method = "lm";
  lm.has_curve = true;
  lm.x = {1, 2};
  lm.gc = {0.5, 0.6};
  lm.lower = {std::nan(""), std::nan("")};
  lm.upper = lm.lower;
  QuantileBins one;
  // One bin beside two curve points: the table has two rows, the second of them padding in the bin
  // columns.
  one.bin = {1};
  one.n = {1};
  one.x = {3};
  one.gc = {0.25};
  one.ci_half = {std::nan("")};
  one.lower = one.ci_half;
  one.upper = one.ci_half;
  const Json f = Json::parse(curve_figure("a\"b\\c", one, lm, 3, true, false));
  const Json::Items& cols = at(at(f, "data"), "columns").items();
  EXPECT_EQ(at(at(cols[4], "label"), "en").text, "Linear fit");
  EXPECT_EQ(at(at(cols[4], "label"), "zh").text, "线性拟合");
  // A single GC value has no half-width, while its mean is drawn.
  EXPECT_TRUE(at(cols[2], "numbers").items()[0].is_null());
  EXPECT_EQ(at(cols[1], "numbers").items()[0].number, 0.25);
  // Two band columns are written though the curve has no band.
  EXPECT_EQ(at(cols[5], "numbers").size(), 2u);
  // has_band keeps its default, so only points and line remain, in that order.
  ASSERT_EQ(at(f, "series").size(), 2u);
  EXPECT_EQ(at(at(f, "series").items()[1], "mark").text, "line");
  EXPECT_EQ(at(at(f, "title"), "en").text, "a\"b\\c");
  // Parsing back would hide how the name was escaped, so this looks for the escaped quote and
  // backslash in the raw text.
  EXPECT_NE(curve_figure("a\"b\\c", one, lm, 1, true, false).find(R"("en":"a\"b\\c")"),
            std::string::npos);

  BinCurve none;
  EXPECT_EQ(at(at(Json::parse(curve_figure("v", one, none, 1, false, false)), "data"), "columns")
                .items()[4]
                .find("label")
                ->find("en")
                ->text,
            "Loess fit");

  struct Caption {
    bool any, all;
    std::string en, zh;
  };
  const std::vector<Caption> captions = {
      {true, true, "Binned means, 95% CI; curve fitted to means; pointwise, assumes independence",
       "分箱均值，95% 置信区间；曲线拟合自均值；逐点，假定相互独立"},
      {true, false,
       "Binned means, 95% CI; curve, where there is one, fitted to means; pointwise, assumes "
       "independence",
       "分箱均值，95% 置信区间；曲线（如有）拟合自均值；逐点，假定相互独立"},
      {false, false,
       "Binned means, 95% CI; too few bins for a curve; pointwise, assumes independence",
       "分箱均值，95% 置信区间；分箱太少，没有曲线；逐点，假定相互独立"},
  };
  // Bins and curve stay the same throughout, so a change of caption can only come from the two
  // flags.
  for (const Caption& c : captions) {
    const Json j = Json::parse(curve_figure("v", one, lm, 1, c.any, c.all));
    EXPECT_EQ(at(at(j, "caption"), "en").text, c.en);
    EXPECT_EQ(at(at(j, "caption"), "zh").text, c.zh);
  }

  // The width does not simply shrink as variables are added: 3 and 5 give 63.33, but 4 gives 90
  // again. The comparison is exact, so 190.0 / 3 must survive being written and parsed without
  // losing a digit.
  const std::vector<std::pair<int, double>> sizes = {
      {1, 90}, {2, 90}, {3, 190.0 / 3}, {4, 90}, {5, 190.0 / 3}, {9, 190.0 / 3}, {10, 47.5}, {16, 47.5}};
  for (const auto& [m, w] : sizes) {
    const Json j = Json::parse(curve_figure("v", one, lm, m, true, true));
    EXPECT_EQ(at(at(j, "size"), "width").number, w) << m;
    EXPECT_EQ(at(at(j, "size"), "height").number, w) << m;
  }
}

TEST(GcCurveFigure, RunFlagsCountOnlyCurvesOnTwoBinsOrMore) {
  VariableCurves with;
  with.bins.bin = {1, 2};
  with.curve.has_curve = true;
  VariableCurves one_bin;
  one_bin.bins.bin = {1};
  one_bin.curve.has_curve = true;  // a constant line through one bin is no curve
  VariableCurves without;
  without.bins.bin = {1, 2, 3};
  const std::vector<VariableCurves> none;
  EXPECT_FALSE(any_curve(none));
  EXPECT_TRUE(all_curves(none));
  const std::vector<VariableCurves> mixed = {with, one_bin, without};
  EXPECT_TRUE(any_curve(mixed));
  EXPECT_FALSE(all_curves(mixed));
  // Each entry fails one half of the rule: one_bin has the flag but a single bin, without has
  // three bins but no flag.
  const std::vector<VariableCurves> lacking = {one_bin, without};
  EXPECT_FALSE(any_curve(lacking));
  EXPECT_FALSE(all_curves(lacking));
  const std::vector<VariableCurves> full = {with, with};
  EXPECT_TRUE(all_curves(full));
}

}  // namespace
}  // namespace morvex::gc
