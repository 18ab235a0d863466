// The report of a finished degree-of-spatial-interpretability run: the
// accuracy and theta range of each model and their decomposition.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/comparisons.h"

#include "report/report_builder.h"

namespace kestrow::report {

namespace {

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

std::string numberText(const CSVRow& row, std::string_view column) { return Fmt::f(row.x(column), 3); }

// Where a θ the report prints with three decimals reads against a bound.
int printedAgainst(double value, double bound) {
  return morvex::cmp::compare_as_printed(value, bound, 3, morvex::cmp::kRatioScale);
}

// θ₁ and θ₂ are the two shares η: θ₃ combines them into the share of
// structure removed only while both lie in [0, 1]. Above 1 a model
// overshoots, below 0 it leaves more structure than the response holds.
// Judged at the digits the report prints: a share that reads 1.000 is not
// said to lie above 1.
bool shares(const CSVRow& row) {
  const auto t1 = row.x("theta_min"), t2 = row.x("theta_probable");
  return t1 && t2 && printedAgainst(*t1, 0) >= 0 && printedAgainst(*t2, 1) <= 0;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

// The strata the run made, beside the number asked for when it made fewer:
// a tree stops splitting where no split helps, and the indicators rest on
// the strata it made.
std::string strataText(const ReportRun& r) {
  const auto summary = r.table("summary");
  if (!summary || summary->rowCount() == 0) return {};
  const auto made = CSVTable::number(summary->cell(0, "n_strata"));
  if (!made) return {};
  const auto asked = r.number("n_strata");
  if (asked && *asked != *made)
    return T("report.reportbuilder.of_the_strata_asked_for.0b7d2e",
             {{"made", Fmt::setting(*made)}, {"asked", Fmt::setting(*asked)}});
  return Fmt::setting(*made);
}

// The response's own Moran's I p: where it is not significant, η for
// autocorrelation is a ratio of two values that may both be noise, and every
// θ is built on it. NaN where the run wrote no such p.
double responseMoranP(const ReportRun& r) {
  const auto table = r.table("dsi");
  if (!table || table->rowCount() == 0) return std::numeric_limits<double>::quiet_NaN();
  return CSVTable::number(table->cell(0, "moran_p_data")).value_or(std::numeric_limits<double>::quiet_NaN());
}

// A model's residual Moran's I and its upper-tail p as the run's table
// states them; NaN where the run wrote none.
struct ResidualMoran {
  double i = NAN, p = NAN;
};
ResidualMoran residualMoran(const ReportRun& r, const std::string& model) {
  if (const auto table = r.table("dsi"))
    for (const CSVRow& row : records(*table))
      if (ReportBuilder::cellOrDash(row, "model") == model)
        return {row.x("deltar_moran").value_or(NAN), row.x("moran_p_resid").value_or(NAN)};
  return {};
}

// Whether a model's residual Moran's I is significantly negative by its own
// test, as the run's table states it. False where the run wrote no such test.
bool residualsSignificantlyNegative(const ReportRun& r, const std::string& model) {
  const ResidualMoran m = residualMoran(r, model);
  return morvex::cmp::significantly_negative(m.i, m.p);
}

// θ₃ singles out the models at its top only where their residual Moran's I
// differs from every other model's beyond both standard errors: residuals
// that remove the same structure differ in I by chance alone. The pair whose
// I are not told apart (the one of the largest p), where there is one.
struct NotApart {
  std::string top, other;
  ResidualMoran a, b;
  double p = NAN;
};
// The rows the run measured its Moran's I on.
std::optional<double> runPoints(const ReportRun& r) {
  const auto summary = r.table("summary");
  return summary && summary->rowCount() ? CSVTable::number(summary->cell(0, "n")) : std::nullopt;
}

std::optional<NotApart> thetaNotApart(const ReportRun& r, const std::vector<CSVRow>& rows,
                                      const std::vector<std::string>& top) {
  const auto n = runPoints(r);
  std::optional<NotApart> found;
  for (const std::string& name : top)
    for (const CSVRow& row : rows) {
      const std::string other = ReportBuilder::cellOrDash(row, "model");
      if (std::find(top.begin(), top.end(), other) != top.end()) continue;
      const ResidualMoran a = residualMoran(r, name), b = residualMoran(r, other);
      const double p = n ? morvex::cmp::moran_difference_p(a.i, a.p, b.i, b.p, static_cast<std::int64_t>(*n)) : NAN;
      // A pair the run states no test for (no residual p, or one of 0 or 1
      // that gives no standard error) is left to θ₃ as it reads.
      if (std::isnan(p) || morvex::cmp::significant(p)) continue;
      if (!found || p > found->p) found = NotApart{name, other, a, b, p};
    }
  return found;
}

// A smaller share θ₁ that reads below 0 says the residuals hold more
// structure than the response only where their Moran's I exceeds the
// response's beyond both standard errors: a copy of the response plus noise
// dips below 0 by chance alone.
bool leavesMoreStructure(const ReportRun& r, const CSVRow& row) {
  const auto t1 = row.x("theta_min");
  if (!t1 || printedAgainst(*t1, 0) >= 0) return false;
  const ResidualMoran resid = residualMoran(r, ReportBuilder::cellOrDash(row, "model"));
  const auto table = r.table("dsi");
  const auto n = runPoints(r);
  if (!table || table->rowCount() == 0 || !n) return false;
  const double i0 = CSVTable::number(table->cell(0, "delta0_moran")).value_or(NAN);
  const double p0 = CSVTable::number(table->cell(0, "moran_p_data")).value_or(NAN);
  return resid.i > i0 &&
         morvex::cmp::significant(morvex::cmp::moran_difference_p(resid.i, resid.p, i0, p0, static_cast<std::int64_t>(*n)));
}

// The models among `names` whose R² reads below 0 (worse than the response's
// mean) at the digits the report prints.
std::vector<std::string> belowTheMean(const std::vector<CSVRow>& rows, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    if (const auto r2 = row.x("R2"); r2 && printedAgainst(*r2, 0) < 0 &&
                                     std::find(names.begin(), names.end(), ReportBuilder::cellOrDash(row, "model")) != names.end())
      out.push_back(ReportBuilder::cellOrDash(row, "model"));
  return out;
}

// A model's rank by θ₃ among the ranked rows and the models tied with it,
// from the run's theta_rank (or, for a run without it, its place in the
// rows); none where θ₃ does not rank it.
struct ThetaPlace {
  std::int64_t rank = 0;
  std::vector<std::string> tied;
};
std::optional<ThetaPlace> thetaPlace(const std::vector<CSVRow>& ranked, const std::string& model, bool runRanks) {
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (ReportBuilder::cellOrDash(ranked[i], "model") != model) continue;
    if (!runRanks) return ThetaPlace{static_cast<std::int64_t>(i + 1), {}};
    const auto rank = ranked[i].x("theta_rank");
    if (!rank) return std::nullopt;
    ThetaPlace place{static_cast<std::int64_t>(*rank), {}};
    for (const auto& other : ranked)
      if (const std::string name = ReportBuilder::cellOrDash(other, "model"); name != model && other.x("theta_rank") == rank)
        place.tied.push_back(name);
    return place;
  }
  return std::nullopt;
}

// Whether the θ₃ of the compared rows are tied only as the report prints
// them, not within rounding: the one decision every tied figure's sentence
// asks.
bool thetaTiedAsPrinted(const std::vector<CSVRow>& compared) {
  std::vector<morvex::cmp::Figure> figures;
  for (const CSVRow& row : compared)
    figures.push_back({row.x("theta_max").value_or(std::numeric_limits<double>::quiet_NaN()), -1, -1, -1});
  return morvex::cmp::superlative_as_printed(figures, 3, morvex::cmp::kRatioScale).as_printed;
}

}  // namespace

void ReportBuilder::dsiDeltaEta(Draft& draft, const ReportRun& r) {
  auto table = r.table("delta_eta");
  if (!table) table = r.table("dsi");
  if (!table) return;
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : records(*table)) {
    std::vector<std::string> cells = {cellOrDash(row, "model")};
    for (const char* column : {"delta0_moran", "deltar_moran", "delta0_q", "deltar_q", "eta_autocorrelation",
                               "eta_heterogeneity"})
      cells.push_back(numberText(row, column));
    rows.push_back(std::move(cells));
  }
  draft.table(T("report.reportbuilder.and_of_each_model_moran.c4b5c4"),
              {T("report.reportbuilder.model.09f71a"), "\u03B4\u2080\u1D43", "\u03B4\u1D63\u1D43", "\u03B4\u2080\u02B0",
               "\u03B4\u1D63\u02B0", "\u03B7\u1D43", "\u03B7\u02B0"},
              std::move(rows), {1, 2, 3, 4, 5, 6});
  draft.blocks.emplace_back(Report::Note{T("report.reportbuilder.is_the_share_of_the.ad61ee")});
}

