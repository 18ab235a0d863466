/*
 * Turns the finished global DSI results into what the user receives: five tables, a field of
 * strata over all input points, warnings and a closing message. The model order is resolved once
 * into a list of row pointers, and every table with a row per model is filled from it, so their
 * rows line up. Rows, accuracies, ranks and residuals are indexed by the model's original
 * position, while finished columns are indexed by table row; the order vector translates between
 * them. Stratum codes are likewise moved from kept points to input points. Nothing in the inputs
 * is changed.
 */
#include "dsi/result_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/column.h"
#include "core/comparisons.h"
#include "core/context.h"
#include "core/error.h"
#include "core/result.h"
#include "dsi/diagnostic_flags.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

// Integer columns are 32-bit; a count beyond that is a fault, never a wrap.
int32_t narrow(int64_t v) {
  // The lowest 32-bit value is refused as well, since it marks a missing integer: -2147483647
  // passes, -2147483648 throws.
  if (v < std::numeric_limits<int32_t>::min() + 1 || v > std::numeric_limits<int32_t>::max()) {
    throw_error(MORVEX_E_INTERNAL, "DSI: a count does not fit a 32-bit column.",
                "DSI：计数超出 32 位整数列的范围。");
  }
  return static_cast<int32_t>(v);
}

// Reads one figure from each row through the given function. A NaN goes into the column as it is.
template <class F>
Column double_column(const char* name, const std::vector<const ModelRow*>& rows, F value) {
  std::vector<double> v;
  v.reserve(rows.size());
  for (const ModelRow* r : rows) v.push_back(value(*r));
  return make_numeric_column(name, std::move(v));
}

Column name_column(const std::vector<const ModelRow*>& rows) {
  std::vector<std::optional<std::string>> v;
  for (const ModelRow* r : rows) v.emplace_back(r->name);
  return make_string_column("model", std::move(v));
}

// The pointers refer into g.rows, so they hold only while that vector lives and isn't resized.
// With order {2, 0, 1} the first table row is g.rows[2].
std::vector<const ModelRow*> in_order(const GlobalDsi& g, const std::vector<int64_t>& order) {
  std::vector<const ModelRow*> rows;
  for (int64_t i : order) rows.push_back(&g.rows[static_cast<size_t>(i)]);
  return rows;
}

// Fills two tables from one list, so their shared columns can't drift apart. The p-values stand
// between the Moran and the q columns, and only when asked for.
void add_share_columns(Output& t, const std::vector<const ModelRow*>& rows, bool with_p) {
  t.columns.push_back(name_column(rows));
  t.columns.push_back(double_column("delta0_moran", rows, [](const ModelRow& r) { return r.delta0_moran; }));
  t.columns.push_back(double_column("deltar_moran", rows, [](const ModelRow& r) { return r.deltar_moran; }));
  if (with_p) {
    t.columns.push_back(double_column("moran_p_data", rows, [](const ModelRow& r) { return r.moran_p_data; }));
    t.columns.push_back(double_column("moran_p_resid", rows, [](const ModelRow& r) { return r.moran_p_resid; }));
  }
  t.columns.push_back(double_column("delta0_q", rows, [](const ModelRow& r) { return r.delta0_q; }));
  t.columns.push_back(double_column("deltar_q", rows, [](const ModelRow& r) { return r.deltar_q; }));
  t.columns.push_back(double_column("eta_autocorrelation", rows,
                                    [](const ModelRow& r) { return r.eta_autocorrelation; }));
  t.columns.push_back(double_column("eta_heterogeneity", rows,
                                    [](const ModelRow& r) { return r.eta_heterogeneity; }));
}

void add_theta_columns(Output& t, const std::vector<const ModelRow*>& rows) {
  t.columns.push_back(double_column("theta_min", rows, [](const ModelRow& r) { return r.theta_min; }));
  t.columns.push_back(double_column("theta_probable", rows,
                                    [](const ModelRow& r) { return r.theta_probable; }));
  t.columns.push_back(double_column("theta_max", rows, [](const ModelRow& r) { return r.theta_max; }));
}

}  // namespace

