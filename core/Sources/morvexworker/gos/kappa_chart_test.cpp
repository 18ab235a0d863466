/*
 * Builds settings and kernel output by hand, runs them through kappa_rmse_chart and reads the
 * answer back out of the JSON: axis scale and ticks, captions, the band of the splits and the
 * marked candidate. chart_for gives a chart without split errors; a test that wants the band fills
 * out.rmse and then recomputes mean_rmse, so that curve and splits agree. The last test draws
 * random splits with RapidCheck and checks the rule for marking an optimum on whatever comes out.
 */
#include "gos/kappa_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gos/test_fixture.h"
#include "property.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;

struct Chart {
  GosSettings settings;
  GosOutput out;
};

// The means rise by 0.01 per candidate whatever `best` is, so the chosen index need not hold the
// lowest mean. out.rmse stays empty: the chart then has no band, and the chosen κ counts as
// standing out without any comparison. `best` must be an index into `kappas`.
Chart chart_for(const D& kappas, int64_t best, bool dolog = false) {
  Chart c;
  c.settings.kappas = kappas;
  c.settings.nrepeat = 3;
  c.settings.nsplit = 0.7;
  c.settings.dolog = dolog;
  for (size_t j = 0; j < kappas.size(); ++j) c.out.mean_rmse.push_back(0.5 + 0.01 * static_cast<double>(j));
  c.out.best_index = best;
  // Index and value must name the same candidate: the "optimal" column is filled by index, while
  // the vertical line and the first tick use the value.
  c.out.best_kappa = kappas[static_cast<size_t>(best)];
  return c;
}

// Compares as serialized text, so an expected string carries its own quotes. Both keys must exist,
// since neither lookup is checked.
std::string member(const Json& chart, const char* key, const char* inner) {
  return chart.find(key)->find(inner)->dump();
}

TEST(GosKappaChart, ScaleTitleAndBreaks) {
  struct Case {
    D kappas;
    int64_t best;
    const char* scale;
    const char* title;
    const char* breaks;
  };
  // The log axis needs both four candidates and a ratio of at least 20. The first case spans a
  // ratio of 100 with three candidates and the second has four at a ratio of 10, so both stay
  // linear; the third, four candidates at a ratio of 50, turns logarithmic.
  const std::vector<Case> cases = {
      // 0.01 lies 0.09 of the linear axis from λ = 0.1, too close for a label.
      {{0.01, 0.1, 1}, 1, "\"linear\"", R"({"en":"κ","zh":"κ"})", "[0.10000000000000001,1]"},
      {{0.1, 0.2, 0.5, 1}, 0, "\"linear\"", R"({"en":"κ","zh":"κ"})", "[0.10000000000000001,0.5,1]"},
      {{0.01, 0.05, 0.1, 0.5}, 2, "\"log10\"", R"j({"en":"κ (log scale)","zh":"κ（对数刻度）"})j",
       "[0.01,0.050000000000000003,0.10000000000000001,0.5]"},
      // The Part's figures: λ 0.08 gives 0.01, 0.03, 0.08, 0.2, 1 and λ 0.05
      // gives 0.01, 0.05, 0.2, 1.
      {{0.01, 0.03, 0.05, 0.08, 0.2, 1}, 3, "\"log10\"", R"j({"en":"κ (log scale)","zh":"κ（对数刻度）"})j",
       "[0.01,0.029999999999999999,0.080000000000000002,0.20000000000000001,1]"},
      {{0.01, 0.03, 0.05, 0.08, 0.2, 1}, 2, "\"log10\"", R"j({"en":"κ (log scale)","zh":"κ（对数刻度）"})j",
       "[0.01,0.050000000000000003,0.20000000000000001,1]"},
      // A single candidate: every position difference is NaN, only λ remains.
      {{0.2}, 0, "\"linear\"", R"({"en":"κ","zh":"κ"})", "[0.20000000000000001]"},
  };
  for (const Case& c : cases) {
    const Chart in = chart_for(c.kappas, c.best);
    const Json chart = kappa_rmse_chart(in.settings, in.out);
    SCOPED_TRACE(chart.dump());
    EXPECT_EQ(member(chart, "x", "scale"), c.scale);
    EXPECT_EQ(member(chart, "x", "title"), c.title);
    // The list is in ascending order although λ is placed first. From 0.01 to 1 on the log axis,
    // 0.05 lies ln(1.6)/ln(100), about 0.10, from λ = 0.08 and loses its tick; 0.03 lies about
    // 0.21 away and keeps it.
    EXPECT_EQ(member(chart, "x", "breaks"), c.breaks);
    // One number in "optimal", at λ.
    const Json& optimal = chart.find("data")->find("columns")->items()[2];
    // The other candidates hold NaN, which must not read back as a number. The column is taken by
    // position, after "kappa" and "cv_rmse", so reordering the columns breaks this check.
    int numbers = 0;
    for (const Json& v : optimal.find("numbers")->items()) numbers += v.is_number() ? 1 : 0;
    EXPECT_EQ(numbers, 1);
  }
}

