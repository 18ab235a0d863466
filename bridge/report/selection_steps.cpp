#include "report/selection_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include <boost/math/distributions/students_t.hpp>

#include "core/first_step_naming.h"
#include "data/crs.h"
#include "run/field_catalog.h"

namespace kestrow::report {

namespace {

constexpr const char* kDash = "\u2013";
// The decimals the accuracy table and the change line print R² with (Fmt::f3),
// and so the digits a change between two R² is read at; errors print as
// every error does (Fmt::error).
constexpr int kR2Decimals = 3;

// How an accuracy figure ("R2" or "RMSE") prints in the table, and so the
// digits a change of it is read at: one choice for the cells and the change.
// An error prints beside the largest error of its row (`largest`), which
// tells an exact fit; an R² needs no such scale.
struct FigurePrinting {
  morvex::cmp::Printing digits;
  std::string (*print)(std::optional<double>, double largest);
  bool error = false;
};
FigurePrinting printingOf(const std::string& figure) {
  if (figure == "R2") return {morvex::cmp::Printing{kR2Decimals}, [](std::optional<double> x, double) { return Fmt::f3(x); }};
  return {morvex::cmp::kErrorPrinting, &Fmt::error, true};
}

// The largest mean error of a row of the accuracy table, its baseline's or
// its model's (`model`, the model's column), or the response's spread over
// the samples where that is larger: the scale an exact fit of either is told
// by. Where both models fit exactly the larger error is rounding too.
double errorScale(const CSVRow& row, const std::optional<std::string>& model, double responseSpread) {
  double largest = std::isfinite(responseSpread) ? std::fabs(responseSpread) : 0.0;
  largest = std::max(largest, row.x("RMSE_base").value_or(0));
  if (model) largest = std::max(largest, row.x(*model).value_or(0));
  return largest;
}

// The standard deviation of the response over the samples, as the last run's
// out-of-fold table holds it ("y"); NaN without two values.
double spreadOfResponse(const ReportRun& last) {
  const auto oof = last.table("oof");
  if (!oof) return NAN;
  std::vector<double> y;
  for (const auto& row : records(*oof))
    if (const auto v = row.x("y"); v && std::isfinite(*v)) y.push_back(*v);
  if (y.size() < 2) return NAN;
  double mean = 0;
  for (const double v : y) mean += v;
  mean /= static_cast<double>(y.size());
  double squares = 0;
  for (const double v : y) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(y.size() - 1));
}

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

std::vector<std::string> threeTools(const ReportSources& sources) {
  auto ids = ReportBuilder::toolIDs(sources.method);
  if (ids.size() != 3)
    throw ReportError(toolkit::L("report.reportbuilder.is_not_a_toolset_of.28a464", {{"id", sources.method.id}}));
  return ids;
}

std::shared_ptr<const CSVTable> tableOf(const ReportRun& run, const char* id) {
  auto table = run.table(id);
  if (!table) return nullptr;
  return std::make_shared<const CSVTable>(std::move(*table));
}

std::string replacedAll(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string settingOrDash(std::optional<double> x) { return x ? Fmt::setting(*x) : kDash; }

std::string foldsLabel(const std::string& partition) {
  return T(partition == "spatial" ? "report.reportbuilder.spatial_block_folds.a58eb6"
                                  : "report.reportbuilder.random_folds.f55877");
}

// The words that count the variables left out for each reason, in the order
// of the reasons the field step and the later steps tell them.
constexpr std::array<const char*, morvex::first_step_naming::kReasonCount> kLeftOutReasonKeys{
    "report.reportbuilder.left_out_empty_radius.5a90b2",
    "report.reportbuilder.left_out_zero_at_every_sample.2c7f15",
    "report.reportbuilder.left_out_constant_at_every_sample.8e41d3",
    "report.reportbuilder.left_out_constant_over_the_grid.d17c64",
    "report.reportbuilder.left_out_unnamed_reason.4b8e21",
};

// Where the field step left out every generated variable of `covariates`,
// their count by reason: the selection then had none to choose among.
std::optional<ReportBuilder::Steps::AllLeftOut> everyOneLeftOut(const CSVTable& catalog,
                                                                const std::vector<std::string>& covariates) {
  const auto rows = run::everyGeneratedLeftOut(catalog, covariates);
  if (!rows || !catalog.column("category")) return std::nullopt;
  ReportBuilder::Steps::AllLeftOut all;
  std::array<std::size_t, morvex::first_step_naming::kReasonCount> counts{};
  for (const std::size_t i : *rows) {
    ++counts[static_cast<std::size_t>(morvex::first_step_naming::reasonOf(catalog.cell(i, "left_out").value_or("")))];
    ++all.count;
  }
  all.family = run::generatedFamily(catalog);
  if (all.family.empty()) return std::nullopt;
  for (std::size_t r = 0; r < counts.size(); ++r)
    if (counts[r] > 0) all.reasons.emplace_back(kLeftOutReasonKeys[r], counts[r]);
  return all;
}

}  // namespace

double criticalR(std::int64_t n) {
  // r = t / sqrt(df + t^2) with t the upper 2.5 % point of Student's t on
  // df = n - 2 degrees of freedom.
  const auto df = static_cast<double>(n - 2);
  const double t = boost::math::quantile(boost::math::complement(boost::math::students_t_distribution<double>(df), 0.025));
  return t / std::sqrt(df + t * t);
}

ReportBuilder::Steps::Steps(const ReportSources& sources) : Steps(sources, threeTools(sources)) {}

ReportBuilder::Steps::Steps(const ReportSources& sources, const std::vector<std::string>& tools)
    : field(ReportBuilder::run(sources, tools[0])),
      select(ReportBuilder::run(sources, tools[1])),
      last(ReportBuilder::run(sources, tools[2])) {
  selectedTable = tableOf(select, "selected_vars");
  if (selectedTable) selected = records(*selectedTable);
  responseSpread = spreadOfResponse(last);
  if (const auto catalog = field.table("catalog")) {
    // The catalogue lists the raw covariates too ("X"), which are always kept
    // and never candidates of the selection.
    const bool categorised = catalog->column("category").has_value();
    std::size_t count = 0;
    // What the field step left out was never a candidate of the selection.
    for (std::size_t i = 0; i < catalog->rowCount(); ++i) {
      if (run::leftOutAt(*catalog, i)) continue;
      if (const auto category = catalog->cell(i, "category"); !categorised || category != "X") ++count;
    }
    candidates = count;
    allLeftOut = everyOneLeftOut(*catalog, select.strings("covariates"));
    // The selection step may be given fewer than the field step made: the
    // count is of those it was given, as its own sentences count them.
    if (select.record.params.find("candidates") != select.record.params.end()) {
      std::set<std::string, std::less<>> left;
      for (std::size_t i = 0; i < catalog->rowCount(); ++i)
        if (run::leftOutAt(*catalog, i))
          if (const auto name = catalog->cell(i, "feature")) left.emplace(*name);
      const auto given = select.strings("candidates");
      candidates = static_cast<std::size_t>(
          std::count_if(given.begin(), given.end(), [&](const std::string& v) { return !left.contains(v); }));
    }
  }
  selectionTable = tableOf(select, "selection");
  if (selectionTable)
    for (const auto& r : records(*selectionTable))
      if (r.cell("category") != "X")
        if (const auto f = r.x("frequency")) {
          frequencies.push_back(*f);
          ranking.push_back(r);
        }
  foldsTable = tableOf(last, "folds");
  // The folds' models hold the raw covariates too, which are not selected.
  std::set<std::string, std::less<>> raw;
  if (const auto catalog = field.table("catalog"))
    for (std::size_t i = 0; i < catalog->rowCount(); ++i)
      if (catalog->cell(i, "category") == "X")
        if (const auto name = catalog->cell(i, "feature")) raw.emplace(*name);
  for (const auto& name : last.strings("covariates")) raw.insert(name);
  if (const auto chosen = last.table("foldSelections"))
    for (const auto& r : records(*chosen))
      if (const auto v = r.cell("variable"); v && !v->empty() && *v != "NA" && !raw.contains(*v))
        if (std::find(foldSelected.begin(), foldSelected.end(), *v) == foldSelected.end())
          foldSelected.emplace_back(*v);
  cvTable = tableOf(last, "cv");
  if (cvTable) {
    cv = records(*cvTable);
    for (const auto& name : cvTable->header()) {
      if (!name.starts_with("R2_") || name == "R2_base" || name == "R2_base_sd" || name == "R2_imp" ||
          name.ends_with("_sd"))
        continue;
      r2 = name;
      break;
    }
  }
}

std::vector<std::string> ReportBuilder::Steps::partitions() const {
  std::vector<std::string> out;
  for (const char* name : {"spatial", "random"})
    if (row(name)) out.emplace_back(name);
  return out;
}

std::optional<CSVRow> ReportBuilder::Steps::row(const std::string& partition) const {
  for (const auto& r : cv)
    if (const auto c = r.cell("partition"); c && !c->empty() && *c == partition) return r;
  return std::nullopt;
}

std::string ReportBuilder::Steps::r2MeanSD(const CSVRow& row, const std::optional<std::string>& column) {
  if (!column) return kDash;
  return Fmt::f3(row.x(*column)) + " \u00b1 " + Fmt::f3(row.x(*column + "_sd"));
}

std::string ReportBuilder::Steps::errorMeanSD(const CSVRow& row, const std::optional<std::string>& column,
                                              double largest) {
  if (!column) return kDash;
  const auto mean = row.x(*column);
  auto sd = row.x(*column + "_sd");
  // The folds' errors spread about their mean: its size, not the row's
  // largest error, is the scale their spread is rounding at; and the spread
  // of errors that are all exact fits is rounding too.
  if (sd && mean && morvex::cmp::exact_fit(*mean, largest)) sd = 0.0;
  return Fmt::error(mean, largest) + " \u00b1 " + Fmt::error(sd, mean ? std::fabs(*mean) : 0.0);
}

std::vector<std::string> ReportBuilder::Steps::cvHeader(std::string r2Model, std::string rmseModel) const {
  return {T("report.reportbuilder.partition.49d75e"), T("report.reportbuilder.r_baseline.d48a92"), std::move(r2Model),
          T("report.reportbuilder.rmse_baseline.8887cc"), std::move(rmseModel), T("report.reportbuilder.r_change.d4af62"),
          T("report.reportbuilder.rmse_change.c41e9a")};
}

std::vector<std::vector<std::string>> ReportBuilder::Steps::cvRows() const {
  std::vector<std::vector<std::string>> rows;
  const auto rmse = r2 ? std::optional<std::string>(replacedAll(*r2, "R2", "RMSE")) : std::nullopt;
  for (const auto& name : partitions()) {
    const auto r = row(name);
    if (!r) continue;
    const double largest = errorScale(*r, rmse, responseSpread);
    rows.push_back({name, r2MeanSD(*r, "R2_base"), r2MeanSD(*r, r2), errorMeanSD(*r, "RMSE_base", largest),
                    errorMeanSD(*r, rmse, largest),
                    change(*r, "R2"), change(*r, "RMSE")});
  }
  return rows;
}

std::vector<std::string> ReportBuilder::Steps::foldsComputedNotes() const {
  std::vector<std::string> notes;
  if (!foldsTable) return notes;
  const double folds = last.number("folds").value_or(5);
  const auto rows = records(*foldsTable);
  for (const auto& name : partitions()) {
    const auto computed = static_cast<double>(
        std::count_if(rows.begin(), rows.end(), [&](const CSVRow& r) { return r.cell("partition") == name; }));
    if (computed >= folds) continue;
    // With none computed there are no others and no computed folds to take a
    // mean over: the row is empty, and the note says why.
    notes.push_back(T(computed > 0 ? "report.reportbuilder.folds_computed_of.4c1b7e"
                                   : "report.reportbuilder.no_fold_computed.3d6f0b",
                      {{"partition", name}, {"computed", Fmt::setting(computed)}, {"folds", Fmt::setting(folds)}}));
  }
  return notes;
}

std::optional<std::string> ReportBuilder::Steps::rmseChangeSignNote() const {
  for (const auto& name : partitions())
    if (const auto r = row(name); r && change(*r, "RMSE").ends_with("%"))
      return T("report.reportbuilder.rmse_change_sign.a6c39e", {{"column", T("report.reportbuilder.rmse_change.c41e9a")}});
  return std::nullopt;
}

std::vector<std::string> ReportBuilder::Steps::accuracyNotes() const {
  std::vector<std::string> notes;
  if (auto note = absoluteChangesNote(false)) notes.push_back(std::move(*note));
  if (auto note = rmseChangeSignNote()) notes.push_back(std::move(*note));
  for (auto& note : foldsComputedNotes()) notes.push_back(std::move(note));
  return notes;
}

std::string ReportBuilder::Steps::change(const CSVRow& row, const std::string& figure) const {
  // Without a selected variable the model is the baseline: there is no change
  // to give, not one of nought.
  if (!r2 || modelIsBaseline()) return kDash;
  const auto model = replacedAll(*r2, "R2", figure);
  auto b = row.x(figure + "_base");
  auto v = row.x(model);
  if (!b || !v) return kDash;
  // Beside two figures that print alike the column shows no change, whatever
  // digits the change itself would print with. An exact fit is compared as
  // the nought it prints as, never by its last bits.
  const bool error = printingOf(figure).error;
  const double largest = errorScale(row, model, responseSpread);
  if (error ? morvex::cmp::errors_alike_as_printed(*b, *v, largest)
            : morvex::cmp::figures_alike_as_printed(*b, *v, printingOf(figure).digits))
    return T("report.reportbuilder.no_change_as_printed.e9b77b");
  if (error) {
    b = morvex::cmp::error_as_shown(*b, largest);
    v = morvex::cmp::error_as_shown(*v, largest);
  }
  // A change relative to a baseline that is not positive has no meaning (its
  // sign would turn): the charts' labels then give the difference of two R²,
  // and so does the table; an RMSE of nought has no change in percent.
  // A change that prints as nought has no sign: it shows no move.
  if (*b > 0) return morvex::cmp::printed_signed(morvex::cmp::relative_change_percent(*b, *v), 1) + "%";
  if (figure != "R2") return kDash;
  return morvex::cmp::printed_signed(*v - *b, kR2Decimals);
}

std::vector<std::string> ReportBuilder::Steps::absoluteChanges() const {
  std::vector<std::string> labels;
  if (!r2) return labels;
  for (const auto& name : partitions()) {
    const auto r = row(name);
    if (!r) continue;
    const double b = r->x("R2_base").value_or(NAN), v = r->x(*r2).value_or(NAN);
    // Only a change the table and the charts print as a difference is named:
    // not one they show as no change (figures_alike_as_printed is false for NaN).
    if (b <= 0 && !std::isnan(v) && !modelIsBaseline() && !morvex::cmp::figures_alike_as_printed(b, v, kR2Decimals))
      labels.push_back(foldsLabel(name));
  }
  return labels;
}

std::optional<std::string> ReportBuilder::Steps::absoluteChangesNote(bool caption) const {
  const auto labels = absoluteChanges();
  if (labels.empty()) return std::nullopt;
  return T(caption ? "report.reportbuilder.r_change_labels_without_a_percent.5b0e27"
                   : "report.reportbuilder.an_r_change_without_a_percent.c81d4a",
           {{"names", Fmt::and_(labels)}});
}

bool ReportBuilder::Steps::saysNearCopies() const {
  return std::any_of(selected.begin(), selected.end(), [](const CSVRow& r) {
    const auto of = r.cell("copy_of");
    return of && !of->empty() && *of != "NA";
  });
}

std::string ReportBuilder::Steps::selectedLine(const std::optional<std::string>& family) const {
  const std::size_t n = selected.size();
  const std::size_t ranked = this->ranked();
  if (n == 0) {
    // Nothing was left to select among: the selection was made among the
    // raw covariates, and the line says why no generated variable is in it,
    // not that none would help.
    if (allLeftOut) {
      std::vector<std::string> reasons;
      for (const auto& [key, count] : allLeftOut->reasons) reasons.push_back(T(key, {{"n", std::to_string(count)}}));
      return T(allLeftOut->count == 1 ? "report.reportbuilder.no_family_variable_the_one_left_out.1b6a47"
                                      : "report.reportbuilder.no_family_variable_all_left_out.dd45f7",
               {{"n", std::to_string(allLeftOut->count)},
                {"family", allLeftOut->family},
                {"reasons", Fmt::and_(reasons)}});
    }
    std::string out = T("report.reportbuilder.no_variable_was_selected.db9c79");
    if (candidates && *candidates == 1)
      out += T("report.reportbuilder.from_the_one_candidate.e41b7a");
    else if (candidates)
      out += T("report.reportbuilder.from_the_candidates.bce05c",
               {{T("report.reportbuilder.fmt.ebeafb"), std::to_string(*candidates)}});
    // The folds select again on their own samples: what they chose is the
    // model the accuracy table and its change show, and is named as such.
    if (!foldSelected.empty())
      return out + T("report.reportbuilder.folds_select_again.7d20a3", {{"names", Fmt::and_(foldSelected)}});
    if (!frequencies.empty() && ranked == 0) return out + T("report.reportbuilder.none_ranked_in_any_resample.5c1e07");
    return out + T("report.reportbuilder.there_is_nothing_to_add.fb0662");
  }
  // The count names what it counts: the selection's own summary counts the
  // raw covariates too, which are never candidates.
  const toolkit::TextArguments tally = {
      {"n", std::to_string(n)},
      {"m", candidates ? std::to_string(*candidates) : std::string()},
      {"family", family ? T("report.reportbuilder.named_family.469604", {{"family", *family}})
                        : T("report.reportbuilder.candidate_family.0c0b11")}};
  const std::string counted = T(candidates ? (n > 1 ? "report.reportbuilder.counted_of_many.0b7672"
                                                     : "report.reportbuilder.counted_one_of_many.e3a988")
                                           : (n > 1 ? "report.reportbuilder.counted_many.41b841"
                                                    : "report.reportbuilder.counted_one.f0d868"),
                                tally);
  const std::string head = T("report.reportbuilder.counted_selected.f4de41", {{"counted", counted}});
  // A near-copy of another kept variable at the samples repeats it: it is
  // named as such once, whatever else the line says.
  const auto copyOf = [](const CSVRow& r) -> std::optional<std::string> {
    const auto of = r.cell("copy_of");
    if (!of || of->empty() || *of == "NA") return std::nullopt;
    return std::string(*of);
  };
  // The copies of one covariate in one sentence: one per copy would say the
  // covariate again for each.
  const auto copiesSaid = [](const std::vector<std::pair<std::string, std::string>>& copies) {
    std::vector<std::pair<std::string, std::vector<std::string>>> byOriginal;
    for (const auto& [copy, of] : copies) {
      const auto at = std::find_if(byOriginal.begin(), byOriginal.end(), [&](const auto& g) { return g.first == of; });
      if (at == byOriginal.end()) {
        byOriginal.emplace_back(of, std::vector<std::string>{copy});
      } else {
        at->second.push_back(copy);
      }
    }
    std::string out;
    for (const auto& [of, names] : byOriginal)
      out += names.size() == 1 ? T("report.reportbuilder.is_a_near_copy_of.3e8f41", {{"copy", names.front()}, {"of", of}})
                               : T("report.reportbuilder.are_near_copies_of.9c2e47",
                                   {{"copies", Fmt::and_(names)}, {"of", of}});
    return out;
  };
  const auto copiesBut = [&](const CSVRow* but) {
    std::vector<std::pair<std::string, std::string>> copies;
    for (const auto& r : selected)
      if (const auto original = copyOf(r); original && &r != but) copies.emplace_back(cellOrDash(r, "variable"), *original);
    return copiesSaid(copies);
  };
  if (pickedNone()) {
    const toolkit::TextArguments counts = {{"n", std::to_string(ranked)}, {"ktop", Fmt::setting(ktop())}};
    const bool everyResample =
        std::all_of(frequencies.begin(), frequencies.end(), [](double f) { return f <= 0 || f >= 1; });
    // Some below frequency 1: the resamples marked whatever the forest split
    // on, so those kept at 1 tie and the others are no ranking either.
    if (!everyResample && ranked != 1)
      return T("report.reportbuilder.counted_kept.1469aa", {{"counted", counted}}) +
             T("report.reportbuilder.top_count_takes_in_every.b7d3f5", counts) + copiesBut(nullptr);
    // One candidate that ranks is kept by any top count: there is nothing to
    // rank it against, and no smaller top count would make it a finding.
    if (ranked == 1)
      return T("report.reportbuilder.counted_kept.1469aa", {{"counted", counted}}) +
             T("report.reportbuilder.the_only_candidate_that_ranked.0c5e41") + copiesBut(nullptr);
    if (n >= ranked) return head + T("report.reportbuilder.every_ranked_candidate_kept.7b2d90", counts) + copiesBut(nullptr);
    // Fewer kept than tied: the rest of the selection (one per group) broke
    // the tie by the candidates' order, so the head must not say "selected".
    return T("report.reportbuilder.counted_kept_by_order.504b72", {{"counted", counted}}) +
           T("report.reportbuilder.every_ranked_candidate_tied.2f8a61", counts) + copiesBut(nullptr);
  }
  // A variable kept over another of its group at the same frequency was
  // taken by order: it is said so, and never named the strongest.
  std::vector<std::string> byOrder;
  for (const auto& r : selected)
    if (!pickedOut(r)) byOrder.push_back(cellOrDash(r, "variable"));
  const std::string tied =
      byOrder.empty() ? ""
                      : T(byOrder.size() == 1 ? "report.reportbuilder.kept_by_order_in_a_tie.c58e19"
                                              : "report.reportbuilder.kept_by_order_in_ties.d6a02b",
                          {{"names", Fmt::and_(byOrder)}});
  // The strongest is the table's largest |r|, over every row it lists, so
  // the line holds against the table.
  std::optional<double> m;
  for (const auto& r : selected)
    if (const auto v = r.x("r"); v && std::isfinite(*v) && (!m || std::fabs(*v) > *m)) m = std::fabs(*v);
  if (!m) return head + T("report.reportbuilder.sentence_end.6b1f0d") + tied + copiesBut(nullptr);
  // A largest |r| no larger than chance gives at its count of samples is no
  // finding: none stands out.
  if (const auto use = select.rowUseSamples(); use && use->used && *use->used >= 3) {
    const double critical = criticalR(*use->used);
    if (*m < critical)
      return head + T(selected.size() == 1 ? "report.reportbuilder.its_does_not_stand_out.8d3b70"
                                           : "report.reportbuilder.none_stands_out_beyond_chance.71c4e2",
                      {{"m", Fmt::f3(*m)}, {"c", Fmt::f3(critical)}, {"n", std::to_string(*use->used)}}) +
             tied + copiesBut(nullptr);
  }
  std::vector<const CSVRow*> strongest;
  for (const auto& r : selected)
    if (const auto v = r.x("r"); v && std::fabs(*v) == *m) strongest.push_back(&r);
  // Kept by order in a tie: the tie sentence names it, and no other row is
  // the strongest.
  if (std::none_of(strongest.begin(), strongest.end(), [&](const CSVRow* r) { return pickedOut(*r); }))
    return head + T("report.reportbuilder.sentence_end.6b1f0d") + tied + copiesBut(nullptr);
  if (strongest.size() >= 2) {
    std::vector<std::string> names;
    for (const auto* r : strongest) names.push_back(cellOrDash(*r, "variable"));
    // Every kept variable at the one largest |r|: none is stronger than another.
    return head + T(strongest.size() == n ? "report.reportbuilder.correlate_with_y_alike.b61f2a"
                                          : "report.reportbuilder.the_strongest_correlations_with_y.47aa3d",
                    {{"names", Fmt::and_(names)}, {"m", Fmt::f3(*m)}}) + tied + copiesBut(nullptr);
  }
  const CSVRow& one = *strongest.front();
  // The strongest in a pair of near-copies is the pair's: one signal, said
  // once, never one of them as the strongest.
  const std::string oneName = cellOrDash(one, "variable");
  const std::string original = copyOf(one).value_or(oneName);
  std::vector<const CSVRow*> pair;
  for (const auto& r : selected)
    if (cellOrDash(r, "variable") == original || copyOf(r) == original) pair.push_back(&r);
  std::vector<std::pair<std::string, std::string>> otherCopies;
  for (const auto& r : selected)
    if (const auto of = copyOf(r); of && *of != original) otherCopies.emplace_back(cellOrDash(r, "variable"), *of);
  const std::string others = copiesSaid(otherCopies);
  if (pair.size() >= 2) {
    std::vector<std::string> names, rs;
    for (const auto* r : pair) {
      names.push_back(cellOrDash(*r, "variable"));
      rs.push_back(Fmt::f3(r->x("r")));
    }
    // Copies, both, of a covariate the table does not list: each is said
    // to copy it too.
    std::vector<std::pair<std::string, std::string>> copiesOfOriginal;
    if (std::find(names.begin(), names.end(), original) == names.end())
      for (const std::string& name : names) copiesOfOriginal.emplace_back(name, original);
    const std::string ofOriginal = copiesSaid(copiesOfOriginal);
    // The pair is all that was kept: one signal, with nothing to be the
    // strongest of.
    return head + T(pair.size() == n ? "report.reportbuilder.the_kept_are_near_copies.e7a913"
                                     : "report.reportbuilder.the_strongest_correlation_near_copies.5d0b7e",
                    {{"names", Fmt::and_(names)}, {"rs", Fmt::and_(rs)}}) + tied + ofOriginal + others;
  }
  // The strongest copies a covariate the model holds, which the table does
  // not list: the pair is named, never the copy alone as a finding.
  if (original != oneName)
    return head + T(n == 1 ? "report.reportbuilder.it_copies_a_covariate.3f9d26"
                           : "report.reportbuilder.the_strongest_correlation_copy_of_covariate.7c3a19",
                    {{"copy", oneName}, {"of", original}, {"r", Fmt::f3(one.x("r"))}}) + tied + others;
  // One selected has nothing to be the strongest of.
  return head + T(n == 1 ? "report.reportbuilder.its_correlation_with_y.4c81e2"
                                       : "report.reportbuilder.the_strongest_correlation_with_y.d49a05",
                  {{"names", oneName}, {"r", Fmt::f3(one.x("r"))}}) + tied + copiesBut(nullptr);
}

double ReportBuilder::Steps::ktop() const { return select.number("ktop").value_or(20); }

std::size_t ReportBuilder::Steps::ranked() const {
  // Candidates that ranked among the top in some resample; a candidate
  // constant at the samples never does.
  return static_cast<std::size_t>(
      std::count_if(frequencies.begin(), frequencies.end(), [](double f) { return f > 0; }));
}

bool ReportBuilder::Steps::pickedNone() const {
  // A top count not below the candidates that rank marks, in each resample,
  // every one the forest split on: the resamples rank none above another.
  const std::size_t r = ranked();
  return !selected.empty() && r > 0 && static_cast<double>(r) <= ktop();
}

bool ReportBuilder::Steps::pickedOut(const CSVRow& kept) const {
  if (pickedNone()) return false;
  const auto name = kept.cell("variable");
  const auto at = std::find_if(ranking.begin(), ranking.end(), [&](const CSVRow& r) { return r.cell("variable") == name; });
  if (at == ranking.end()) return true;  // no ranking to compare with
  const auto f = at->x("frequency");
  const auto group = at->cell("group");
  const auto category = at->cell("category");
  return std::none_of(ranking.begin(), ranking.end(), [&](const CSVRow& r) {
    return &r != &*at && r.cell("group") == group && r.cell("category") == category && r.x("frequency") == f;
  });
}

std::string ReportBuilder::Steps::selectedTableCaption() const {
  return T(pickedNone() ? "report.reportbuilder.kept_variables_not_picked_out.9b3e70"
                        : "report.reportbuilder.selected_variables.8a6520");
}

std::string ReportBuilder::Steps::selectedFigureCaption() const {
  return T(pickedNone() ? "report.reportbuilder.kept_variables_not_picked_out_correlation.c41d08"
                        : "report.reportbuilder.selected_variables_and_their_correlation.488e77");
}

std::string ReportBuilder::Steps::selectedOutlierCaption() const {
  return T(pickedNone() ? "report.reportbuilder.outlier_maps_of_the_kept.4d7a21"
                        : "report.reportbuilder.outlier_maps_of_the_selected.f571b0");
}

std::optional<std::string> ReportBuilder::Steps::changeLine() const {
  if (!r2 || modelIsBaseline()) return std::nullopt;
  std::vector<std::string> parts;
  const auto names = partitions();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto r = row(names[i]);
    if (!r) continue;
    const std::string label = foldsLabel(names[i]);
    // Equal to the baseline as the line shows them: no change to report.
    if (const std::string base = Fmt::f3(r->x("R2_base"));
        r->x("R2_base") && r->x(*r2) && morvex::cmp::figures_alike_as_printed(*r->x("R2_base"), *r->x(*r2), kR2Decimals)) {
      // With none selected the model differs from the baseline only by what
      // each fold selected again on its own samples.
      const char* key = noneSelected() ? (i == 0 ? "report.reportbuilder.under_none_selected_equals_the_baseline.5c1e07"
                                                 : "report.reportbuilder.under_none_selected_equals_later.2b9d44")
                                       : (i == 0 ? "report.reportbuilder.under_r_equals_the_baseline.3f9a1d"
                                                 : "report.reportbuilder.under_equals_the_baseline.8c2e47");
      parts.push_back(T(key, {{"name", label}, {"R2_base", base}}));
      continue;
    }
    const std::string span = T("report.reportbuilder.from_to.780044",
                               {{"R2_base", Fmt::f3(r->x("R2_base"))}, {"r2", Fmt::f3(r->x(*r2))}});
    parts.push_back(T(i == 0 ? "report.reportbuilder.under_r_changes.04a87a" : "report.reportbuilder.under.eb06da",
                      {{"name", label}, {"span", span}}));
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  // The Chinese line takes full-width punctuation between and after its
  // clauses.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? T("report.reportbuilder.clause_separator.9a7e3c") : "") + parts[i];
  return out + T("report.reportbuilder.sentence_end.6b1f0d");
}

std::string ReportBuilder::Steps::foldsPhrase() const {
  const auto kinds = last.strings("partitions");
  if (kinds == std::vector<std::string>{"spatial"}) return T("report.reportbuilder.spatial_block_folds.a58eb6");
  if (kinds == std::vector<std::string>{"random"}) return T("report.reportbuilder.random_folds.f55877");
  return T("report.reportbuilder.spatial_block_and_random_folds.936a7a");
}

std::string ReportBuilder::Steps::unit(const ReportSources& sources) const {
  // The limited parser: a stored text never makes GDAL open a file or a URL.
  if (const auto text = field.text("compute_crs"); text && !text->empty())
    if (const auto crs = data::CRS::fromUserInput(*text))
      if (auto unit = InputFacts::distanceUnitOf(*crs)) return std::move(*unit);
  if (const auto units = last.text("map_units")) {
    if (*units == "km") return "km";
    if (*units == "metres") return "m";
    if (*units == "degrees") return "degrees";
  }
  const InputRecord* input = field.input("grid");
  if (!input && !field.record.inputs.empty()) input = &field.record.inputs.front();
  if (input)
    if (const auto unit = sources.of(*input).distanceUnit) return *unit;
  return T("report.reportbuilder.coordinate_units.d1fdea");
}

std::string ReportBuilder::data(const ReportSources& sources, const Steps& steps) {
  std::vector<DataPart> parts;
  for (const char* name : {"samples", "grid"}) {
    std::optional<RowUse> use;
    if (std::string_view(name) == "samples") {
      use = steps.select.rowUseSamples();
    } else if (const auto n = steps.last.logNumbers(R"(^(\d+) of \d+ grid cells ha(?:ve|s) a missing value)");
               n && !n->empty()) {
      use = RowUse{};
      use->dropped = n->front();
    }
    const InputRecord* input = nullptr;
    const ReportRun* holder = nullptr;
    for (const ReportRun* r : {&steps.field, &steps.select, &steps.last})
      if ((input = r->input(name))) {
        holder = r;
        break;
      }
    if (!input) continue;
    if (auto part = dataPart(sources, *holder, input, use)) parts.push_back(std::move(*part));
  }
  if (const InputRecord* boundary = steps.last.input("boundary")) {
    const InputFacts facts = sources.of(*boundary);
    if (auto part = dataPart(sources, steps.last, boundary, std::nullopt)) {
      // A boundary is named alone: its rows are not data the run used.
      part->text = facts.name ? *facts.name : boundary->name.value_or("");
      part->name = part->text;
      parts.push_back(std::move(*part));
    }
  }
  return dataText(parts);
}

std::string ReportBuilder::selectionSettings(const Steps& steps, const std::string& unit) {
  return T("report.reportbuilder.spatial_blocks_of_resamples.c537ac",
           {{"blockSize", settingOrDash(steps.select.number("blockSize"))},
            {"unit", unit},
            {"B", settingOrDash(steps.select.number("B"))}});
}

InfoRows ReportBuilder::selectionInfo(const ReportSources& sources, const Steps& steps) {
  // A covariate the field step left out (one value on the grid) is not
  // among those the run used, though the form named it.
  std::set<std::string> leftOut;
  for (const auto& groups : steps.field.captures(R"(^The covariate (.+) was left out: it has )"))
    if (!groups.empty()) leftOut.insert(groups.front());
  // The covariates fitted are those the last step was given, as the
  // selection chose them; the field step's list is the fallback of a run
  // that recorded none.
  const ReportRun* chosen = &steps.field;
  for (const ReportRun* run : {&steps.select, &steps.last})
    if (run->record.params.find("covariates") != run->record.params.end()) chosen = run;
  std::string joined;
  for (const auto& c : chosen->strings("covariates"))
    if (!leftOut.contains(c)) joined += (joined.empty() ? "" : ", ") + c;
  return {
      {T("report.reportbuilder.data.c53747"), data(sources, steps)},
      {T("report.reportbuilder.response_y.875829"), steps.select.text("y").value_or("")},
      {T("report.reportbuilder.covariates.dcac27"), joined},
  };
}

const std::vector<std::string>& ReportBuilder::selectionShown() {
  // The candidates are the field step's variables, which its own settings
  // and the selection's tables describe.
  static const std::vector<std::string> shown = {"y", "covariates", "candidates"};
  return shown;
}

}  // namespace kestrow::report
