/*
 * Grows a random-forest regression on chosen rows of a model's columns and predicts other rows
 * with it. rf_fit picks the columns by name and gathers the training matrix; rf_predict gathers
 * its rows from the same columns, so both agree on column order, and rf_fit_predict chains the
 * two. The two response checks stand apart: the fitting functions run neither, so a caller that
 * wants their messages must call them first. Row numbers index the model's columns, while
 * responses go by position in the training list.
 */
#include "gcf/forest_fit.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/response_check.h"
#include "gcf/arith.h"
#include "gcf/blocks.h"
#include "stats/summary.h"

namespace morvex::gcf {

void check_forest_response(std::span<const double> y, const std::string& field) {
  // Infinite values are looked for first, because they would also make the standard deviation
  // non-finite and be reported as an overflow. NaN passes this loop.
  for (double v : y) {
    if (std::isinf(v)) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The response '" + field + "' has an infinite value at a sample; the forest cannot use it.",
                  "响应变量“" + field + "”在样本上有无穷值，随机森林无法使用。");
    }
  }
  // The standard deviation of a single value is undefined, so shorter input skips this test rather
  // than being called too large.
  if (y.size() >= 2 && !std::isfinite(r::sd(y, true))) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "The response '" + field +
                    "' has values too large for the forest (their standard deviation overflows); "
                    "rescale it, e.g. divide by a power of ten.",
                "响应变量“" + field + "”的数值过大，随机森林无法处理（标准差溢出）；请先缩放，例如除以 10 的幂。");
  }
  // One value at every sample leaves nothing to explain: every forest predicts
  // it exactly and every R² of the cross-validation is 0 / 0.
  check_response_varies(y, field,
                        {"the models would use",
                         "there is nothing for the covariates to explain, and the cross-validated R² would be undefined",
                         "模型要使用的", "没有可供协变量解释的变化，交叉验证的 R² 也无定义"});
}

void check_response_present(std::span<const double> y, const std::string& field) {
  // Empty input passes, and one value that is not NaN is enough: NaN, 3, NaN is accepted. An
  // infinite value counts as present here and is left to check_forest_response.
  if (y.empty() || std::any_of(y.begin(), y.end(), [](double v) { return !std::isnan(v); })) return;
  const std::string n = std::to_string(y.size());
  throw_error(MORVEX_E_INVALID_INPUT,
              "The response '" + field + "' has no value at any of the " + n +
                  " samples on the grid. Choose the field that holds the measured values.",
              "响应变量“" + field + "”在格网上的全部 " + n + " 个样本上都没有值。请选择存有观测值的字段。");
}

template <class A>
RowForest rf_fit(const ModelData<A>& model, std::span<const std::string> variables, std::span<const int64_t> train_rows,
                 std::span<const double> y, int32_t trees, int32_t seed) {
  RowForest forest;
  for (const std::string& name : variables) {
    for (size_t i = 0; i < model.features.size(); ++i) {
      if (model.features[i] == name) {
        // The columns are views, not copies, so the storage behind model.values must outlive the
        // returned forest. Their order follows the requested names, not the model.
        forest.columns.emplace_back(model.values[i]);
        break;
      }
    }
  }
  // Counts the columns found, not the names asked for, so skipped names also lower mtry. If none
  // is found, p is 0 and randomForest raises its dimension error.
  const int64_t p = static_cast<int64_t>(forest.columns.size());
  const int64_t n = static_cast<int64_t>(train_rows.size());
  // The centre is the same in every flavour, and is R's mean as R computes it:
  // in a node whose responses are all equal every split gain is rounding
  // noise around the centred mean, and R breaks those ties by its own noise.
  const double centre = r::mean_long_double(y);
  // Plain division would give 0 below three columns, hence the floor: p = 2 gives 1, 6 gives 2 and
  // 30 gives 10.
  const int32_t mtry = p < 6 ? 1 : static_cast<int32_t>(p / 3);
  const std::vector<double> x = gather_rows(forest.columns, train_rows);
  forest.fit = r::randomForest(x, y, n, p, trees, mtry, 5, seed, centre);
  return forest;
}

std::vector<double> rf_predict(const RowForest& forest, std::span<const int64_t> rows) {
  // Builds its own matrix and leaves the forest untouched; an empty row list gives an empty
  // result.
  const std::vector<double> xnew = gather_rows(forest.columns, rows);
  return r::predict_randomForest(forest.fit, xnew, static_cast<int64_t>(rows.size()));
}

template <class A>
std::vector<double> rf_fit_predict(const ModelData<A>& model, std::span<const std::string> variables,
                                   std::span<const int64_t> train_rows, std::span<const double> y,
                                   std::span<const int64_t> predict_rows, int32_t trees, int32_t seed) {
  // The forest is a temporary that lasts until the prediction returns, so each call pays for a
  // fit; to predict several row sets, keep the result of rf_fit.
  return rf_predict(rf_fit(model, variables, train_rows, y, trees, seed), predict_rows);
}

// The template bodies are in this source file, so other units can link only the flavours
// instantiated here; a new one needs a line for each of the two functions.
template RowForest rf_fit<BuiltinArith>(const ModelData<BuiltinArith>&, std::span<const std::string>,
                                        std::span<const int64_t>, std::span<const double>, int32_t, int32_t);
template RowForest rf_fit<RLinuxArith>(const ModelData<RLinuxArith>&, std::span<const std::string>,
                                       std::span<const int64_t>, std::span<const double>, int32_t, int32_t);
template RowForest rf_fit<RArm64Arith>(const ModelData<RArm64Arith>&, std::span<const std::string>,
                                       std::span<const int64_t>, std::span<const double>, int32_t, int32_t);
template std::vector<double> rf_fit_predict<BuiltinArith>(const ModelData<BuiltinArith>&, std::span<const std::string>,
                                                          std::span<const int64_t>, std::span<const double>,
                                                          std::span<const int64_t>, int32_t, int32_t);
template std::vector<double> rf_fit_predict<RLinuxArith>(const ModelData<RLinuxArith>&, std::span<const std::string>,
                                                         std::span<const int64_t>, std::span<const double>,
                                                         std::span<const int64_t>, int32_t, int32_t);
template std::vector<double> rf_fit_predict<RArm64Arith>(const ModelData<RArm64Arith>&, std::span<const std::string>,
                                                         std::span<const int64_t>, std::span<const double>,
                                                         std::span<const int64_t>, int32_t, int32_t);

}  // namespace morvex::gcf
