#include "dsi/diagnostic_flags.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace morvex::methods::dsi {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ModelRow row(const char* name, double p, double eta_a, double eta_h, double tmin, double tmax) {
  ModelRow r;
  r.name = name;
  r.moran_p_data = p;
  r.eta_autocorrelation = eta_a;
  r.eta_heterogeneity = eta_h;
  r.theta_min = tmin;
  r.theta_max = tmax;
  // A negative smaller share comes with residuals that hold more structure
  // than the response beyond both standard errors; q well above chance.
  r.delta0_moran = 0.3;
  r.deltar_moran = tmin < 0 ? 0.9 : 0.1;
  r.moran_p_resid = tmin < 0 ? 1e-10 : 0.2;
  r.delta0_q = 0.5;
  return r;
}

std::vector<DiagnosticFlag> flags_of(const std::vector<ModelRow>& rows, const std::vector<std::string>& wrong = {}) {
  return diagnostic_flags(rows, wrong, 100, 5);
}

std::vector<std::string> codes(const std::vector<DiagnosticFlag>& flags) {
  std::vector<std::string> out;
  for (const DiagnosticFlag& f : flags) out.push_back(f.code);
  return out;
}

using Codes = std::vector<std::string>;

TEST(DiagnosticFlags, Borders) {
  struct Case {
    std::vector<ModelRow> rows;
    Codes expected;
  };
  const Case cases[] = {
      {{row("m", 0.2, 0.1, 0.1, 0.1, 0.2)}, {"no_autocorrelation"}},
      {{row("m", 0.05, 0.1, 0.1, 0.1, 0.2)}, {"none"}},
      {{row("m", kNaN, 0.1, 0.1, 0.1, 0.2)}, {"none"}},
      {{row("m", 0.01, 0.1, 0.1, 0.25, 0.75)}, {"none"}},
      {{row("m", 0.01, 0.1, 0.1, 0.2, 0.71)}, {"wide_theta"}},
      {{row("m", 0.01, kNaN, kNaN, kNaN, kNaN)}, {"none"}},
      {{row("m", 0.01, -0.1, 0.9, -0.1, 0.91)}, {"negative_eta", "wide_theta"}},
      // Without significant autocorrelation of the response its η is not
      // read, nor the θ range built on it, nor a negative η: what says that
      // residuals hold more structure is their I against the response's.
      {{row("m", 0.3, -0.1, 0.9, -0.1, 0.91)}, {"no_autocorrelation"}},
      {{row("m", 0.3, 0.1, -0.2, -0.2, 0.91)}, {"no_autocorrelation"}},
      {{}, {"none"}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(flags_of(c.rows)), c.expected);
}

TEST(DiagnosticFlags, TextsByteForByte) {
  const std::vector<ModelRow> rows{row("A", 0.2, -0.1, 0.2, -0.1, 0.5),
                                   row("B", 0.2, 0.2, -0.3, -0.3, 0.4),
                                   row("C", 0.2, 0.2, 0.3, 0.2, 0.3)};
  // Where the response is autocorrelated, A's negative η of autocorrelation
  // and both θ ranges are read too.
  std::vector<DiagnosticFlag> flags = flags_of(rows);
  ASSERT_EQ(flags.size(), 1u);
  std::vector<ModelRow> autocorrelated = rows;
  for (ModelRow& r : autocorrelated) r.moran_p_data = 0.01;
  std::vector<DiagnosticFlag> read = flags_of(autocorrelated);
  ASSERT_EQ(read.size(), 2u);
  flags = {flags[0], read[0], read[1]};
  EXPECT_EQ(flags[0].code, "no_autocorrelation");
  EXPECT_EQ(flags[0].models, "");
  EXPECT_EQ(flags[0].en,
            "The response shows no significant spatial autocorrelation (p > 0.05). eta for "
            "autocorrelation is not interpretable; rely on the heterogeneity component alone.");
  EXPECT_EQ(flags[0].zh,
            "因变量没有显著的空间自相关（p > 0.05）。自相关的 η 无法解释；请只依据异质性部分。");
  EXPECT_EQ(flags[1].code, "negative_eta");
  EXPECT_EQ(flags[1].models, "A, B");
  EXPECT_EQ(flags[1].en,
            "Negative eta for: A, B. These models leave residuals with more spatial structure "
            "than the response itself \u2014 a substantive finding, not an error.");
  EXPECT_EQ(flags[1].zh,
            "η 为负的模型：A、B。这些模型的残差比因变量本身保留了更多空间结构\u2014\u2014"
            "这是实质性的结论，不是错误。");
  EXPECT_EQ(flags[2].code, "wide_theta");
  EXPECT_EQ(flags[2].models, "A, B");
  EXPECT_EQ(flags[2].en,
            "Wide theta range for: A, B. Each of these models handles one spatial characteristic "
            "well and the other poorly.");
  EXPECT_EQ(flags[2].zh,
            "θ 范围很宽的模型：A、B。这些模型对一种空间特征处理得好，对另一种处理得差。");
  const DiagnosticFlag none = flags_of({}).front();
  EXPECT_EQ(none.en, "No diagnostic flags raised.");
  EXPECT_EQ(none.zh, "没有诊断提示。");
  EXPECT_EQ(none.models, "");
}

// On noise the response's q is at chance by its own F test as well (R:
// pf((0.03 / 4) / (0.97 / 95), 4, 95, lower.tail = FALSE) = 0.571): the
// heterogeneity component is then no refuge.
TEST(DiagnosticFlags, OnNoiseNoComponentIsOfferedInPlaceOfAutocorrelation) {
  ModelRow noise = row("m", 0.3, 0.1, 0.1, 0.1, 0.2);
  noise.delta0_q = 0.03;
  const std::vector<DiagnosticFlag> flags = flags_of({noise});
  ASSERT_EQ(codes(flags), Codes{"no_autocorrelation"});
  EXPECT_EQ(flags[0].en.find("rely on the heterogeneity component"), std::string::npos) << flags[0].en;
  EXPECT_NE(flags[0].en.find("neither eta is interpretable"), std::string::npos) << flags[0].en;
  EXPECT_EQ(flags[0].zh.find("请只依据异质性部分"), std::string::npos) << flags[0].zh;
}

// A negative η of a model whose column looks like the other kind than the one
// chosen may be that choice's doing: no sentence then calls it a finding and
// "not an error", in either language, whichever models it names.
TEST(DiagnosticFlags, ANegativeEtaOfAColumnOfTheOtherKindIsNoFinding) {
  const std::vector<ModelRow> rows{row("A", 0.01, -0.1, 0.2, -0.1, 0.5), row("B", 0.01, 0.2, -0.3, -0.3, 0.4)};
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"A"}, {"B"}, {"A", "B"}}) {
    std::vector<DiagnosticFlag> flags = flags_of(rows, wrong);
    std::erase_if(flags, [](const DiagnosticFlag& f) { return f.code != "negative_eta"; });
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].models, "A, B");
    EXPECT_EQ(flags[0].en.find("not an error"), std::string::npos) << flags[0].en;
    EXPECT_EQ(flags[0].zh.find("不是错误"), std::string::npos) << flags[0].zh;
    std::string names, names_zh;
    for (const std::string& w : wrong) {
      names += (names.empty() ? "" : ", ") + w;
      names_zh += (names_zh.empty() ? "" : "、") + w;
    }
    EXPECT_NE(flags[0].en.find("The columns of " + names + " do not look like what \"The model columns hold\" says"),
              std::string::npos) << flags[0].en;
    EXPECT_NE(flags[0].zh.find(names_zh + " 的字段看起来与“模型字段的内容”所选的不符"), std::string::npos) << flags[0].zh;
  }
  // Only the models with a negative η count: another one of the other kind changes no sentence.
  for (const DiagnosticFlag& f : diagnostic_flags(rows, {"C"})) {
    if (f.code == "negative_eta") {
      EXPECT_NE(f.en.find("not an error"), std::string::npos);
    }
  }
}