// Columns must be built before their vectors are moved away, and the closing message comes last,
// so a count that doesn't fit its column throws before anything is reported as computed.
void add_global_outputs(Result& result, const DsiSettings& settings, const DsiData& data,
                        const GlobalDsi& global, const std::string& target, Context& ctx) {
  const std::vector<const ModelRow*> ranked = in_order(global, global.order.order);
  {
    Output& t = result.add_table("dsi");
    add_share_columns(t, ranked, true);
    add_theta_columns(t, ranked);
  }
  add_share_columns(result.add_table("delta_eta"), ranked, false);
  {
    const std::vector<const ModelRow*> rows = ranked;
    std::vector<int32_t> n, rank;
    std::vector<double> r2, rmse, mae;
    // i is the model's original index, and the row it lands on is its place in the order. Accuracy
    // and rank are both looked up by i, so with order {2, 0, 1} the first row takes accuracy[2]
    // and rank[2].
    for (int64_t i : global.order.order) {
      const Accuracy& a = global.accuracy[static_cast<size_t>(i)];
      // Ranks count from 1; zero or less means the model has none and is written as NA.
      const int32_t at = global.order.rank[static_cast<size_t>(i)];
      rank.push_back(at > 0 ? at : r::kNaInteger);
      n.push_back(narrow(a.n));
      r2.push_back(a.r2);
      rmse.push_back(a.rmse);
      mae.push_back(a.mae);
    }
    // R² has no test of its own, but the models' errors fall on the same
    // rows: the highest R² stands out from another's only where a paired test
    // of their squared errors says so. NA for the highest itself.
    std::vector<double> paired_p(rows.size(), r::na_real());
    std::optional<size_t> best;
    // NaN is skipped, and only a strictly higher value replaces the best, so among equals the
    // first in the order wins: 0.7, 0.8, 0.8 gives row 1. If every R² is NaN there is no best, and
    // the whole p column stays NA.
    for (size_t k = 0; k < r2.size(); ++k)
      if (!std::isnan(r2[k]) && (!best || r2[k] > r2[*best])) best = k;
    // k is a table row, so it goes through the order to find the model's residuals. The vector is
    // copied before squaring, which leaves the data's residuals as they were.
    const auto squared = [&](size_t k) {
      std::vector<double> e = data.residuals[static_cast<size_t>(global.order.order[k])];
      for (double& v : e) v *= v;
      return e;
    };
    if (best) {
      const std::vector<double> top = squared(*best);
      // Rows without an R² aren't tested. A test that yields NaN doesn't overwrite the entry, so
      // the column shows NA there and not a bare NaN.
      for (size_t k = 0; k < r2.size(); ++k)
        if (k != *best && !std::isnan(r2[k]))
          if (const double p = cmp::paired_t_p(top, squared(k)); !std::isnan(p)) paired_p[k] = p;
    }
    Output& t = result.add_table("accuracy");
    t.columns.push_back(name_column(rows));
    t.columns.push_back(make_integer_column("n", std::move(n)));
    // r2 is moved out here, so the search for the best and the paired tests have to come before
    // this point.
    t.columns.push_back(make_numeric_column("R2", std::move(r2)));
    t.columns.push_back(make_numeric_column("RMSE", std::move(rmse)));
    t.columns.push_back(make_numeric_column("MAE", std::move(mae)));
    add_theta_columns(t, rows);
    t.columns.push_back(make_numeric_column("R2_paired_p", std::move(paired_p)));
    // 1 where the column's mean reads as the other kind than the one chosen:
    // every figure of that model then rests on a misread column, and the
    // report ranks nothing on it.
    std::vector<int32_t> other_kind;
    // Models are matched by name, and the comparison's true or false is stored as 1 or 0.
    for (const ModelRow* r : rows)
      other_kind.push_back(std::find(data.wrong_kind.begin(), data.wrong_kind.end(), r->name) != data.wrong_kind.end());
    t.columns.push_back(make_integer_column("other_kind", std::move(other_kind)));
    // The model's rank by θ₃ as printed (tied models share one), NA where it
    // has none: θ cannot rank, or its θ₃ is no share of structure removed.
    t.columns.push_back(make_integer_column("theta_rank", std::move(rank)));
  }
  {
    // The flags are worked out from a vector of rows, not pointers, so the rows are copied, in the
    // same order as the tables.
    std::vector<ModelRow> rows;
    for (const ModelRow* r : ranked) rows.push_back(*r);
    std::vector<std::optional<std::string>> flag, models, en, zh;
    for (const DiagnosticFlag& d : diagnostic_flags(rows, data.wrong_kind, data.n(), global.strata.count)) {
      // Each finding goes out as a warning as well as a table row. The code "none" gets its row
      // but no warning.
      if (d.code != "none") ctx.warn(d.en, d.zh);
      flag.emplace_back(d.code);
      // A flag that names no model gets a missing value, not an empty string.
      models.push_back(d.models.empty() ? std::nullopt : std::optional<std::string>(d.models));
      en.emplace_back(d.en);
      zh.emplace_back(d.zh);
    }
    Output& t = result.add_table("diagnostics");
    t.columns.push_back(make_string_column("flag", std::move(flag)));
    t.columns.push_back(make_string_column("models", std::move(models)));
    t.columns.push_back(make_string_column("en", std::move(en)));
    t.columns.push_back(make_string_column("zh", std::move(zh)));
  }
  {
    Output& t = result.add_table("summary");
    // This table has one row that describes the whole run.
    t.columns.push_back(make_integer_column("n", {narrow(data.n())}));
    t.columns.push_back(make_integer_column("dropped", {narrow(data.dropped())}));
    t.columns.push_back(make_integer_column("k", {data.k}));
    t.columns.push_back(make_string_column("distance", {settings.distance_text}));
    t.columns.push_back(make_string_column("strata_method", {global.strata.method}));
    t.columns.push_back(make_integer_column("n_strata", {global.strata.count}));
  }
  {
    // One code for every input point, including the dropped ones. All start as missing, and only
    // kept points are filled in below.
    std::vector<int32_t> codes(static_cast<size_t>(data.n_total),
                               std::numeric_limits<int32_t>::min());
    // The j-th code belongs to the j-th kept point, and data.rows[j] is that point's place in the
    // input. With five points, rows {0, 2, 4} and codes {1, 2, 1}, the field reads 1, missing, 2,
    // missing, 1.
    for (size_t j = 0; j < data.rows.size(); ++j) {
      codes[static_cast<size_t>(data.rows[j])] = global.strata.codes[j];
    }
    Output& f = result.add_fields("strata", target);
    f.columns.push_back(
        make_categorical_column("dsi_stratum", std::move(codes), global.strata.labels));
  }
  // The counts are turned into text once, so the English and Chinese messages give the same
  // figures.
  const std::string n = std::to_string(data.n());
  const std::string dropped = std::to_string(data.dropped());
  const std::string k = std::to_string(data.k);
  const std::string count = std::to_string(global.strata.count);
  ctx.info("Computed: " + n + " points (" + dropped + " dropped), k = " + k + ", " +
               settings.distance_text + " distances, strata = " + global.strata.method + " (" +
               count + " strata).",
           "已计算：" + n + " 个点（删除 " + dropped + " 个），k = " + k + "，" +
               settings.distance_text + " 距离，分层 = " + global.strata.method + "（" + count +
               " 层）。");
}

}  // namespace morvex::methods::dsi