// With no split errors kept, the caption says "Mean of" and not "Mean and range of". dolog changes
// the wording of the caption alone; the RMSE values go into the chart as they are.
TEST(GosKappaChart, CaptionsAndGolden) {
  const Chart plain = chart_for({0.01, 0.03, 0.05, 0.08, 0.2, 1}, 2);
  EXPECT_EQ(kappa_rmse_chart(plain.settings, plain.out).find("caption")->dump(),
            R"({"en":"Mean of 3 random splits, 70% training; optimal κ = 0.05.","zh":"3 次随机划分的平均，训练集 70%；最优 κ = 0.05。"})");
  const Chart logged = chart_for({0.01, 0.03, 0.05, 0.08, 0.2, 1}, 3, true);
  const Json chart = kappa_rmse_chart(logged.settings, logged.out);
  EXPECT_EQ(chart.find("caption")->dump(),
            R"({"en":"Mean of 3 random splits, 70% training; optimal κ = 0.08; RMSE on the log scale.","zh":"3 次随机划分的平均，训练集 70%；最优 κ = 0.08；RMSE 为对数尺度。"})");
  // The whole chart, against a golden text that guards its member order.
  EXPECT_TRUE(testing::matches_golden(chart.dump(), "kappa_chart_default_log.json"));
}

// The chart's column of that name.
const Json* column_of(const Json& chart, const std::string& name) {
  // Searches by name because rmse_low and rmse_high exist only when some split is finite. The
  // pointer refers into `chart`, which has to outlive it.
  for (const Json& c : chart.find("data")->find("columns")->items()) {
    if (c.find("name")->text == name) return &c;
  }
  return nullptr;
}

// Entries that are not numbers become NaN instead of being skipped, so position j still belongs to
// candidate j.
std::vector<double> numbers_of(const Json& column) {
  std::vector<double> out;
  for (const Json& v : column.find("numbers")->items()) out.push_back(v.is_number() ? v.number : std::nan(""));
  return out;
}

