#include "gos/kappa_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gos/test_fixture.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;

struct Chart {
  GosSettings settings;
  GosOutput out;
};

Chart chart_for(const D& kappas, int64_t best, bool dolog = false) {
  Chart c;
  c.settings.kappas = kappas;
  c.settings.nrepeat = 3;
  c.settings.nsplit = 0.7;
  c.settings.dolog = dolog;
  for (size_t j = 0; j < kappas.size(); ++j) c.out.mean_rmse.push_back(0.5 + 0.01 * static_cast<double>(j));
  c.out.best_index = best;
  c.out.best_kappa = kappas[static_cast<size_t>(best)];
  return c;
}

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
  const std::vector<Case> cases = {
      // 0.01 lies 0.09 of the linear axis from λ = 0.1, too close for a label.
      {{0.01, 0.1, 1}, 1, "\"linear\"", R"({"en":"κ","zh":"κ"})", "[0.10000000000000001,1]"},
      {{0.1, 0.2, 0.5, 1}, 0, "\"linear\"", R"({"en":"κ","zh":"κ"})", "[0.10000000000000001,0.5,1]"},
      {{0.01, 0.05, 0.1, 0.5}, 2, "\"log10\"", R"j({"en":"κ (log scale)","zh":"κ(对数刻度)"})j",
       "[0.01,0.050000000000000003,0.10000000000000001,0.5]"},
      // The Part's figures: λ 0.08 gives 0.01, 0.03, 0.08, 0.2, 1 and λ 0.05
      // gives 0.01, 0.05, 0.2, 1.
      {{0.01, 0.03, 0.05, 0.08, 0.2, 1}, 3, "\"log10\"", R"j({"en":"κ (log scale)","zh":"κ(对数刻度)"})j",
       "[0.01,0.029999999999999999,0.080000000000000002,0.20000000000000001,1]"},
      {{0.01, 0.03, 0.05, 0.08, 0.2, 1}, 2, "\"log10\"", R"j({"en":"κ (log scale)","zh":"κ(对数刻度)"})j",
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
    EXPECT_EQ(member(chart, "x", "breaks"), c.breaks);
    // One number in "optimal", at λ.
    const Json& optimal = chart.find("data")->find("columns")->items()[2];
    int numbers = 0;
    for (const Json& v : optimal.find("numbers")->items()) numbers += v.is_number() ? 1 : 0;
    EXPECT_EQ(numbers, 1);
  }
}

TEST(GosKappaChart, CaptionsAndGolden) {
  const Chart plain = chart_for({0.01, 0.03, 0.05, 0.08, 0.2, 1}, 2);
  EXPECT_EQ(kappa_rmse_chart(plain.settings, plain.out).find("caption")->dump(),
            R"({"en":"Mean of 3 random splits, 70% training; λ = 0.05.","zh":"3 次随机划分的平均,训练集 70%;λ = 0.05。"})");
  const Chart logged = chart_for({0.01, 0.03, 0.05, 0.08, 0.2, 1}, 3, true);
  const Json chart = kappa_rmse_chart(logged.settings, logged.out);
  EXPECT_EQ(chart.find("caption")->dump(),
            R"({"en":"Mean of 3 random splits, 70% training; λ = 0.08; RMSE on the log scale.","zh":"3 次随机划分的平均,训练集 70%;λ = 0.08;RMSE 为对数尺度。"})");
  // The whole chart, against a golden text that guards its member order.
  EXPECT_TRUE(testing::matches_golden(chart.dump(), "kappa_chart_default_log.json"));
}

}  // namespace
}  // namespace morvex::methods::gos
