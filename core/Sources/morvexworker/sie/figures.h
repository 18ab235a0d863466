#pragma once
// The figure of an "sie" run: SIE by model, SIE by grid scale and SIE against R²,
// one multi-panel chart added under the id "sier2".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace morvex {
class Result;
}

namespace morvex::methods::sie {

struct FigureInput {
  std::vector<std::string> models;
  std::vector<int32_t> scales;
  std::vector<double> sie_values;
  std::vector<double> r2_values;  // mean fold R² with folds, else on all rows
  std::vector<double> sie_se;     // with folds only
  std::vector<double> r2_se;      // with folds only
  bool has_folds = false;
  // Where E cannot rank the models (the largest does not lie above its chance
  // level, or they rest on different rows) panel a lists them in the order
  // given, and says why.
  bool e_within_chance = false;
  bool other_rows = false;
  // With folds: a paired test of E over them does not tell the largest from
  // every other, so no order of the bars is borne out either.
  bool e_not_told_apart = false;
  // Without folds: another model's E lies above its chance level too, and no
  // test tells the two apart.
  bool e_untested = false;
  // The models sharing the largest E within rounding, where several do.
  std::vector<std::string> e_leaders;
  std::vector<std::vector<double>> scale_sie;  // per model, E_r at each entry of scales
};

void add_figures(Result& result, const FigureInput& input);

// The figure's pieces, in the shapes every report's charts share.
Json base_chart(std::string_view kind, std::string_view id, Json title, double width,
                double height, uint64_t n_models);
Json text(std::string_view en, std::string_view zh);
Json string_column(std::string_view name, const std::vector<std::string>& values, Json label);
Json number_column(std::string_view name, const std::vector<double>& values, Json label);
Json chart_data(std::vector<Json>&& columns);
Json axis(Json title, bool zero);
Json array_of_one(Json value);

}  // namespace morvex::methods::sie
