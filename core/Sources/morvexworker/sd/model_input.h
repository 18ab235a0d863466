#pragma once
// The model input the "select" and "cv" steps share: the chosen variables in
// catalogue order with their whole sample columns, the used samples (finite y
// and location) with their spatial blocks, and the selection settings.
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "gcf/catalog.h"
#include "gcf/learner_params.h"
#include "gcf/step_names.h"
#include "sd/method.h"

namespace morvex::sd {

struct ModelInput {
  std::vector<std::string> names;
  std::vector<std::string> groups;
  std::vector<std::string> categories;  // "X" marks a raw covariate
  std::vector<std::vector<double>> values;  // whole columns of the samples table
  std::vector<int64_t> rows;                // used samples, ascending record numbers
  std::vector<double> y;
  std::vector<std::string> blocks;
  gcf::SelectParams select;
  // The field step's catalogue as this step read it, once.
  std::shared_ptr<const gcf::CatalogRows> catalog;
  int64_t n_without_y = 0;
  int64_t n_without_location = 0;
};

ModelInput read_model_input(const Params& params, const Inputs& inputs, Context& ctx, const Method& method);

}  // namespace morvex::sd
