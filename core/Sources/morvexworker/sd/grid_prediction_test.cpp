/*
 * Runs predict_grid on a tiny data set whose generator is a stub returning fixed lists, so each
 * test decides exactly what the grid holds. One test gives lists of the wrong shape and expects an
 * error; the other removes single cells and compares a serial run with a parallel one.
 */
#include "sd/grid_prediction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "sd/sd_test_fixture.h"
#include "stats/na.h"

namespace morvex::sd {
namespace {

// 20 samples with a raw covariate a and a generated g; a grid of 6 cells on
// which the descriptor's generator answers with the given lists.
struct Small {
  ModelInput in;
  FieldInput grid;
  gcf::SelectionResult selection;
  gcf::CVParams cv;
  std::vector<VariableSpec> specs;
  Method method;

  explicit Small(std::vector<std::vector<double>> generated) {
    in.names = {"a", "g"};
    in.groups = {"a", "a"};
    in.categories = {"X", "SDO_p"};
    in.values.resize(2);
    for (int r = 0; r < 20; ++r) {
      in.values[0].push_back(r);
      in.values[1].push_back(r % 5);
      in.rows.push_back(r);
      // The response is 2a + g, so both variables carry signal: sample 7 has a = 7, g = 2 and y =
      // 16.
      in.y.push_back(2.0 * r + (r % 5));
    }
    grid.grid = "grid";
    grid.grid_x = {0, 1, 2, 3, 4, 5};
    grid.grid_y = {0, 0, 0, 1, 1, 1};
    grid.covariates = {"a"};
    grid.grid_values = {{1, 5, 9, 13, 17, 3}};
    selection.raw = {"a"};
    selection.selected = {"g"};
    selection.variables = {"a", "g"};
    cv.trees = 5;
    VariableSpec g;
    g.name = "g";
    g.group = "a";
    specs = {g};
    // The lists are captured by value because the stub is called after the constructor's argument
    // is gone.
    method.generate = [generated](const std::vector<VariableSpec>&, const FieldInput&, Context&, double, double) {
      return generated;
    };
  }

  GridPrediction run(bool parallel) {
    Context ctx = testing::quiet_context(4, parallel ? 0 : 1);
    return predict_grid(in, grid, selection, cv, specs, parallel, ctx, method);
  }
};

TEST(SdGridPrediction, ListsOfAnotherLengthAreRefusedBeforeUse) {
  // In turn: one empty list, one list of 3 values for 6 cells, and no list at all for one
  // variable. The first two fail on the length of the list, the last on the number of lists.
  for (const auto& generated : std::vector<std::vector<std::vector<double>>>{{{}}, {{1, 2, 3}}, {}}) {
    Small s(generated);
    try {
      s.run(true);
      ADD_FAILURE() << "no error for " << generated.size() << " lists";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), 7);
    }
  }
}

TEST(SdGridPrediction, CellsMissingAValueStayUnpredicted) {
  Small s({{0, 1, std::nan(""), 3, 4, 2}});
  // Cell 4 has finite values of a and g (17 and 4), so only its coordinate can exclude it; cell 2
  // is excluded by its generated value.
  s.grid.grid_y[4] = std::nan("");
  const GridPrediction serial = s.run(false);
  const GridPrediction parallel = s.run(true);
  ASSERT_EQ(serial.base.size(), 6u);
  for (size_t c = 0; c < 6; ++c) {
    const bool missing = c == 2 || c == 4;
    // Base is NA at cell 2 although a is 9 there, because both forests share one set of usable
    // cells.
    EXPECT_EQ(r::is_na(serial.base[c]), missing) << c;
    EXPECT_EQ(r::is_na(serial.model[c]), missing) << c;
    EXPECT_EQ(r::is_na(serial.diff[c]), missing) << c;
    if (!missing) {
      EXPECT_EQ(serial.diff[c], serial.model[c] - serial.base[c]);
      // Exact equality is intended: the result must not depend on how the tasks are scheduled.
      EXPECT_EQ(serial.base[c], parallel.base[c]);
      EXPECT_EQ(serial.model[c], parallel.model[c]);
    }
  }
  ASSERT_EQ(serial.generated.size(), 1u);
  // The generator's list is returned as it came, beside the predictions.
  EXPECT_EQ(serial.generated[0][1], 1);
  Small none({{std::nan(""), std::nan(""), std::nan(""), std::nan(""), std::nan(""), std::nan("")}});
  EXPECT_TRUE(morvex::testing::raises([&] { none.run(true); }, 2,
                                      "No grid cell has a value of every variable of the model, so nothing can be "
                                      "predicted.",
                                      "没有格元同时具备模型全部变量的值，无法预测。"));
}

}  // namespace
}  // namespace morvex::sd