// A wide θ range of a model whose column looks like the other kind may come
// from that choice too: the sentence says so instead of reading the range as
// how the model handles the two characteristics, in both languages.
TEST(DiagnosticFlags, AWideThetaOfAColumnOfTheOtherKindCarriesTheSameCaveat) {
  const std::vector<ModelRow> rows{row("A", 0.01, -0.1, 0.2, -0.1, 0.5), row("B", 0.01, 0.2, -0.3, -0.3, 0.4)};
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{}, {"B"}, {"A", "B"}}) {
    std::vector<DiagnosticFlag> flags = flags_of(rows, wrong);
    std::erase_if(flags, [](const DiagnosticFlag& f) { return f.code != "wide_theta"; });
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].models, "A, B");
    std::string names, names_zh;
    for (const std::string& w : wrong) {
      names += (names.empty() ? "" : ", ") + w;
      names_zh += (names_zh.empty() ? "" : "、") + w;
    }
    EXPECT_EQ(flags[0].en.find("handles one spatial characteristic well") == std::string::npos, !wrong.empty())
        << flags[0].en;
    if (wrong.empty()) continue;
    EXPECT_NE(flags[0].en.find("The columns of " + names + " do not look like what \"The model columns hold\" says"),
              std::string::npos) << flags[0].en;
    EXPECT_NE(flags[0].zh.find(names_zh + " 的字段看起来与“模型字段的内容”所选的不符"), std::string::npos) << flags[0].zh;
  }
}

}  // namespace
}  // namespace morvex::methods::dsi