Report ReportBuilder::dsi(const ReportSources& sources) {
  const ReportRun& r = run(sources, "dsi");
  const CSVTable accuracy = need(r.table("accuracy"), "accuracy");
  const auto rows = records(accuracy);
  // Without significant autocorrelation of the response no θ can be read: the
  // models are then listed in the order they were given, and no θ orders them.
  const double moranP = responseMoranP(r);
  const bool thetaReadable = morvex::cmp::structure_share_ranks(moranP);
  const auto givenOrder = [&] {
    const std::vector<std::string> models = r.strings("models");
    const auto position = [&](const CSVRow& row) {
      const std::string n = cellOrDash(row, "model");
      for (std::size_t i = 0; i < models.size(); ++i)
        if (const std::string& m = models[i];
            m == n || (m.size() > n.size() && m.ends_with(n) && m[m.size() - n.size() - 1] == '_'))
          return i;
      return models.size();
    };
    std::vector<CSVRow> out = rows;
    std::stable_sort(out.begin(), out.end(),
                     [&](const CSVRow& a, const CSVRow& b) { return position(a) < position(b); });
    return out;
  };
  // A model whose column reads as the other kind than the one chosen has
  // every figure computed from a misread column: no model is then ranked.
  std::vector<std::string> otherKind;
  for (const auto& row : rows)
    if (row.x("other_kind").value_or(0) == 1) otherKind.push_back(cellOrDash(row, "model"));
  const bool misread = !otherKind.empty();
  // The run decides the one order the models are listed in and each one's
  // rank by θ₃ (theta_rank, NA where θ₃ ranks it not); a run written before
  // that column is ordered here as it was. The column, not its first row,
  // tells: the run may rank no model at all.
  const bool runRanks = !rows.empty() && rows.front().table->column("theta_rank").has_value();
  const auto rankedRows = runRanks ? rows : thetaReadable && !misread ? ranked(rows, "theta_max", 3) : givenOrder();
  std::vector<CSVRow> byTheta;
  for (const auto& row : rankedRows)
    if (!runRanks || row.x("theta_rank")) byTheta.push_back(row);
  // The run ranks no model worse than the response's mean, but the sentences
  // still weigh its θ₃ beside the ranked ones, to name it with that caveat.
  std::vector<CSVRow> compared = byTheta;
  if (runRanks && thetaReadable && !misread)
    for (const auto& row : rows) {
      const std::string name = cellOrDash(row, "model");
      const auto t2 = row.x("theta_probable");
      const bool overshoots = t2 && printedAgainst(*t2, 1) > 0 && residualsSignificantlyNegative(r, name);
      if (!row.x("theta_rank") && row.x("theta_max") && !belowTheMean(rows, {name}).empty() && !overshoots &&
          !leavesMoreStructure(r, row))
        compared.push_back(row);
    }
  Draft d(sources);

  d.figure("dsi", "theta", T("report.reportbuilder.range_of_for_each_model.cce934"));
  d.figure("dsi", "comparison", T("report.reportbuilder.dsi_against_the_accuracy_metrics.9f81ad"));

  {
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : rankedRows) {
      std::vector<std::string> c = {cellOrDash(row, "model")};
      for (const char* column : {"theta_min", "theta_probable", "theta_max", "R2", "RMSE", "MAE"})
        c.push_back(numberText(row, column));
      cells.push_back(std::move(c));
    }
    d.table(T("report.reportbuilder.dsi_and_accuracy_of_each.a53721"),
            {T("report.reportbuilder.model.09f71a"), "\u03B8\u2081", "\u03B8\u2082", "\u03B8\u2083", "R\u00B2", "RMSE",
             "MAE"},
            std::move(cells), {1, 2, 3, 4, 5, 6});
    // The method names its columns θ_min, θ_probable and θ_max, but θ₃ is the
    // largest only while both shares lie in [0, 1]: the note says what each
    // holds, and names the models whose θ₃ reads below their θ₂.
    std::vector<std::string> below;
    for (const auto& row : rankedRows)
      if (const auto t2 = row.x("theta_probable"), t3 = row.x("theta_max"); t2 && t3 && printedAgainst(*t3, *t2) < 0)
        below.push_back(cellOrDash(row, "model"));
    std::string note = T("report.reportbuilder.dsi_theta_columns.24a74c");
    if (!below.empty()) note += T("report.reportbuilder.dsi_theta3_below_theta2.0e13fd", {{"names", Fmt::and_(below)}});
    d.blocks.emplace_back(Report::Note{note});
  }
  dsiDeltaEta(d, r);

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});
  if (misread)
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.dsi_columns_of_the_other_kind.d75d87",
                                           {{"names", Fmt::and_(otherKind)}})});
  if (rows.size() == 1) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.is_the_only_model_r.ffb55d",
                                           {{"model", cellOrDash(rows[0], "model")},
                                            {"theta_max", numberText(rows[0], "theta_max")},
                                            {"R2", numberText(rows[0], "R2")}})});
  } else if (!misread) {
    // Only the models θ₃ ranks are compared by it: an overshooting model's θ₃
    // is no share of structure removed.
    const auto hi = top(compared, "theta_max", "model", false, 3);
    const auto lo = top(compared, "theta_max", "model", true, 3);
    if (!thetaReadable)
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.dsi_theta_cannot_be_read.b41d70",
                                             {{"p", Fmt::f(moranP, 3)}})});
    else if (runRanks && compared.size() == 1) {
      // The others overshoot or leave more structure, as their own bullets
      // say. A model worse than the mean is singled out, here as by "the
      // most", only with the caveat that its errors may be what dilutes its
      // residuals' structure.
      const std::string only = cellOrDash(compared[0], "model");
      const auto worse = belowTheMean(rows, {only});
      d.blocks.emplace_back(Report::Bullet{T(worse.empty() ? "report.reportbuilder.dsi_only_share.34cdec"
                                                           : "report.reportbuilder.dsi_only_share_below_the_mean.ece5e3",
                                             {{"names", only}, {"value", numberText(compared[0], "theta_max")}})});
    }
    else if (hi && lo) {
      // "Removes the most" holds only of models whose θ₃ is a share removed.
      const auto removes = [&rows](double value) {
        for (const auto& row : rows)
          if (const auto t = row.x("theta_max"); t && same(*t, value, 3) && !shares(row)) return false;
        return true;
      };
      const bool both = removes(hi->value) && removes(lo->value);
      const auto notApart = thetaNotApart(r, rows, hi->names);
      if (same(hi->value, lo->value, 3)) {
        // θ₃ has no test: values within rounding are one share, while values
        // that only print alike may differ in digits the table does not show,
        // and are said to be alike as the R² sentence says it.
        const bool onlyAsPrinted = thetaTiedAsPrinted(compared);
        const toolkit::TextArguments value = {{"value", Fmt::f3(hi->value)}};
        d.blocks.emplace_back(Report::Bullet{
            onlyAsPrinted ? d.printedAlike(both ? "report.reportbuilder.dsi_all_shares_as_printed.72085c"
                                                : "report.reportbuilder.dsi_all_theta3_as_printed.413ffe",
                                           value)
                          : T(both ? "report.reportbuilder.all_the_models_remove_the.f25bee"
                                   : "report.reportbuilder.all_the_models_have_the.8e5a20",
                              value)});
      }
      else if (notApart)
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.dsi_theta3_not_apart.62e24f",
                                               {{"names", Fmt::and_(hi->names)},
                                                {"value", Fmt::f3(hi->value)},
                                                {"top", notApart->top},
                                                {"i", Fmt::f3(notApart->a.i)},
                                                {"other", notApart->other},
                                                {"i2", Fmt::f3(notApart->b.i)},
                                                {"p", Fmt::p(notApart->p)}})});
      else if (const auto worse = belowTheMean(rows, hi->names); both && !worse.empty())
        // Residuals of a model worse than the mean are diluted by its errors:
        // they hold less structure without the model having removed any.
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.dsi_most_structure_below_the_mean.5bacb7",
                                               {{"names", Fmt::and_(hi->names)},
                                                {"value", Fmt::f3(hi->value)},
                                                {"below", Fmt::and_(worse)},
                                                {"names2", Fmt::and_(lo->names)},
                                                {"value2", Fmt::f3(lo->value)}})});
      else if (both)
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.the_most_spatial_structure_the.93e31b",
                                               {{"names", Fmt::and_(hi->names)},
                                                {"removes", hi->names.size() == 1 ? "removes" : "remove"},
                                                {"value", Fmt::f3(hi->value)},
                                                {"names2", Fmt::and_(lo->names)},
                                                {"value2", Fmt::f3(lo->value)}})});
      else
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.by_the_order_runs_from.d2c7f0",
                                               {{"names", Fmt::and_(hi->names)},
                                                {"value", Fmt::f3(hi->value)},
                                                {"names2", Fmt::and_(lo->names)},
                                                {"value2", Fmt::f3(lo->value)}})});
    }
    for (const auto& row : thetaReadable ? rankedRows : std::vector<CSVRow>{}) {
      const auto t1 = row.x("theta_min"), t2 = row.x("theta_probable");
      const toolkit::TextArguments args = {{"model", cellOrDash(row, "model")},
                                           {"theta1", Fmt::f3(t1)},
                                           {"theta2", Fmt::f3(t2)},
                                           {"theta3", numberText(row, "theta_max")}};
      // θ₂ above 1 says the residuals hold structure opposite to the
      // response's only where their own Moran's I is significantly negative:
      // random errors dip below 0 by themselves.
      if (t2 && printedAgainst(*t2, 1) > 0 && residualsSignificantlyNegative(r, cellOrDash(row, "model")))
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.overshoots_its_larger_share.4b7e21", args)});
      if (leavesMoreStructure(r, row))
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.leaves_more_structure_than_the.9c03a7", args)});
    }
    // R² has no test: models whose R² print alike are not told apart by it.
    const std::vector<CSVRow> given = givenOrder();
    std::vector<morvex::cmp::Figure> accuracies;
    for (const auto& row : given)
      accuracies.push_back({row.x("R2").value_or(std::numeric_limits<double>::quiet_NaN()), -1, -1, -1});
    const morvex::cmp::Superlative printedTop =
        morvex::cmp::superlative_as_printed(accuracies, 3, morvex::cmp::kRatioScale);
    // A model whose R² is 0 or below predicts no better than the response's
    // mean: where every model is such, none is named by accuracy.
    const bool noneBeatsTheMean =
        printedTop.index && std::none_of(accuracies.begin(), accuracies.end(), [](const morvex::cmp::Figure& f) {
          return f.value > 0;
        });
    // The highest R² stands out only where a paired test of the squared
    // errors (the run's, on the same rows) tells it from every other's.
    const auto notApart = [&]() -> std::optional<std::size_t> {
      std::optional<std::size_t> other;
      double most = -1;
      for (std::size_t i = 0; i < given.size(); ++i)
        if (const auto p = given[i].x("R2_paired_p"); p && !morvex::cmp::significant(*p) && *p > most) {
          most = *p;
          other = i;
        }
      return other;
    }();
    if (noneBeatsTheMean) {
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.dsi_no_model_beats_the_mean.f16eca",
                                             {{"value", Fmt::f3(accuracies[*printedTop.index].value)}})});
    } else if (printedTop.as_printed) {
      // Models the digits do not tell apart are named highest first, those
      // that print alike as the table lists them; where others lie below
      // them they are the highest, and the sentence says so.
      std::vector<std::size_t> tied = printedTop.tied;
      std::sort(tied.begin(), tied.end());
      std::vector<std::string> tiedNames;
      std::vector<double> tiedValues;
      for (std::size_t i : tied) {
        tiedNames.push_back(cellOrDash(given[i], "model"));
        tiedValues.push_back(accuracies[i].value);
      }
      std::vector<std::string> listed;
      for (const auto& row : rankedRows) listed.push_back(cellOrDash(row, "model"));
      const Fmt::TiedTop top = Fmt::tiedTop(tiedNames, tiedValues, listed);
      d.blocks.emplace_back(Report::Bullet{d.printedAlike(printedTop.tied.size() < printedTop.compared
                                                 ? "report.reportbuilder.highest_r2_as_printed.448b2f"
                                                 : "report.reportbuilder.same_r2_as_printed.473568",
                                             printedTop.tied.size() < printedTop.compared
                                                 ? toolkit::TextArguments{{"names", top.named}, {"value", top.figures}}
                                                 : toolkit::TextArguments{{"names", Fmt::and_(top.names)}, {"value", top.values}})});
    } else if (const auto best = top(rows, "R2", "model")) {
      if (best->names.size() == 1 && notApart) {
        const CSVRow& other = given[*notApart];
        const auto n = other.x("n");
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.dsi_r2_not_apart.50131d",
                                               {{"names", best->names[0]},
                                                {"value", Fmt::f3(best->value)},
                                                {"other", cellOrDash(other, "model")},
                                                {"value2", numberText(other, "R2")},
                                                {"n", n ? Fmt::setting(*n) : std::string("\u2013")},
                                                {"p", Fmt::f(other.x("R2_paired_p"), 3)}})});
      } else if (best->names.size() > 1) {
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.have_the_highest_r_accuracy.51a4b3",
                                               {{"names", Fmt::and_(best->names)}, {"value", Fmt::f3(best->value)}})});
      } else if (const auto place = thetaPlace(byTheta, best->names[0], runRanks); !thetaReadable || !place) {
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.dsi_has_the_highest_r.b41d71",
                                               {{"names", best->names[0]}, {"value", Fmt::f3(best->value)}})});
      } else {
        const toolkit::TextArguments args = {{"names", best->names[0]},
                                             {"value", Fmt::f3(best->value)},
                                             {"rank", std::to_string(place->rank)},
                                             {"count", std::to_string(byTheta.size())},
                                             {"tied", Fmt::and_(place->tied)}};
        d.blocks.emplace_back(Report::Bullet{T(place->tied.empty() ? "report.reportbuilder.has_the_highest_r_and.3c8ff9"
                                                                   : "report.reportbuilder.dsi_ranks_tied.70ac11",
                                               args)});
      }
    }
  }

  const auto k = r.number("k");
  const auto distance = r.text("distance");
  const std::string distances = distance == "albers3577" ? T("report.reportbuilder.with_distances_in_epsg_3577.8852cc")
                                : distance == "greatcircle" || distance == "greatcircle_spdep"
                                    ? T("report.reportbuilder.with_great_circle_distances.f20c0e")
                                    : T("report.reportbuilder.with_distances_as_chosen.752f2b");
  std::vector<std::string> names;
  for (const auto& row : rows)
    if (const auto m = row.cell("model"); m && !m->empty()) names.emplace_back(*m);
  std::vector<std::string> ordered;
  for (const auto& m : r.strings("models"))
    for (const auto& n : names)
      if (m == n || (m.size() > n.size() && m.ends_with(n) && m[m.size() - n.size() - 1] == '_')) {
        ordered.push_back(n);
        break;
      }

  Report report;
  report.fileStem = "Kestrow-report-DSI";
  report.title = "DSI report";
  report.subtitle = T("report.reportbuilder.degree_of_spatial_interpretability.69bbc9");
  report.method = {T("report.reportbuilder.the_degree_of_spatial_interpretability.4a3c9a")};
  report.steps = {
      T(r.text("model_input") == "predictions" ? "report.reportbuilder.data_choose_the_response_and.2fa562"
                                               : "report.reportbuilder.data_choose_the_response_and.40fd7c"),
      T("report.reportbuilder.models_name_the_models_compared.cf739f"),
      T(r.strings("predictors").empty() ? "report.reportbuilder.strata_build_strata_by_k.b3856a"
                                        : "report.reportbuilder.strata_build_strata_from_the.be3c09"),
      T("report.reportbuilder.neighbours_k_nearest_neighbours.45bebf",
        {{"k", k ? Fmt::setting(*k) : std::string("\u2013")}, {"distances", distances}}),
      T("report.reportbuilder.run_compute_and_for_each.713908"),
  };
  report.info = info(sources, {
      {T("report.reportbuilder.data.c53747"),
       described(sources, r.input("layer"), r.rowUse(R"(^Computed: (\d+) points \((\d+) dropped\))")).value_or("")},
      {T("report.reportbuilder.response_y.875829"), r.text("y").value_or("")},
      {T("report.reportbuilder.models.3208cc"), joined(ordered.size() == names.size() ? ordered : names)},
      {T("report.reportbuilder.strata.61e0a4"), strataText(r)},
      // The worker measures its neighbours on longitude and latitude, whatever the layer's system.
      {T("report.reportbuilder.coordinates.ca35d4"),
       T("report.reportsources.longitude_and_latitude.3c68b3") + "WGS 84" + distances},
  }, {"y"});
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
