// The result tables "sie", "profile" and, with a fold field, "folds".
#include <optional>
#include <string>

#include "core/column.h"
#include "core/result.h"
#include "sie/sie_runner.h"

namespace morvex::methods {

// Turns the per-model results and their summary into long-format output tables on the result.
// Names, summary vectors and results are all in the run's model order, so index m means the same
// model in each of them. The tables are appended in a fixed order, and the fold table comes last
// because its absence ends the function early.
void add_tables(Result& result, const Data& all, const std::vector<ModelResult>& results,
                const ModelSummary& summary) {
  using Strings = std::vector<std::optional<std::string>>;
  {
    Strings model(all.names.begin(), all.names.end());
    Output& t = result.add_table("sie");
    t.columns.push_back(make_string_column("model", std::move(model)));
    t.columns.push_back(make_numeric_column("E", summary.E));
    t.columns.push_back(make_numeric_column("E_se", summary.E_se));
    t.columns.push_back(make_numeric_column("R2", summary.R2));
    t.columns.push_back(make_numeric_column("R2_se", summary.R2_se));
    t.columns.push_back(make_numeric_column("R2_pooled", summary.R2_pooled));
    // The summary's chance levels are set apart from its other vectors; while they are empty the
    // table simply has no such column, rather than one of the wrong length.
    if (!summary.E_chance.empty()) t.columns.push_back(make_numeric_column("E_chance", summary.E_chance));
  }
  {
    Strings model;
    std::vector<int32_t> n_grid, cells;
    std::vector<double> iy, ie, er, bias, weight;
    // One row per model and scale, model by model: 2 models with 3 scales each give 6 rows, the
    // name repeated on each. All eight vectors grow together, so they end equally long.
    for (size_t m = 0; m < results.size(); ++m) {
      for (const sie::ScaleProfile& row : results[m].profile) {
        model.emplace_back(all.names[m]);
        n_grid.push_back(static_cast<int32_t>(row.n_grid));
        cells.push_back(row.cells);
        iy.push_back(row.I_Y_S);
        ie.push_back(row.I_e_S);
        er.push_back(row.E_r);
        bias.push_back(row.bias);
        weight.push_back(row.weight);
      }
    }
    // Added only once the vectors are filled; the block ends the reference's life before another
    // table is added.
    Output& t = result.add_table("profile");
    t.columns.push_back(make_string_column("model", std::move(model)));
    t.columns.push_back(make_integer_column("n_grid", std::move(n_grid)));
    t.columns.push_back(make_integer_column("cells", std::move(cells)));
    t.columns.push_back(make_numeric_column("I_Y_S", std::move(iy)));
    t.columns.push_back(make_numeric_column("I_e_S", std::move(ie)));
    t.columns.push_back(make_numeric_column("E_r", std::move(er)));
    t.columns.push_back(make_numeric_column("bias", std::move(bias)));
    t.columns.push_back(make_numeric_column("weight", std::move(weight)));
  }
  if (all.folds.empty()) return;
  Strings model, fold;
  std::vector<int32_t> n;
  std::vector<double> e, r2;
  for (size_t m = 0; m < results.size(); ++m) {
    const ModelResult& r = results[m];
    // Labels, sizes and R2 are read at fold_E's index without a check, so they must be at least as
    // long as it. A fold whose E is NaN still gets its row.
    for (size_t i = 0; i < r.fold_E.size(); ++i) {
      model.emplace_back(all.names[m]);
      fold.emplace_back(r.fold_labels[i]);
      n.push_back(r.fold_sizes[i]);
      e.push_back(r.fold_E[i]);
      r2.push_back(r.fold_R2[i]);
    }
  }
  Output& t = result.add_table("folds");
  t.columns.push_back(make_string_column("model", std::move(model)));
  t.columns.push_back(make_string_column("fold", std::move(fold)));
  t.columns.push_back(make_integer_column("n", std::move(n)));
  t.columns.push_back(make_numeric_column("E", std::move(e)));
  t.columns.push_back(make_numeric_column("R2", std::move(r2)));
}

}  // namespace morvex::methods
