// The report of a finished geographically optimal similarity run: its
// cross-validated accuracy against the baselines and the chosen kappa.

#include <algorithm>
#include <cmath>

#include "report/report_builder.h"

namespace kestrow::report {

namespace {

constexpr const char* kDash = "\u2013";
// The decimals the accuracy table prints the reductions (in percent) with,
// and so the digits a reduction is read at; the errors print as every error
// does (Fmt::error), with the digits their size needs.
constexpr int kReductionDecimals = 1;

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

std::optional<double> number(const CSVRow& row, std::string_view column) {
  const auto v = CSVTable::number(row.cell(column));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string settingOrDash(const ReportRun& r, std::string_view key) {
  const auto v = r.number(key);
  return v ? Fmt::setting(*v) : std::string(kDash);
}

// The errors of a model that fits the samples exactly are what rounding
// leaves: a percentage of such an error says nothing but how small it is.
bool atRoundingLevel(std::optional<double> base, double largest) {
  return base && morvex::cmp::exact_fit(*base, largest);
}

// The lowest RMSE of the splits at each κ, as the run's table of repeats
// gives them; NaN where it holds none.
std::vector<double> lowestSplits(const ReportRun& r, const std::vector<double>& kappas) {
  std::vector<double> lows(kappas.size(), NAN);
  const auto repeats = r.table("kappa_rmse_repeats");
  if (!repeats) return lows;
  for (const auto& row : records(*repeats)) {
    const auto k = number(row, "kappa");
    const auto v = number(row, "rmse");
    if (!k || !v) continue;
    for (std::size_t j = 0; j < kappas.size(); ++j)
      if (kappas[j] == *k) lows[j] = std::isnan(lows[j]) ? *v : std::min(lows[j], *v);
  }
  return lows;
}

}  // namespace

Report ReportBuilder::gos(const ReportSources& sources) {
  const ReportRun& r = run(sources, "gos");
  const CSVTable accuracy = need(r.table("accuracy"), "accuracy");
  const auto rows = records(accuracy);
  const std::string zeta = settingOrDash(r, "zeta");
  // One random split gives no spread: no gap between its RMSEs can be told
  // from the luck of that split.
  const bool spread =
      morvex::cmp::splits_give_a_spread(static_cast<std::size_t>(std::max(0.0, r.number("nrepeat").value_or(2))));
  Draft d(sources);

  d.figure("gos", "predictionplot", T("report.reportbuilder.gos_prediction_its_uncertainty_and.5d4eca", {{"zeta", zeta}}));

  // Where every model fits exactly the largest error is rounding too: the
  // response's own spread, where the run gives it, is then the scale.
  double largestMAE = 0, largestRMSE = 0;
  if (const auto summary = r.table("summary"); summary && summary->rowCount() > 0)
    if (const auto sd = CSVTable::number(summary->cell(0, "y_sd")); sd && std::isfinite(*sd))
      largestMAE = largestRMSE = std::fabs(*sd);
  const CSVRow* gosRow = nullptr;
  for (const auto& row : rows) {
    if (const auto m = row.cell("model"); m && *m == "GOS" && !gosRow) gosRow = &row;
    largestMAE = std::max(largestMAE, number(row, "mae").value_or(0));
    largestRMSE = std::max(largestRMSE, number(row, "rmse").value_or(0));
  }
  // GOS's own errors at each κ and over its splits, beside the table's: the
  // scale the sentences' errors print by.
  double largestOfGOS = largestRMSE;
  if (const auto kappa = r.table("kappa_rmse"))
    for (const auto& row : records(*kappa)) largestOfGOS = std::max(largestOfGOS, number(row, "cv_rmse").value_or(0));
  if (const auto repeats = r.table("kappa_rmse_repeats"))
    for (const auto& row : records(*repeats)) largestOfGOS = std::max(largestOfGOS, number(row, "rmse").value_or(0));
  const auto rmseText = [&](std::optional<double> x) { return Fmt::error(x, largestOfGOS); };
  // The range of the chosen κ's own splits: a baseline whose RMSE lies
  // inside it differs from GOS by no more than the splits alone move GOS.
  double splitLow = NAN, splitHigh = NAN;
  for (const auto& row : rows)
    if (const auto m = row.cell("model"); m && *m == "GOS")
      if (const auto repeats = r.table("kappa_rmse_repeats"); repeats && number(row, "kappa"))
        for (const auto& split : records(*repeats)) {
          const auto k = number(split, "kappa");
          const auto v = number(split, "rmse");
          if (!k || !v || *k != *number(row, "kappa")) continue;
          splitLow = std::isnan(splitLow) ? *v : std::min(splitLow, *v);
          splitHigh = std::isnan(splitHigh) ? *v : std::max(splitHigh, *v);
        }
  // A gap between GOS and a baseline is a finding only beyond the range GOS's
  // own splits move its RMSE over: the splits alone could give a smaller one.
  // Each reduction is in percent of the baseline's own error of its kind, so
  // the range is put in percent of that same error, never of the other kind.
  const auto withinSplits = [&](const CSVRow& row, std::string_view column, std::string_view measure) {
    const auto base = number(row, measure);
    const auto reduction = number(row, column);
    if (!base || !reduction || std::isnan(splitLow)) return false;
    return !morvex::cmp::gap_beyond_split_range(*reduction, 100 * (splitHigh - splitLow) / *base);
  };
  // Which way GOS moved a baseline's error of a kind (`measure`) as the
  // table prints both errors and the reduction: 0 for no change as printed;
  // none without both errors, which leaves nothing to compare.
  const auto largestOf = [&](std::string_view measure) { return measure == "mae" ? largestMAE : largestRMSE; };
  const auto moved = [&](const CSVRow& row, std::string_view measure, std::string_view column) -> std::optional<int> {
    const auto base = number(row, measure);
    const auto gos = gosRow ? number(*gosRow, measure) : std::nullopt;
    const auto reduction = number(row, column);
    if (!base || !gos || !reduction) return std::nullopt;
    return morvex::cmp::error_moved_as_printed(*base, *gos, largestOf(measure), *reduction, kReductionDecimals);
  };
  // A reduction the text cannot call one (one split, or a baseline inside
  // the splits' spread) is printed with that word, never bare as a gain.
  bool saidWithinSplits = false;
  const auto reductionCell = [&](const CSVRow& row, std::string_view base, double largest, std::string_view column) {
    if (atRoundingLevel(number(row, base), largest)) return std::string(kDash);
    const std::string x = Fmt::f(row.x(column), kReductionDecimals);
    const auto m = row.cell("model");
    if (!row.x(column) || !m || *m == "GOS") return x;
    const auto move = moved(row, base, column);
    if (!move) return std::string(kDash);
    // Beside two errors that print alike the column shows no change, and a
    // change that prints as nought is printed bare: neither is a move the
    // splits could hold or flatter.
    if (morvex::cmp::errors_alike_as_printed(*number(row, base), *number(*gosRow, base), largestOf(base)))
      return T("report.reportbuilder.no_change_as_printed.e9b77b");
    if (*move == 0) return x;
    if (!spread) return T("report.reportbuilder.gos_reduction_on_one_split.8a5832", {{"x", x}});
    if (withinSplits(row, column, base)) {
      saidWithinSplits = true;
      return T("report.reportbuilder.gos_reduction_within_splits.7e5845", {{"x", x}});
    }
    return x;
  };
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rows)
    cells.push_back({cellOrDash(row, "model"), Fmt::f(row.x("kappa"), 2), Fmt::error(number(row, "mae"), largestMAE),
                     Fmt::error(number(row, "rmse"), largestRMSE), reductionCell(row, "mae", largestMAE, "mae_reduction_pct"),
                     reductionCell(row, "rmse", largestRMSE, "rmse_reduction_pct")});
  d.table(T("report.reportbuilder.cross_validated_accuracy.74c6ae"),
          {T("report.reportbuilder.model.09f71a"), "\u03BA", "MAE", "RMSE", T("report.reportbuilder.mae_reduction_of_gos.584a09"),
           T("report.reportbuilder.rmse_reduction_of_gos.79f660")},
          std::move(cells), {1, 2, 3, 4, 5});
  // The range a cell's "within the spread of the splits" rests on, which no
  // column of the table holds.
  if (saidWithinSplits && gosRow)
    d.blocks.emplace_back(Report::Note{T("report.reportbuilder.gos_split_range_note.5d3a63",
                                         {{"kappa", Fmt::f(gosRow->x("kappa"), 2)},
                                          {"low", rmseText(splitLow)},
                                          {"high", rmseText(splitHigh)}})});

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});

  if (const auto kappa = r.table("kappa_rmse")) {
    const auto kappaRows = records(*kappa);
    std::vector<double> kappas, means;
    std::optional<std::size_t> best;
    for (const auto& row : kappaRows) {
      if (const auto optimal = row.cell("optimal"); optimal && *optimal == "TRUE" && !best) best = kappas.size();
      kappas.push_back(number(row, "kappa").value_or(NAN));
      means.push_back(number(row, "cv_rmse").value_or(NAN));
    }
    if (best) {
      // The panel's own test: the chosen κ is the optimum only below every other κ's
      // lowest split.
      const auto lows = lowestSplits(r, kappas);
      const auto reaching = morvex::cmp::spread_reaching_lowest(means, lows, *best);
      const auto everyReaching = morvex::cmp::spreads_reaching_lowest(means, lows, *best);
      const auto& row = kappaRows[*best];
      if (!spread)
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.gos_one_split_no_optimum.7a2c41",
                                               {{"kappa", Fmt::f(row.x("kappa"), 2)},
                                                {"cv_rmse", rmseText(number(row, "cv_rmse"))}})});
      else if (!reaching)
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.the_cross_validation_rmse_is.04d387",
                                               {{"kappa", Fmt::f(row.x("kappa"), 2)},
                                                {"cv_rmse", rmseText(number(row, "cv_rmse"))}})});
      else if (everyReaching.size() > 1) {
        // Each κ whose splits reach the lowest mean is named with its lowest
        // split, so that the sentence holds for all it says it holds for.
        std::vector<std::string> others;
        for (const std::size_t j : everyReaching)
          others.push_back(T("report.reportbuilder.gos_kappa_lowest_split.5d3a61",
                             {{"other", Fmt::f(kappas[j], 2)}, {"low", rmseText(lows[j])}}));
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.gos_lambda_inside_other_kappa_ranges.5d3a62",
                                               {{"kappa", Fmt::f(row.x("kappa"), 2)},
                                                {"cv_rmse", rmseText(number(row, "cv_rmse"))},
                                                {"count", std::to_string(others.size())},
                                                {"others", Fmt::and_(others)}})});
      } else
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.gos_lambda_inside_another_kappa_range.de15ee",
                                               {{"kappa", Fmt::f(row.x("kappa"), 2)},
                                                {"cv_rmse", rmseText(number(row, "cv_rmse"))},
                                                {"other", Fmt::f(kappas[*reaching], 2)},
                                                {"low", rmseText(lows[*reaching])}})});
    }
  }

  {
    const std::pair<const char*, std::string> baselines[] = {
        {"BCS", "BCS"}, {"MLR", T("report.reportbuilder.linear_regression.1e6e71")}};
    std::vector<std::string> parts;
    std::string previousVerb;
    bool reduced = false;
    for (const auto& [id, shown] : baselines) {
      const CSVRow* found = nullptr;
      for (const auto& row : rows)
        if (const auto m = row.cell("model"); m && *m == id) {
          found = &row;
          break;
        }
      if (!found) continue;
      if (atRoundingLevel(number(*found, "rmse"), largestRMSE)) {
        // No percentage of a base of zero: said in words.
        parts.push_back(T("report.reportbuilder.cannot_be_compared_in_percent.3d9e51", {{"name", shown}}));
        previousVerb = "exact";
        continue;
      }
      const auto reduction = number(*found, "rmse_reduction_pct");
      const auto move = moved(*found, "rmse", "rmse_reduction_pct");
      if (!reduction || !move) continue;
      const std::string x = Fmt::f(std::fabs(*reduction), kReductionDecimals);
      // A change that shows no move as the table prints it is no reduction:
      // at κ = 1 GOS is the baseline it is compared with.
      const bool same = *move == 0;
      const bool inside = !same && withinSplits(*found, "rmse_reduction_pct", "rmse");
      const std::string verb = same        ? "same"
                               : !spread   ? "one split"
                               : inside ? "within"
                               : *move > 0 ? "increases"
                                           : "reduces";
      const toolkit::TextArguments by = {
          {"v", T(verb == "reduces" ? "report.reportbuilder.gos_reduces.fc552e" : "report.reportbuilder.gos_increases.a7ae20")},
          {"x", x},
          {"name", shown}};
      if (!same && !spread)
        parts.push_back(T("report.reportbuilder.gos_one_split_no_change.7a2c42", {{"x", x}, {"name", shown}}));
      else if (inside)
        parts.push_back(T("report.reportbuilder.gos_within_its_splits.4e8b1d", {{"x", x}, {"name", shown}}));
      else if (same)
        parts.push_back(previousVerb == verb && spread
                            ? T("report.reportbuilder.gos_same_again.43b799", {{"name", shown}})
                            : T("report.reportbuilder.gives_the_same_rmse_as.5a0b3e", {{"name", shown}}));
      else if (parts.empty())
        parts.push_back(T("report.reportbuilder.gos_by_first.466e9f", by));
      else if (verb == previousVerb)
        parts.push_back(T("report.reportbuilder.gos_by_again.d814fa", by));
      else
        parts.push_back(T("report.reportbuilder.gos_by_other.0503d8", by));
      reduced = reduced || verb == "reduces";
      previousVerb = verb;
    }
    if (!parts.empty()) {
      // On one split each comparison carries its own caveat: one sentence each.
      std::string bullet;
      if (spread) {
        std::string said = parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i)
          said = T("report.reportbuilder.gos_and.33aa41", {{"first", said}, {"next", parts[i]}});
        bullet = T("report.reportbuilder.gos_says.42856c", {{"said", said}});
      } else {
        for (const std::string& part : parts) {
          const std::string sentence = T("report.reportbuilder.gos_says.42856c", {{"said", part}});
          bullet = bullet.empty() ? sentence
                                  : T("report.reportbuilder.gos_sentences.937502", {{"first", bullet}, {"next", sentence}});
        }
      }
      d.blocks.emplace_back(Report::Bullet{bullet});
      // The splits that measured these reductions also chose κ, so the choice
      // and the reductions share their luck; with none there is no gain to
      // flatter.
      if (reduced)
        d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.rmse_reductions_on_the_splits.6c1f0e")});
    }
  }
  d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.the_uncertainty_map_shows_where.4002b3")});

  std::string response = r.text("y").value_or("");
  if (const auto it = r.record.params.find("dolog"); it != r.record.params.end() && it->second.bool_() == true)
    response += " (log)";
  std::string candidates;
  for (const double k : r.numbers("kappas")) candidates += (candidates.empty() ? "" : ", ") + Fmt::setting(k);

  std::vector<DataPart> data;
  if (auto s = dataPart(sources, r, r.input("samples"), r.rowUseGOS())) data.push_back(std::move(*s));
  std::optional<RowUse> gridUse;
  if (const auto n = r.logNumbers(R"(^(\d+) grid cells? with missing covariates (?:were|was) left out)"); n && !n->empty()) {
    gridUse = RowUse();
    gridUse->dropped = n->front();
  }
  if (auto g = dataPart(sources, r, r.input("grid"), gridUse)) data.push_back(std::move(*g));
  const std::string dataLine = dataText(data);
  std::string covariates;
  const auto x = r.strings("x");
  for (std::size_t i = 0; i < x.size(); ++i) covariates += (i ? ", " : "") + x[i];

  Report report;
  report.fileStem = "Kestrow-report-GOS";
  report.title = "GOS report";
  report.subtitle = T("report.reportbuilder.geographically_optimal_similarity.c58730");
  report.method = {T("report.reportbuilder.gos_predicts_at_unsampled_locations.1eab42")};
  report.steps = {T("report.reportbuilder.data_choose_the_samples_and.5eb7b7"),
                  T("report.reportbuilder.response_choose_y_and_its.518768"),
                  T("report.reportbuilder.and_validation_candidates_repeats_traini.78c2b8",
                    {{"candidates", candidates},
                     {"nrepeat", settingOrDash(r, "nrepeat")},
                     {"nsplit", settingOrDash(r, "nsplit")},
                     {"zeta", zeta}}),
                  T("report.reportbuilder.run_choose_predict_and_compare.f36dbb")};
  report.info = info(sources, {{T("report.reportbuilder.data.c53747"), dataLine},
                               {T("report.reportbuilder.response_y.875829"), response},
                               {T("report.reportbuilder.covariates.dcac27"), covariates}},
                     {"y", "x"});
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
