#pragma once
// The learner of every model cross-validation compares: one R-compatible
// randomForest regression on chosen data rows over named variables, predicting
// other rows. mtry is 1 below six columns and p / 3 from six, node size 5.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gcf/model_data.h"
#include "learners/random_forest.h"

namespace morvex::gcf {

// The response a forest is grown on, named by its field: error code 2 when a
// value is infinite, the values spread too far for their squares to sum
// (the forest's split gains would all be NaN), or one value at every sample
// (nothing to explain, every R² undefined).
void check_forest_response(std::span<const double> y, const std::string& field);
// The response at the samples on the grid, before those without it are left
// out: error code 2 when none has a value, so that the reason given is the
// response and not the samples' places.
void check_response_present(std::span<const double> y, const std::string& field);

// A forest grown on chosen data rows, with the columns it was grown on, so
// that rows can be predicted later, a part at a time and from several threads.
struct RowForest {
  r::RandomForestFit fit;
  std::vector<std::span<const double>> columns;
};

// Each name takes the first variable of that name; unknown names are skipped,
// a repeated name gives its column twice.
template <class A>
RowForest rf_fit(const ModelData<A>& model, std::span<const std::string> variables, std::span<const int64_t> train_rows,
                 std::span<const double> y, int32_t trees, int32_t seed);

// The forest's prediction at each row; a row's value does not depend on the
// other rows predicted with it.
std::vector<double> rf_predict(const RowForest& forest, std::span<const int64_t> rows);

template <class A>
std::vector<double> rf_fit_predict(const ModelData<A>& model, std::span<const std::string> variables,
                                   std::span<const int64_t> train_rows, std::span<const double> y,
                                   std::span<const int64_t> predict_rows, int32_t trees, int32_t seed);

}  // namespace morvex::gcf
