#pragma once
// The variables that selection and validation share: four parallel lists, one
// entry per variable. Category "X" marks a raw covariate, anything else a
// candidate. The flavour tag only tells the three instances apart.
#include <string>
#include <utility>
#include <vector>

namespace morvex::gcf {

template <class A>
struct ModelData {
  ModelData() = default;
  ModelData(std::vector<std::string> features_in, std::vector<std::string> groups_in,
            std::vector<std::string> categories_in, std::vector<std::vector<double>> values_in)
      : features(std::move(features_in)),
        groups(std::move(groups_in)),
        categories(std::move(categories_in)),
        values(std::move(values_in)) {}

  std::vector<std::string> features;
  std::vector<std::string> groups;
  std::vector<std::string> categories;
  // One column per variable, indexed by data row.
  std::vector<std::vector<double>> values;
};

}  // namespace morvex::gcf
