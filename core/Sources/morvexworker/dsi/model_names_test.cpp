#include "dsi/model_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "dsi/model_order.h"
#include "property.h"

namespace morvex::methods::dsi {
namespace {

using Names = std::vector<std::string>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ModelNames, PrefixesComeOffAndNamesStayUnique) {
  struct Case {
    Names columns;
    bool predictions;
    Names expected;
  };
  const Case cases[] = {
      {{"residual_RF", "Residual_lm", "error", "err"}, false, {"RF", "lm", "model", "err"}},
      {{"pred", "prediction_gbm", "Predicted_x", "pred_y"}, true, {"model", "gbm", "x", "y"}},
      {{"prediction"}, true, {"model"}},
      {{"pred_a", "residual_a"}, false, {"pred_a", "a"}},
      // A bare prefix with its underscore leaves an empty name, made unique as R does.
      {{"ERROR_", "error_", "residual_"}, false, {"", ".1", ".2"}},
      {{"errors_x", "residualx"}, false, {"errors_x", "residualx"}},
      {{"error", "residual", "error_model"}, false, {"model", "model.1", "model.2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(model_names(c.columns, c.predictions), c.expected);
}

TEST(ModelNames, MakeUniqueAsR) {
  // R: make.unique(c("a", "a", "a.1")); make.unique(c("b", "b", "b"))
  EXPECT_EQ(make_unique({"a", "a", "a.1"}), (Names{"a", "a.2", "a.1"}));
  EXPECT_EQ(make_unique({"b", "b", "b"}), (Names{"b", "b.1", "b.2"}));
  EXPECT_EQ(make_unique({"x", "x.1", "x", "x"}), (Names{"x", "x.1", "x.2", "x.3"}));
  EXPECT_EQ(make_unique({}), Names{});
}

TEST(CollateLess, PunctuationDigitsLettersLowerFirst) {
  Names v{"b", "A", "a", "_x", "10", "B"};
  std::stable_sort(v.begin(), v.end(), collate_less);
  EXPECT_EQ(v, (Names{"_x", "10", "a", "A", "b", "B"}));
  Names w{"ab", "a", "a b", "a-b", "a_b", "\xc3\xa9", "z", "aB", "Ab"};
  std::stable_sort(w.begin(), w.end(), collate_less);
  EXPECT_EQ(w, (Names{"a", "a b", "a_b", "a-b", "ab", "aB", "Ab", "z", "\xc3\xa9"}));
  EXPECT_FALSE(collate_less("a", "a"));
}

ModelRow row(const char* name, double theta_max, double theta_probable) {
  ModelRow r;
  r.name = name;
  r.theta_max = theta_max;
  r.theta_probable = theta_probable;
  return r;
}

TEST(ModelOrder, ByTheta) {
  const std::vector<ModelRow> rows{row("p", 0.7, 0.5), row("q", kNaN, 0.8), row("r", 0.7, 0.6),
                                   row("s", 0.9, 0.1)};
  EXPECT_EQ(order_by_theta(rows), (std::vector<int64_t>{3, 2, 0, 1}));
  const std::vector<ModelRow> ties{row("a", kNaN, kNaN), row("b", 0.2, kNaN), row("c", 0.2, kNaN),
                                   row("d", kNaN, 0.3)};
  EXPECT_EQ(order_by_theta(ties), (std::vector<int64_t>{1, 2, 3, 0}));
  EXPECT_TRUE(order_by_theta({}).empty());
}

TEST(ModelOrder, ByThetaThenName) {
  EXPECT_EQ(order_by_theta_then_name({row("b", 0.5, 0.1), row("a", 0.5, 0.9)}),
            (std::vector<int64_t>{1, 0}));
  const std::vector<ModelRow> rows{row("B", kNaN, 0), row("c", 0.9, 0), row("a", kNaN, 0),
                                   row("b", 0.9, 0), row("z", 0.95, 0)};
  EXPECT_EQ(order_by_theta_then_name(rows), (std::vector<int64_t>{4, 3, 1, 2, 0}));
}

// θ has no test: two θ₃ that print alike at three decimals (the trial's
// 1.0089148255367 and 1.0089148255371) are tied, and the next key or the
// models' order decides; 1.0084 and 1.0096 print apart and are ordered.
TEST(ModelOrder, ThetasThatPrintAlikeAreTied) {
  const std::vector<ModelRow> rows{row("p_good", 1.008914825536722, 0.9), row("p_bad", 0.358, 0.3),
                                   row("p_e12", 1.0089148255371045, 0.9)};
  EXPECT_EQ(order_by_theta(rows), (std::vector<int64_t>{0, 2, 1}));
  EXPECT_EQ(order_by_theta_then_name(rows), (std::vector<int64_t>{2, 0, 1}));  // equal θ by name
  const std::vector<ModelRow> probable{row("a", 0.50001, 0.2), row("b", 0.49999, 0.2000001), row("c", 0.5, 0.7)};
  EXPECT_EQ(order_by_theta(probable), (std::vector<int64_t>{2, 0, 1}));
  const std::vector<ModelRow> apart{row("a", 1.0084, 0.1), row("b", 1.0096, 0.1)};
  EXPECT_EQ(order_by_theta(apart), (std::vector<int64_t>{1, 0}));
}

// One order for every table and chart: θ₃ as printed ranks the models whose θ₃
// is a share; tied ones keep the order given and share a rank; a model that
// overshoots (θ₂ above 1, residual I significantly negative) follows unranked,
// and where θ cannot rank, the order is the models' own.
TEST(ModelOrder, OneOrderRanksSharesAloneAndTiesShareARank) {
  const auto model = [](const char* name, double t2, double t3, double resid_i, double resid_p) {
    ModelRow r = row(name, t3, t2);
    r.theta_min = 0.9;
    r.delta0_moran = 0.5;
    r.moran_p_data = 1e-9;
    r.deltar_moran = resid_i;
    r.moran_p_resid = resid_p;
    return r;
  };
  const std::vector<ModelRow> rows{model("m_over", 1.007, 1.0012306, -0.459, 0.999999),
                                   model("m_half", 0.6, 0.7, 0.2, 0.01),
                                   model("m_fit", 1.0001, 1.000138, 0.01, 0.3),
                                   model("m_rand", 1.0002, 1.000164, -0.01, 0.7)};
  const ModelOrder o = decide_model_order(rows, {}, 900, true);
  EXPECT_EQ(o.order, (std::vector<int64_t>{2, 3, 1, 0}));
  EXPECT_EQ(o.rank, (std::vector<int32_t>{0, 3, 1, 1}));
  EXPECT_FALSE(theta_is_a_share(rows[0], 900));
  const ModelOrder given = decide_model_order(rows, {}, 900, false);
  EXPECT_EQ(given.order, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(given.rank, (std::vector<int32_t>{0, 0, 0, 0}));
}

// A model worse than the response's mean (R² below 0 as printed) may hold less
// structure in its residuals only because its errors dilute it: θ₃ ranks it
// not, and it follows the ranked models in its given order, whatever its θ₃.
TEST(ModelOrder, AModelWorseThanTheMeanIsNotRankedAndDoesNotLead) {
  const auto model = [](const char* name, double t3) {
    ModelRow r = row(name, t3, 0.5);
    r.theta_min = 0.3;
    r.delta0_moran = 0.445;
    r.moran_p_data = 1e-9;
    r.deltar_moran = 0.2;
    r.moran_p_resid = 0.01;
    return r;
  };
  // The trial's p_b: noise around the mean, R² −0.636, θ₃ 0.562.
  const std::vector<ModelRow> rows{model("p_a", 0.31), model("p_a2", 0.30), model("p_b", 0.562), model("p_c", 0.40)};
  struct Case {
    std::vector<double> r2;
    std::vector<int64_t> order;
    std::vector<int32_t> rank;
  };
  const Case cases[] = {
      {{0.5, 0.5, -0.636, 0.5}, {3, 0, 1, 2}, {2, 3, 0, 1}},
      {{0.5, 0.5, 0.2, 0.5}, {2, 3, 0, 1}, {3, 4, 1, 2}},
      // −0.0004 prints as −0.000, not below 0; −0.0006 prints as −0.001.
      {{0.5, 0.5, -0.0004, 0.5}, {2, 3, 0, 1}, {3, 4, 1, 2}},
      {{0.5, 0.5, -0.0006, 0.5}, {3, 0, 1, 2}, {2, 3, 0, 1}},
      // Worse-than-the-mean models keep their given order among the unranked.
      {{-0.1, 0.5, -0.636, -2.0}, {1, 0, 2, 3}, {0, 1, 0, 0}},
      {{-1, -1, -1, -1}, {0, 1, 2, 3}, {0, 0, 0, 0}},
      // An R² not computed (no complete row) says nothing against the model.
      {{kNaN, 0.5, -0.636, 0.5}, {3, 0, 1, 2}, {2, 3, 0, 1}},
  };
  for (const Case& c : cases) {
    const ModelOrder o = decide_model_order(rows, c.r2, 900, true);
    EXPECT_EQ(o.order, c.order);
    EXPECT_EQ(o.rank, c.rank);
    EXPECT_EQ(decide_model_order(rows, c.r2, 900, false).order, (std::vector<int64_t>{0, 1, 2, 3}));
  }
}

// Generated models (θ₃ and R² each on a grid of thousandths around 0, some
// NaN): no model whose R² reads below 0 is ranked, every ranked model comes
// before every unranked one, and the unranked keep their given order.
KESTROW_PROPERTY(ModelOrderProperty, NoModelWorseThanTheMeanIsRankedOrLeads, 200,
                 (std::vector<std::pair<std::int16_t, std::int16_t>> drawn)) {
  std::vector<ModelRow> rows;
  std::vector<double> r2;
  for (const auto& [theta, fit] : drawn) {
    ModelRow r = row("m", theta % 7 == 0 ? kNaN : (theta % 1200) / 1000.0, 0.4);
    r.theta_min = 0.3;
    r.delta0_moran = 0.445;
    r.moran_p_data = 1e-9;
    r.deltar_moran = 0.2;
    r.moran_p_resid = 0.01;
    rows.push_back(r);
    r2.push_back(fit % 11 == 0 ? kNaN : (fit % 3000) / 2000.0 + (fit % 5) * 1e-4);
  }
  const ModelOrder o = decide_model_order(rows, r2, 900, true);
  RC_ASSERT(o.order.size() == rows.size());
  bool unranked_seen = false;
  int64_t last_unranked = -1;
  for (int64_t i : o.order) {
    const auto k = static_cast<size_t>(i);
    if (worse_than_the_mean(r2[k])) RC_ASSERT(o.rank[k] == 0);
    if (o.rank[k] == 0) {
      RC_ASSERT(i > last_unranked);
      unranked_seen = true;
      last_unranked = i;
    } else {
      RC_ASSERT(!unranked_seen);
    }
  }
}

}  // namespace
}  // namespace morvex::methods::dsi