// Splits whose spread exceeds the curve's whole range: the band shows it, and
// λ, within the splits of the other κ, is not drawn as the optimum.
TEST(GosKappaChart, TheSplitsSpreadIsDrawnAndBoundsTheOptimum) {
  struct Case {
    const char* what;
    std::vector<D> rmse;  // per κ, its lowest split first and its highest second
    bool stands_out;
  };
  // In the first case the mean at κ = 0.1 is 0.5, but the other candidates have splits down to
  // 0.32 and 0.35, so it does not stand out. In the second its mean of 0.50 lies below their
  // lowest splits, 0.55 and 0.60.
  const std::vector<Case> cases = {
      {"splits from 0.3 to 0.7 about a curve of 0.50 to 0.52", {{0.3, 0.7, 0.5}, {0.32, 0.68, 0.51}, {0.35, 0.7, 0.51}},
       false},
      {"splits tight about each point", {{0.49, 0.51, 0.50}, {0.55, 0.57, 0.56}, {0.60, 0.62, 0.61}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chart in = chart_for({0.1, 0.5, 1}, 0);
    in.out.rmse = c.rmse;
    // Replaces the rising curve of chart_for by the true means of these splits; candidate 0 keeps
    // the lowest mean in both cases, as the chosen index requires.
    for (size_t j = 0; j < c.rmse.size(); ++j) {
      in.out.mean_rmse[j] = (c.rmse[j][0] + c.rmse[j][1] + c.rmse[j][2]) / 3;
    }
    const Json chart = kappa_rmse_chart(in.settings, in.out);
    const Json* low = column_of(chart, "rmse_low");
    const Json* high = column_of(chart, "rmse_high");
    ASSERT_TRUE(low && high);
    // Exact equality holds because the extremes are picked from the splits, not computed.
    EXPECT_EQ(numbers_of(*low), (D{c.rmse[0][0], c.rmse[1][0], c.rmse[2][0]}));
    EXPECT_EQ(numbers_of(*high), (D{c.rmse[0][1], c.rmse[1][1], c.rmse[2][1]}));
    // The band precedes the line and the marked point in the series.
    EXPECT_EQ(chart.find("series")->items()[0].find("mark")->dump(), "\"band\"");
    const D optimal = numbers_of(*column_of(chart, "optimal"));
    EXPECT_EQ(std::isfinite(optimal[0]), c.stands_out);
    const std::string caption = chart.find("caption")->dump();
    EXPECT_NE(caption.find("Mean and range of 3 random splits"), std::string::npos) << caption;
    EXPECT_EQ(caption.find("inside another κ's range") == std::string::npos, c.stands_out) << caption;
  }
}

// Every text of the chart a user reads: caption, marker, series and columns.
std::vector<std::string> texts_of(const Json& chart) {
  // Each dump holds the English and the Chinese text, so one search covers both. The chart's title
  // is not collected: it speaks of "Optimal similarity" in every case and would trip
  // calls_optimal.
  std::vector<std::string> out = {chart.find("caption")->dump()};
  for (const Json& a : chart.find("annotations")->items()) out.push_back(a.find("text")->dump());
  for (const Json& s : chart.find("series")->items()) out.push_back(s.find("label")->dump());
  for (const Json& c : chart.find("data")->find("columns")->items()) out.push_back(c.find("label")->dump());
  return out;
}

// The missing first letter lets one search match "Optimal" and "optimal".
bool calls_optimal(const std::string& text) {
  return text.find("ptimal") != std::string::npos || text.find("最优") != std::string::npos;
}

// The chosen candidate is named κ, as the setting is, in caption, marker and
// series; where it does not stand out no text calls it optimal.
TEST(GosKappaChart, TheChosenCandidateIsCalledKappaAndOptimalOnlyWhereItStandsOut) {
  struct Case {
    const char* what;
    int32_t repeats;
    std::vector<D> rmse;  // per κ, the splits
    bool stands_out;
    const char* marker;
    const char* caption_en;
    const char* caption_zh;
  };
  // In the second case the chosen mean is about 0.233 and still the lowest, yet the next candidate
  // has a split at 0.15. In the third, 0.2 lies below 0.3 and 0.4, but a single split has no range
  // to compare with, so nothing is called optimal.
  const std::vector<Case> cases = {
      {"splits tight about each point", 3, {{0.19, 0.21, 0.20}, {0.29, 0.31, 0.30}, {0.39, 0.41, 0.40}}, true,
       R"({"en":"κ = 0.1","zh":"κ = 0.1"})", "; optimal κ = 0.1.", "；最优 κ = 0.1。"},
      {"splits of the other κ reach its mean", 3, {{0.19, 0.31, 0.20}, {0.15, 0.35, 0.30}, {0.39, 0.41, 0.40}}, false,
       R"({"en":"κ = 0.1","zh":"κ = 0.1"})", "; κ = 0.1, inside another κ's range.",
       "；κ = 0.1，落在另一 κ 的范围内。"},
      {"one split", 1, {{0.2}, {0.3}, {0.4}}, false, R"({"en":"κ = 0.1","zh":"κ = 0.1"})",
       "the splits; κ = 0.1.", "范围；κ = 0.1。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chart in = chart_for({0.1, 0.5, 1}, 0);
    // The chart decides whether there is only one split from this setting, not from the length of
    // out.rmse, so the two have to agree.
    in.settings.nrepeat = c.repeats;
    in.out.rmse = c.rmse;
    for (size_t j = 0; j < c.rmse.size(); ++j) {
      double sum = 0;
      for (double v : c.rmse[j]) sum += v;
      in.out.mean_rmse[j] = sum / static_cast<double>(c.rmse[j].size());
    }
    const Json chart = kappa_rmse_chart(in.settings, in.out);
    const Json& caption = *chart.find("caption");
    EXPECT_NE(caption.find("en")->text.find(c.caption_en), std::string::npos) << caption.dump();
    EXPECT_NE(caption.find("zh")->text.find(c.caption_zh), std::string::npos) << caption.dump();
    EXPECT_EQ(chart.find("annotations")->items()[0].find("text")->dump(), c.marker);
    for (const std::string& text : texts_of(chart)) {
      EXPECT_EQ(text.find("λ"), std::string::npos) << text;
      // Checked in one direction only: a candidate that stands out need not be called optimal in
      // every text.
      if (!c.stands_out) {
        EXPECT_FALSE(calls_optimal(text)) << text;
      }
    }
  }
}

// Whatever the splits, the band holds each κ's mean, and λ is drawn as the
// optimum only where its mean lies below every other κ's lowest split.
KESTROW_PROPERTY(GosKappaChartProperty, NoOptimumWithinTheSplitsSpread, 300,
                 (std::uint8_t k, std::uint8_t repeats)) {
  // Gives 2 to 7 candidates and 1 to 5 splits; k = 10 and repeats = 7 give 6 and 3. Two candidates
  // are the least that leave another κ to compare with.
  const size_t kk = 2 + k % 6, rr = 1 + repeats % 5;
  D kappas;
  // The values are distinct and lie from 0.05 to below 0.95, a ratio under 20, so the axis stays
  // linear here.
  for (size_t j = 0; j < kk; ++j) kappas.push_back(0.05 + 0.9 * static_cast<double>(j) / static_cast<double>(kk));
  Chart in = chart_for(kappas, 0);
  in.out.rmse.assign(kk, D());
  for (size_t j = 0; j < kk; ++j) {
    double sum = 0;
    for (size_t r = 0; r < rr; ++r) {
      // The upper bound is exclusive, so splits run from 0.001 to 0.999. All are finite, which
      // guarantees the two range columns dereferenced below.
      const double v = *rc::gen::map(rc::gen::inRange(1, 1000), [](int x) { return x / 1000.0; });
      in.out.rmse[j].push_back(v);
      sum += v;
    }
    in.out.mean_rmse[j] = sum / static_cast<double>(rr);
  }
  size_t best = 0;
  for (size_t j = 1; j < kk; ++j) {
    if (in.out.mean_rmse[j] < in.out.mean_rmse[best]) best = j;
  }
  // chart_for was called with candidate 0 before the means were known, so index and value are both
  // set again.
  in.out.best_index = static_cast<int64_t>(best);
  in.out.best_kappa = kappas[best];
  in.settings.nrepeat = static_cast<int32_t>(rr);
  const Json chart = kappa_rmse_chart(in.settings, in.out);
  const D low = numbers_of(*column_of(chart, "rmse_low")), high = numbers_of(*column_of(chart, "rmse_high"));
  for (size_t j = 0; j < kk; ++j) {
    // The slack covers rounding: the mean of equal splits can land in the last digit beyond the
    // splits themselves.
    RC_ASSERT(low[j] <= in.out.mean_rmse[j] * (1 + 1e-15));
    RC_ASSERT(in.out.mean_rmse[j] <= high[j] * (1 + 1e-15));
  }
  const D optimal = numbers_of(*column_of(chart, "optimal"));
  for (const std::string& text : texts_of(chart)) {
    RC_ASSERT(text.find("λ") == std::string::npos);
    if (!std::isfinite(optimal[best])) RC_ASSERT(!calls_optimal(text));
  }
  // An unmarked optimum ends the check; the property does not demand that a clear winner be
  // marked.
  if (!std::isfinite(optimal[best])) return;
  // One split has no spread: no κ is marked the optimum on it.
  RC_ASSERT(rr >= 2u);
  for (size_t j = 0; j < kk; ++j) {
    // Strictly below: a mean that only equals another candidate's lowest split is not enough.
    if (j != best) RC_ASSERT(in.out.mean_rmse[best] < low[j]);
  }
}

}  // namespace
}  // namespace morvex::methods::gos
