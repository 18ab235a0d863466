/*
 * Predicts the usable grid cells with two forests and puts the results back at the cells' own
 * positions. predict_grid has the generator compute the variables at the cells, then calls
 * add_grid_variable once per raw covariate and once per generated variable; each call appends a
 * column to one table and clears the flag of cells without a finite value. The flags must be final
 * before the list of cell rows is built from them. One loop fits the forests and a second reads
 * them, so the two loops cannot be merged.
 */
#include "sd/grid_prediction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"
#include "core/name_positions.h"
#include "core/thread_pool.h"
#include "gcf/arith.h"
#include "gcf/cross_validation.h"
#include "gcf/for_tasks.h"
#include "gcf/forest_fit.h"
#include "gcf/model_data.h"
#include "stats/na.h"

namespace morvex::sd {
namespace {

using A = gcf::RArm64Arith;

// The samples rows of the grid model table come first, the grid cells after
// them, so the forests train on sample rows and predict cell rows of one table.
struct GridModel {
  gcf::ModelData<A> data;
  // Starts from the cell's coordinates and is only ever cleared afterwards, so 1 means nothing
  // added so far was missing there.
  std::vector<uint8_t> usable;  // per grid cell
};

// `variable_at` finds the names of `in`.
void add_grid_variable(GridModel& table, const ModelInput& in, const NamePositions& variable_at,
                       const std::string& name, const std::vector<double>& grid_values) {
  const size_t n = table.usable.size();
  // The generator and the grid reader promise one value per cell; a shorter
  // list would be read past its end below.
  if (grid_values.size() != n) {
    throw_error(MORVEX_E_INTERNAL,
                "The grid values of " + name + " do not have one value per grid cell (" +
                    std::to_string(grid_values.size()) + " for " + std::to_string(n) + ").",
                name + " 的格网值不是每个格元一个（" + std::to_string(n) + " 个格元，得到 " +
                    std::to_string(grid_values.size()) + " 个）。");
  }
  const size_t v = variable_at.of(name);
  // A position equal to the list's length means the name was not found, so this comes before v
  // indexes the values, groups and categories.
  if (v == in.names.size()) {
    throw_error(MORVEX_E_INTERNAL, "The variable “" + name + "” is not in the model input.",
                "变量“" + name + "”不在模型输入中。");
  }
  std::vector<double> column;
  column.reserve(in.values[v].size() + n);
  column.insert(column.end(), in.values[v].begin(), in.values[v].end());
  column.insert(column.end(), grid_values.begin(), grid_values.end());
  for (size_t c = 0; c < n; ++c) {
    // One missing value removes the cell from both forests, even if the raw-only forest does not
    // use this variable, so base and model cover the same cells.
    if (!std::isfinite(grid_values[c])) table.usable[c] = 0;
  }
  // These four lists are parallel: entry i of each describes the same variable, so they must grow
  // together.
  table.data.features.push_back(name);
  table.data.groups.push_back(in.groups[v]);
  table.data.categories.push_back(in.categories[v]);
  table.data.values.push_back(std::move(column));
}

}  // namespace

GridPrediction predict_grid(const ModelInput& in, const FieldInput& grid, const gcf::SelectionResult& selection,
                            const gcf::CVParams& cv, const std::vector<VariableSpec>& specs, bool parallel,
                            Context& ctx, const Method& method) {
  GridPrediction out;
  out.generated = method.generate(specs, grid, ctx, 0.7, 0.9);
  const size_t n = grid.grid_x.size();
  // Also the row of the first grid cell: with 20 samples, cell 2 is row 22.
  const int64_t records = in.values.empty() ? 0 : static_cast<int64_t>(in.values.front().size());

  GridModel table;
  table.usable.resize(n);
  for (size_t c = 0; c < n; ++c) table.usable[c] = std::isfinite(grid.grid_x[c]) && std::isfinite(grid.grid_y[c]);
  const NamePositions covariate_at(grid.covariates), variable_at(in.names);
  for (const std::string& raw : selection.raw) {
    const size_t at = covariate_at.of(raw);
    if (at == grid.covariates.size()) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The grid " + grid.grid + " has no field " + raw + ": the prediction needs every covariate on the grid.",
                  "格网 " + grid.grid + " 没有字段 " + raw + "：预测需要格网上有全部协变量。");
    }
    add_grid_variable(table, in, variable_at, raw, grid.grid_values[at]);
  }
  // Checked before the loop below indexes out.generated by position in specs.
  if (out.generated.size() != specs.size()) {
    throw_error(MORVEX_E_INTERNAL, "The generator returned a list per variable of another count.",
                "生成器返回的列表数与变量数不符。");
  }
  for (size_t k = 0; k < specs.size(); ++k) add_grid_variable(table, in, variable_at, specs[k].name, out.generated[k]);

  std::vector<int64_t> cells;
  for (size_t c = 0; c < n; ++c) {
    if (table.usable[c]) cells.push_back(records + static_cast<int64_t>(c));
  }
  if (cells.empty()) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "No grid cell has a value of every variable of the model, so nothing can be predicted.",
                "没有格元同时具备模型全部变量的值，无法预测。");
  }
  std::vector<int64_t> not_predicted;
  for (size_t c = 0; c < n; ++c) {
    if (!table.usable[c]) not_predicted.push_back(static_cast<int64_t>(c));
  }
  gcf::report_cells_not_predicted(not_predicted, n, ctx);

  // Both forests grow at once, one per task; their cells are then predicted a
  // part at a time, so the whole pool predicts.
  gcf::RowForest forests[2];
  // Task 0 takes the raw covariates, task 1 all selected variables. Each writes only its own
  // element of forests, so no lock is needed.
  gcf::for_tasks(ctx, 2, parallel, [&](int64_t i) {
    ctx.check_cancelled();
    const std::vector<std::string>& vars = i == 0 ? selection.raw : selection.variables;
    // Tree count and seed are the same for both, so the two fits differ only in their variables.
    forests[i] = gcf::rf_fit(table.data, vars, in.rows, in.y, cv.trees, cv.learner_seed);
  });
  const auto m = static_cast<int64_t>(cells.size());
  constexpr int64_t kCellsPerPart = 2048;
  const int64_t parts = chunk_count(m, kCellsPerPart);
  // Full length from the start, because the tasks write their parts in place and must not resize a
  // list they share.
  std::vector<double> predictions[2] = {std::vector<double>(cells.size()), std::vector<double>(cells.size())};
  gcf::for_tasks(ctx, 2 * parts, parallel, [&](int64_t k) {
    // The forest is the high part of k and the chunk the low part: with 3 parts, k = 4 gives
    // forest 4 / 3 = 1 and chunk 4 % 3 = 1.
    const int64_t f = k / parts;
    const auto [begin, end] = chunk_range(m, kCellsPerPart, k % parts);
    const std::vector<double> part =
        gcf::rf_predict(forests[f], std::span<const int64_t>(cells).subspan(static_cast<size_t>(begin),
                                                                            static_cast<size_t>(end - begin)));
    std::copy(part.begin(), part.end(), predictions[f].begin() + begin);
  });

  const double na = r::na_real();
  // NA everywhere first, since the loop below visits only the predicted cells.
  out.base.assign(n, na);
  out.model.assign(n, na);
  out.diff.assign(n, na);
  for (size_t j = 0; j < cells.size(); ++j) {
    // Undoes the row offset: with 20 samples, row 22 is cell 2 again.
    const auto c = static_cast<size_t>(cells[j] - records);
    out.base[c] = predictions[0][j];
    out.model[c] = predictions[1][j];
    out.diff[c] = predictions[1][j] - predictions[0][j];
  }
  return out;
}

}  // namespace morvex::sd
