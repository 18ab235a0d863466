// Models grouped by the rows on which their predictions are present: each group
// is evaluated on exactly its rows, and models of one pattern share one copy.
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/number_text.h"
#include "sie/sie_runner.h"

namespace morvex::methods {
namespace {

// Splits the models of one run by which rows their predictions cover, then reports what the split
// cost. build_groups gives each distinct pattern of present rows a group with its own copy of the
// observations, coordinates and folds, renumbered to the kept rows by at_rows, which does not
// check its indices. check_groups runs on that result together with the full data: it stops the
// run if a group has no rows, and otherwise warns of dropped rows, of equal row counts that hide
// different rows, and of lost folds.
template <class T>
std::vector<T> at_rows(const std::vector<T>& values, const std::vector<int64_t>& rows) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (int64_t r : rows) out.push_back(values[static_cast<size_t>(r)]);
  return out;
}

}  // namespace

// Groups come out in the order in which their patterns first appear among the models, and masks,
// kept_rows and groups stay parallel: index k means the same group in all three. The names,
// coordinates and predictions must match y and each other in length.
std::vector<ModelGroup> build_groups(const Data& all) {
  const size_t n = all.y.size();
  std::vector<std::vector<unsigned char>> masks;
  std::vector<std::vector<int64_t>> kept_rows;  // per group, its rows of the full data
  std::vector<ModelGroup> groups;
  for (size_t m = 0; m < all.preds.size(); ++m) {
    const std::vector<double>& pred = all.preds[m];
    std::vector<unsigned char> mask(pred.size());
    // NaN is the one value unequal to itself, so it marks a missing prediction; an infinite
    // prediction counts as present.
    for (size_t i = 0; i < pred.size(); ++i) mask[i] = pred[i] == pred[i] ? 1 : 0;
    size_t k = 0;
    while (k < masks.size() && masks[k] != mask) ++k;
    if (k == masks.size()) {
      // row_map takes a row of the full data to its place in the group, or -1 if dropped. With
      // rows 0, 1, 4 and 5 kept, a fold of rows 0, 2 and 5 becomes rows 0 and 3.
      std::vector<int64_t> row_map(n, -1);
      std::vector<int64_t> kept;
      for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == 0) continue;
        row_map[i] = static_cast<int64_t>(kept.size());
        kept.push_back(static_cast<int64_t>(i));
      }
      ModelGroup g;
      g.dropped = static_cast<int64_t>(n) - static_cast<int64_t>(kept.size());
      if (g.dropped != 0) {
        g.data.y = at_rows(all.y, kept);
        g.data.coord_x = at_rows(all.coord_x, kept);
        g.data.coord_y = at_rows(all.coord_y, kept);
        for (const Fold& f : all.folds) {
          Fold kept_fold;
          kept_fold.label = f.label;
          for (int64_t r : f.rows) {
            if (row_map[static_cast<size_t>(r)] >= 0) {
              kept_fold.rows.push_back(row_map[static_cast<size_t>(r)]);
            }
          }
          // A fold that loses all its rows is left out, so a group can have fewer folds than the
          // full data; check_groups reports the difference.
          if (!kept_fold.rows.empty()) g.data.folds.push_back(std::move(kept_fold));
        }
      } else {
        g.data.y = all.y;
        g.data.coord_x = all.coord_x;
        g.data.coord_y = all.coord_y;
        g.data.folds = all.folds;
      }
      masks.push_back(std::move(mask));
      kept_rows.push_back(std::move(kept));
      groups.push_back(std::move(g));
    }
    // Taken only after the push_back above, which may move the groups in memory.
    ModelGroup& g = groups[k];
    g.models.push_back(static_cast<int64_t>(m));
    g.data.names.push_back(all.names[m]);
    g.data.preds.push_back(g.dropped == 0 ? pred : at_rows(pred, kept_rows[k]));
  }
  return groups;
}

void check_groups(const std::vector<ModelGroup>& groups, const Data& all, Context& ctx) {
  for (size_t k = 0; k < groups.size(); ++k) {
    const ModelGroup& g = groups[k];
    // Happens when no prediction of the group is present. The group was created for a model, so
    // names.front() exists.
    if (g.data.y.empty()) {
      const std::string& name = g.data.names.front();
      throw_error(MORVEX_E_INVALID_INPUT, "Prediction field '" + name + "' has no values.",
                  "预测字段“" + name + "”没有取值。");
    }
    // A group with all rows also keeps all folds, so the checks below have nothing to say of it.
    if (g.dropped == 0) continue;
    const std::string dropped = std::to_string(g.dropped);
    const std::string used = std::to_string(g.data.y.size());
    for (const std::string& name : g.data.names) {
      ctx.warn("Model '" + name + "': " + count_text(g.dropped, "row", "rows") +
                   " with a missing prediction dropped; " + used + " used.",
               "模型“" + name + "”：删除了 " + dropped + " 个预测值缺失的观测，使用 " + used + " 个。");
    }
    // A set of as many rows as an earlier one's is still other rows: said, so
    // that no count reads as the same data. Each names the nearest such set
    // before it, so that every set of one count is told from the others.
    for (size_t j = k; j-- > 0;) {
      // One mask makes one group, so an equal count here means different rows. The complete set
      // cannot match, since g has dropped at least one row.
      if (groups[j].data.y.size() != g.data.y.size()) continue;
      const std::string& earlier = groups[j].data.names.front();
      for (const std::string& name : g.data.names)
        ctx.warn("Model '" + name + "': its " + used + " rows are not those of model '" + earlier +
                     "', which rests on as many: the two are not compared.",
                 "模型“" + name + "”：其 " + used + " 个观测与同样使用这么多观测的模型“" + earlier +
                     "”并不相同：二者不作比较。");
      break;
    }
    // Without a fold field both sizes are 0 and nothing is said.
    if (g.data.folds.size() < all.folds.size()) {
      const auto lost = static_cast<int64_t>(all.folds.size() - g.data.folds.size());
      const auto kept = static_cast<int64_t>(g.data.folds.size());
      for (const std::string& name : g.data.names) {
        ctx.warn("Model '" + name + "': " + count_text(lost, "fold", "folds") + (lost == 1 ? " has" : " have") +
                     " no prediction left; fold statistics use " + count_text(kept, "fold", "folds") + ".",
                 "模型“" + name + "”：有 " + std::to_string(lost) + " 折没有剩余的预测值；各折统计只用 " + std::to_string(kept) +
                     " 折。");
      }
    }
  }
}

}  // namespace morvex::methods
