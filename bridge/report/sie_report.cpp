// The report of a finished run of spatial information explained by
// prediction models: E and fold R² of each model.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "core/comparisons.h"

#include "report/report_builder.h"

namespace kestrow::report {

namespace {

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

// "2 × 2 to 8 × 8": the smallest and the largest grid.
std::string gridsText(std::vector<double> scales) {
  std::sort(scales.begin(), scales.end());
  if (scales.empty()) return {};
  const auto grid = [](double g) { return Fmt::setting(g) + " \u00D7 " + Fmt::setting(g); };
  if (scales.size() == 1) return grid(scales[0]);
  return grid(scales.front()) + " to " + grid(scales.back());
}

// The plug-in mutual information counts every bin and cell of the sample; on
// few rows its bias can match the spatial information itself, and E then
// measures the bias. The worker's warning and the ranking of the models ask
// the same test of every grid of the profile, each counted from its model's
// own rows: where the models rest on several sets of rows, E may say little
// on one set and not on another.
struct BiasCheck {
  bool saysLittle = false;
  // Per model, in the table's order: whether E says little on its rows.
  std::vector<bool> saysLittleFor;
  // One note per set of rows where E says little, each with the figures of
  // its own grid where the bias weighs most and, where the models rest on
  // several sets, the models of that set.
  std::vector<std::string> notes;
};

BiasCheck biasCheck(const ReportRun& r, const std::vector<CSVRow>& models, const std::vector<std::int64_t>& used,
                    const std::vector<std::int64_t>& rowSet) {
  BiasCheck check;
  check.saysLittleFor.assign(models.size(), false);
  const auto table = r.table("profile");
  if (!table) return check;
  const double bins = r.number("nbins").value_or(0);
  const auto modelOf = [&](const CSVRow& row) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < models.size(); ++i)
      if (ReportBuilder::cellOrDash(models[i], "model") == ReportBuilder::cellOrDash(row, "model")) return i;
    return std::nullopt;
  };
  // Each set of rows, in the table's order of its first model; a profile row
  // of no model in the table counts with the first.
  struct Worst {
    std::int64_t set = -1;
    bool little = false;
    double share = 0, grid = 0, bias = 0, information = 0;
    // The grid whose cells, times the bins, outnumber the set's rows the
    // most: where the bias share is under half, the crowding is why E says
    // little, and its figures are given as the run's warning gives them.
    double crowdedCells = 0, crowdedGrid = 0, crowdedBias = 0, crowdedInformation = 0, rows = 0;
  };
  std::vector<Worst> sets;
  const auto setOf = [&](std::int64_t id) -> Worst& {
    for (Worst& w : sets)
      if (w.set == id) return w;
    sets.push_back(Worst{id});
    return sets.back();
  };
  for (std::size_t k = 0; k < models.size(); ++k) setOf(rowSet[k]);
  for (const CSVRow& row : records(*table)) {
    const auto b = row.x("bias"), i = row.x("I_Y_S"), g = row.x("n_grid"), cells = row.x("cells");
    if (!b || !i) continue;
    const std::optional<std::size_t> m = modelOf(row);
    const double n = m && used[*m] >= 0 ? static_cast<double>(used[*m]) : std::numeric_limits<double>::infinity();
    const bool little = morvex::cmp::plug_in_says_little(*b, *i, bins, cells.value_or(0), n);
    Worst& set = sets.empty() ? setOf(-1) : m ? setOf(rowSet[*m]) : sets.front();
    set.little = set.little || little;
    if (g && cells && bins * *cells > n && *cells > set.crowdedCells) {
      set.crowdedCells = *cells;
      set.crowdedGrid = *g;
      set.crowdedBias = *b;
      set.crowdedInformation = *i;
      set.rows = n;
    }
    const double share = morvex::cmp::plug_in_bias_share(*b, *i);
    if (!g || !(share > set.share)) continue;
    set.share = share;
    set.grid = *g;
    set.bias = *b;
    set.information = *i;
  }
  for (std::size_t k = 0; k < models.size(); ++k)
    for (const Worst& w : sets)
      if (w.set == rowSet[k] && w.little) check.saysLittleFor[k] = true;
  // Where every model rests on the same rows the note speaks of these data;
  // otherwise each set's note names its models, as the run's warnings do.
  const bool one = sets.size() == 1;
  // Each set's note says why E says little on its rows; the advice that
  // would make E meaningful is one for them all, given by the first.
  bool advised = false;
  const auto advice = [&advised]() -> toolkit::TextArgument {
    return std::exchange(advised, true) ? std::string() : T("report.reportbuilder.sie_fewer_bins_make_e_meaningful.c3e9a4");
  };
  for (const Worst& w : sets) {
    check.saysLittle = check.saysLittle || w.little;
    if (!w.little) continue;
    std::vector<std::string> of;
    for (std::size_t k = 0; k < models.size(); ++k)
      if (rowSet[k] == w.set) of.push_back(ReportBuilder::cellOrDash(models[k], "model"));
    if (w.share >= 0.5 || w.crowdedCells <= 0) {
      const toolkit::TextArguments arguments = {{"grid", Fmt::setting(w.grid) + " \u00D7 " + Fmt::setting(w.grid)},
                                                {"bias", Fmt::f3(w.bias)},
                                                {"share", std::to_string(std::lround(w.share * 100))},
                                                {"information", Fmt::f3(w.information)},
                                                {"names", Fmt::and_(of)},
                                                {"advice", one ? std::string() : advice()}};
      check.notes.push_back(w.share >= 0.5 ? T(one ? "report.reportbuilder.e_says_little_on_these.57ee8b"
                                                   : "report.reportbuilder.sie_e_says_little_on_rows_of.dd0a04",
                                               arguments)
                                           : T(one ? "report.reportbuilder.e_says_little_sparse_counts.a41c07"
                                                   : "report.reportbuilder.sie_e_says_little_sparse_rows_of.5e43b2",
                                               arguments));
      continue;
    }
    // Fired by crowding alone, the note says where and how, and the bias
    // there, which counts this sparse leave uncertain.
    const std::string g = Fmt::setting(w.crowdedGrid);
    const bool hasShare = w.crowdedInformation > 0 && std::isfinite(w.crowdedBias);
    const toolkit::TextArguments crowded = {
        {"grid", g + " \u00D7 " + g},
        {"bins", Fmt::setting(bins)},
        {"cells", Fmt::setting(w.crowdedCells)},
        {"combinations", Fmt::setting(bins * w.crowdedCells)},
        {"n", Fmt::setting(w.rows)},
        {"names", Fmt::and_(of)},
        {"advice", one ? std::string() : advice()},
        {"bias", hasShare ? T("report.reportbuilder.sie_sparse_bias_there.4ea0c2",
                              {{"bias", Fmt::f3(w.crowdedBias)},
                               {"share", std::to_string(std::lround(
                                             morvex::cmp::plug_in_bias_share(w.crowdedBias, w.crowdedInformation) * 100))},
                               {"information", Fmt::f3(w.crowdedInformation)}})
                          : std::string()}};
    check.notes.push_back(T(one ? "report.reportbuilder.sie_e_says_little_crowded.7992b9"
                                : "report.reportbuilder.sie_e_says_little_crowded_rows_of.7378b8",
                            crowded));
  }
  return check;
}

// The rows each model rests on: all the layer's, less those where its
// prediction is missing, as the run counted them.
std::vector<std::int64_t> modelRows(const ReportSources& sources, const ReportRun& r, const std::vector<CSVRow>& rows) {
  const InputRecord* layer = r.input("layer");
  const std::int64_t all = layer ? sources.of(*layer).rows.value_or(-1) : -1;
  const std::optional<RowUse> use = r.rowUseSIE();
  std::vector<std::int64_t> out;
  for (const CSVRow& row : rows) {
    std::int64_t n = all;
    if (use)
      for (const auto& m : use->perModel)
        if (m.model == ReportBuilder::cellOrDash(row, "model")) n = m.used;
    out.push_back(n);
  }
  return out;
}

// The models' figures of a column, each with the rows it rests on; where E
// says little, E's chance level is its whole range, so that none stands out.
std::vector<morvex::cmp::Figure> modelFigures(const std::vector<CSVRow>& rows, std::string_view column,
                                              const std::vector<std::int64_t>& used,
                                              const std::vector<std::int64_t>& rowSet, double chance) {
  std::vector<morvex::cmp::Figure> figures;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    morvex::cmp::Figure f;
    f.value = rows[i].x(column).value_or(std::numeric_limits<double>::quiet_NaN());
    f.chance = chance;
    f.rows = used[i];
    f.row_set = rowSet[i];
    figures.push_back(f);
  }
  return figures;
}

// Tied models in the order given, as the digits do not tell them apart.
std::vector<std::size_t> sortedTies(std::vector<std::size_t> tied) {
  std::sort(tied.begin(), tied.end());
  return tied;
}

std::vector<double> valuesOf(const std::vector<morvex::cmp::Figure>& figures, const std::vector<std::size_t>& indices) {
  std::vector<double> values;
  for (std::size_t i : indices) values.push_back(figures[i].value);
  return values;
}

std::vector<std::string> namesOf(const std::vector<CSVRow>& rows, const std::vector<std::size_t>& indices) {
  std::vector<std::string> names;
  for (std::size_t i : indices) names.push_back(ReportBuilder::cellOrDash(rows[i], "model"));
  return names;
}

// Every model's name, in the order of `rows`.
std::vector<std::string> namesOf(const std::vector<CSVRow>& rows) {
  std::vector<std::string> names;
  for (const CSVRow& row : rows) names.push_back(ReportBuilder::cellOrDash(row, "model"));
  return names;
}

// Models whose rows are as many as another set's but not the same: each with
// the model of the nearest such set before it, as the run's warning names it.
std::map<std::string, std::string> otherRowSets(const ReportRun& r) {
  std::map<std::string, std::string> sets;
  for (const auto& g : r.captures(R"(^Model '(.*)': its (\d+) rows are not those of model '(.*)', which rests on as many)"))
    if (g.size() == 3) sets.emplace(g[0], g[2]);
  return sets;
}

// Which rows each model rests on, as the run told them apart: the worker
// groups the models by the rows where their predictions are given, and says
// of a set of as many rows as an earlier one's that they are other rows. A
// set is its count with that earlier set; its id is the position of its
// first model, so that models on the same rows share one however many sets
// have their count.
std::vector<std::int64_t> rowSets(const std::vector<CSVRow>& rows, const std::vector<std::int64_t>& used,
                                  const std::map<std::string, std::string>& sets) {
  const auto setOf = [&](std::size_t i) {
    const auto at = sets.find(ReportBuilder::cellOrDash(rows[i], "model"));
    return at == sets.end() ? std::string() : at->second;
  };
  std::vector<std::int64_t> ids(rows.size(), -1);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j <= i; ++j)
      if (used[j] == used[i] && setOf(j) == setOf(i)) {
        ids[i] = static_cast<std::int64_t>(j);
        break;
      }
  return ids;
}

// The rows each model rests on, as they are: the models of each set of rows
// together, from the most rows down, "all" where that is every row of the
// layer ("m1, m2 and m3 on all 800 rows; m4 on 752 rows; m5 on 752 other rows").
std::string rowCounts(const std::vector<CSVRow>& rows, const std::vector<std::int64_t>& used, std::int64_t all,
                      const std::map<std::string, std::string>& sets) {
  std::vector<std::int64_t> counts;
  for (const std::int64_t n : used)
    if (n >= 0 && std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  std::sort(counts.rbegin(), counts.rend());
  const auto setOf = [&](std::size_t i) {
    const auto at = sets.find(ReportBuilder::cellOrDash(rows[i], "model"));
    return at == sets.end() ? std::string() : at->second;
  };
  std::string out;
  for (const std::int64_t n : counts) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < used.size(); ++i)
      if (used[i] == n && std::find(keys.begin(), keys.end(), setOf(i)) == keys.end()) keys.push_back(setOf(i));
    for (std::size_t k = 0; k < keys.size(); ++k) {
      std::vector<std::size_t> on;
      for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i] == n && setOf(i) == keys[k]) on.push_back(i);
      const toolkit::TextArguments arguments = {{"names", Fmt::and_(namesOf(rows, on))}, {"n", std::to_string(n)}};
      out += T(k > 0          ? "report.reportbuilder.sie_models_on_other_rows_next.9aa3e9"
               : !out.empty() ? "report.reportbuilder.sie_models_on_rows_next.09df52"
               : n == all     ? "report.reportbuilder.sie_models_on_all_rows.b4a8d3"
                              : "report.reportbuilder.sie_models_on_rows.433086",
               arguments);
    }
  }
  return out;
}

// Figures on different rows measure different data: none ranks above another.
// Why is said with the first figure it stops; a second is told so briefly.
std::string otherRows(const std::string& what, const std::string& counts, bool whySaid = false) {
  return T(whySaid ? "report.reportbuilder.cannot_rank_the_models_other_rows_too.5b11e9"
                   : "report.reportbuilder.cannot_rank_the_models_other_rows.f3a861",
           {{"what", what}, {"counts", counts}});
}

// The models share their folds, so a mean fold figure (R², E) is the highest
// only where a paired test over the folds tells it from every other's. The
// other that the test cannot tell from it, where one is, with the test's p
// and the folds it was made over; NaN p where the run wrote no fold values.
struct FoldReach {
  std::size_t other = 0;
  double p = 0;
  std::size_t folds = 0;
  // The two models' mean over the folds the test pairs: what it compares.
  double mean = std::numeric_limits<double>::quiet_NaN();
  double otherMean = std::numeric_limits<double>::quiet_NaN();
  // The test puts other beyond the extreme the other way: significant, and
  // against the claim.
  bool reversed = false;
  // Further rivals the test does not tell from the leader either whose
  // figure prints as other's does: at the same distance, so named with it.
  std::vector<std::size_t> alike = {};
};

// Each model's values of a column fold by fold, NaN where it has none, in
// the folds' order of first appearance; empty where the run wrote no fold
// values.
std::vector<std::vector<double>> foldValues(const ReportRun& r, const std::vector<CSVRow>& rows, std::string_view column) {
  std::vector<std::vector<double>> units(rows.size());
  const auto table = r.table("folds");
  if (!table) return units;
  const auto cells = records(*table);
  std::vector<std::string> folds;
  for (const CSVRow& c : cells)
    if (const std::string f = ReportBuilder::cellOrDash(c, "fold"); std::find(folds.begin(), folds.end(), f) == folds.end())
      folds.push_back(f);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string model = ReportBuilder::cellOrDash(rows[i], "model");
    for (const CSVRow& c : cells) {
      if (ReportBuilder::cellOrDash(c, "model") != model) continue;
      units[i].resize(folds.size(), std::numeric_limits<double>::quiet_NaN());
      units[i][static_cast<std::size_t>(std::find(folds.begin(), folds.end(), ReportBuilder::cellOrDash(c, "fold")) -
                                        folds.begin())] = c.x(column).value_or(std::numeric_limits<double>::quiet_NaN());
    }
  }
  return units;
}

// Whether the run wrote fold values of the column for any model.
bool hasFoldValues(const ReportRun& r, const std::vector<CSVRow>& rows, std::string_view column) {
  const std::vector<std::vector<double>> values = foldValues(r, rows, column);
  return std::any_of(values.begin(), values.end(), [](const std::vector<double>& v) { return !v.empty(); });
}

// The models no test tells from the extreme: none where the folds test them.
// A figure that prints as its level of no finding (an R² of 0.0004 beside the
// mean's 0) is at that level to the reader, and no rival.
std::vector<std::size_t> untestedRivals(bool tested, const std::vector<morvex::cmp::Figure>& figures,
                                        const morvex::cmp::Superlative& extreme) {
  if (tested || !extreme.index) return {};
  std::vector<std::size_t> rivals = morvex::cmp::untested_rivals(figures, extreme, morvex::cmp::kRatioScale);
  std::erase_if(rivals, [&](std::size_t i) {
    return figures[i].chance >= 0 &&
           morvex::cmp::alike_as_printed(figures[i].value, figures[i].chance, 3, morvex::cmp::kRatioScale);
  });
  return rivals;
}

// Every rival named with its value as printed, in the order given, joined
// as the report's language lists names ("m2 (0.512) and m3 (0.433)").
std::string rivalsNamed(const std::vector<CSVRow>& rows, const std::vector<morvex::cmp::Figure>& figures,
                        const std::vector<std::size_t>& rivals) {
  std::vector<std::string> named;
  for (const std::size_t i : rivals)
    named.push_back(T("report.reportbuilder.name_with_value.36a2a9",
                      {{"name", ReportBuilder::cellOrDash(rows[i], "model")}, {"value", Fmt::f3(figures[i].value)}}));
  return Fmt::and_(named);
}

// The rivals of an untested leader as a sentence's arguments: one rival by
// its name and value; several all named together, in the sentence's form
// for several, so that no rival goes unsaid.
// The sentence naming the top as one figure, or, where several models are
// tied there, its form that speaks of them in the plural, with their names
// and figures as that form gives them (`named` is the argument naming the
// leaders): one rule for every sentence that names "the highest" or "the
// largest".
std::string forTheTop(const std::string& key, const Fmt::TiedTop& top, toolkit::TextArguments& arguments,
                      std::string_view named = "names") {
  static const std::map<std::string, std::string> several = {
      {"report.reportbuilder.sie_r2_within_the_folds_spread.5c1e07",
       "report.reportbuilder.sie_r2_values_within_the_folds_spread.616178"},
      {"report.reportbuilder.sie_r2_below_another_over_folds.bd6234",
       "report.reportbuilder.sie_r2_values_below_another_over_folds.c44024"},
      {"report.reportbuilder.sie_e_not_told_apart_over_folds.c27fe0",
       "report.reportbuilder.sie_e_values_not_told_apart_over_folds.24a4dc"},
      {"report.reportbuilder.sie_e_below_another_over_folds.cd0010",
       "report.reportbuilder.sie_e_values_below_another_over_folds.eda459"},
      {"report.reportbuilder.sie_e_within_chance.5d4811", "report.reportbuilder.sie_values_e_within_chance.8ed013"},
      {"report.reportbuilder.sie_e_untested.5f222b", "report.reportbuilder.sie_values_e_untested.76d9f4"},
      {"report.reportbuilder.sie_e_untested_no_chance.16d422",
       "report.reportbuilder.sie_values_e_untested_no_chance.082cae"},
      {"report.reportbuilder.sie_e_untested_several.2696a8", "report.reportbuilder.sie_values_e_untested_several.4172ee"},
      {"report.reportbuilder.sie_e_untested_no_chance_several.79ea02",
       "report.reportbuilder.sie_values_e_untested_no_chance_several.ed4433"},
      {"report.reportbuilder.sie_set_e_none_untested.22a352",
       "report.reportbuilder.sie_values_set_e_none_untested.eee902"},
      {"report.reportbuilder.sie_set_r2_none_untested.5d52fa",
       "report.reportbuilder.sie_values_set_r2_none_untested.7f461f"},
      {"report.reportbuilder.sie_set_e_none_untested_several.1a75d2",
       "report.reportbuilder.sie_values_set_e_none_untested_several.eb3d96"},
      {"report.reportbuilder.sie_set_r2_none_untested_several.8147b5",
       "report.reportbuilder.sie_values_set_r2_none_untested_several.fcc573"},
      {"report.reportbuilder.sie_r2_untested.158070", "report.reportbuilder.sie_values_r2_untested.0923e4"},
      {"report.reportbuilder.sie_r2_untested_several.15f76c",
       "report.reportbuilder.sie_values_r2_untested_several.0e5089"}};
  const auto at = top.several ? several.find(key) : several.end();
  if (at == several.end()) return key;
  for (auto& [name, argument] : arguments) {
    if (name == named) argument = top.named;
    if (name == "value") argument = top.figures;
  }
  return at->second;
}

std::string withRivals(const std::string& key, toolkit::TextArguments& arguments, const std::vector<CSVRow>& rows,
                       const std::vector<morvex::cmp::Figure>& figures, const std::vector<std::size_t>& rivals) {
  if (rivals.size() == 1) {
    arguments.push_back({"other", ReportBuilder::cellOrDash(rows[rivals.front()], "model")});
    arguments.push_back({"value2", Fmt::f3(figures[rivals.front()].value)});
    return key;
  }
  static const std::map<std::string, std::string> several = {
      {"report.reportbuilder.sie_e_untested.5f222b", "report.reportbuilder.sie_e_untested_several.2696a8"},
      {"report.reportbuilder.sie_e_untested_no_chance.16d422", "report.reportbuilder.sie_e_untested_no_chance_several.79ea02"},
      {"report.reportbuilder.sie_r2_untested.158070", "report.reportbuilder.sie_r2_untested_several.15f76c"},
      {"report.reportbuilder.sie_set_e_none_untested.22a352", "report.reportbuilder.sie_set_e_none_untested_several.1a75d2"},
      {"report.reportbuilder.sie_set_r2_none_untested.5d52fa", "report.reportbuilder.sie_set_r2_none_untested_several.8147b5"}};
  arguments.push_back({"others", rivalsNamed(rows, figures, rivals)});
  const auto at = several.find(key);
  return at == several.end() ? key : at->second;
}

// The mean of a model's defined fold values; NaN where it has none.
double foldMean(const std::vector<double>& values) {
  double sum = 0;
  std::size_t n = 0;
  for (const double v : values)
    if (!std::isnan(v)) sum += v, ++n;
  return n > 0 ? sum / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
}

// The leaders are the models tied at the top as printed, one or several
// (at the bottom, for the `lowest`). Each is tested against every other
// model but its fellow leaders: a copy of the leader ties with it and tells
// nothing of its rivals, so tied leaders stand out only where each of them
// is told from every rival, as one does, and told in the claimed direction.
std::optional<FoldReach> foldsReaching(const ReportRun& r, const std::vector<CSVRow>& rows, std::string_view column,
                                       const std::vector<std::string>& leaders, bool lowest = false) {
  const auto leading = [&](std::size_t i) {
    return std::find(leaders.begin(), leaders.end(), ReportBuilder::cellOrDash(rows[i], "model")) != leaders.end();
  };
  std::vector<std::size_t> leaderIndices;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (leading(i)) leaderIndices.push_back(i);
  if (leaderIndices.empty()) return std::nullopt;
  std::vector<std::vector<double>> units = foldValues(r, rows, column);
  std::size_t folds = 0;
  for (auto& u : units) folds = std::max(folds, u.size());
  // A model without a mean is passed over; one without fold values has no test.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].x(column) || std::isnan(*rows[i].x(column))) units[i].clear();
    else units[i].resize(folds, std::numeric_limits<double>::quiet_NaN());
  // Without the run's fold values no pair can be tested: another model with
  // a mean could have come first.
  if (folds == 0)
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (!leading(i) && rows[i].x(column) && !std::isnan(*rows[i].x(column)))
        return FoldReach{i, std::numeric_limits<double>::quiet_NaN(), 0};
  std::optional<FoldReach> out;
  for (const std::size_t best : leaderIndices) {
    std::vector<std::vector<double>> against = units;
    for (const std::size_t other : leaderIndices)
      if (other != best) against[other].clear();
    auto reach = lowest ? morvex::cmp::paired_reaching_lowest(against, best)
                        : morvex::cmp::paired_reaching_highest(against, best);
    // Of the rivals the test does not tell from the leader the sentence
    // names the nearest, so that it passes over none closer that the test
    // does not tell from it either (the one of the largest p may lie far off).
    if (reach && !reach->reversed && rows[best].x(column)) {
      const double at = *rows[best].x(column);
      for (std::size_t j = 0; j < rows.size(); ++j) {
        if (j == best || against[j].empty() || std::all_of(against[j].begin(), against[j].end(), [](double v) { return std::isnan(v); }))
          continue;
        double p = morvex::cmp::paired_t_p(against[best], against[j]);
        if (std::isnan(p)) p = 1;
        if (morvex::cmp::significant(p)) continue;
        const double gap = std::fabs(at - *rows[j].x(column)), nearest = std::fabs(at - *rows[reach->other].x(column));
        if (gap < nearest || (gap == nearest && p > reach->p)) reach = morvex::cmp::PairedReach{j, p, false};
      }
    }
    // Rivals as near as the one named, as printed, are named with it; the
    // test's p quoted is the smallest of theirs, which every one of them
    // reaches.
    std::vector<std::size_t> alike;
    if (reach && !reach->reversed && rows[reach->other].x(column)) {
      const std::string printed = Fmt::f3(*rows[reach->other].x(column));
      std::vector<std::size_t> group{reach->other};
      morvex::cmp::PairedReach least = *reach;
      for (std::size_t j = 0; j < rows.size(); ++j) {
        if (j == best || j == reach->other || against[j].empty() || !rows[j].x(column) ||
            Fmt::f3(*rows[j].x(column)) != printed)
          continue;
        double p = morvex::cmp::paired_t_p(against[best], against[j]);
        if (std::isnan(p)) p = 1;
        if (morvex::cmp::significant(p)) continue;
        group.push_back(j);
        if (p < least.p) least = morvex::cmp::PairedReach{j, p, false};
      }
      reach = least;
      for (const std::size_t j : group)
        if (j != least.other) alike.push_back(j);
    }
    if (!reach || (out && !morvex::cmp::reaches_further(*reach, {out->other, out->p, out->reversed}))) continue;
    out = FoldReach{reach->other, reach->p, folds};
    out->reversed = reach->reversed;
    out->alike = alike;
    const morvex::cmp::SharedMeans shared = morvex::cmp::shared_means(units[best], units[reach->other]);
    out->mean = shared.a;
    out->otherMean = shared.b;
  }
  return out;
}

// The rival a leader is not told from, with its figure as printed; where
// others print alike with it, all of them, in the table's order.
std::string rivalReached(const std::vector<CSVRow>& rows, const FoldReach& reach, std::string_view column) {
  const std::string value = Fmt::f3(rows[reach.other].x(column));
  if (reach.alike.empty())
    return T("report.reportbuilder.sie_rival_reached.3944c7",
             {{"other", ReportBuilder::cellOrDash(rows[reach.other], "model")}, {"value", value}});
  std::vector<std::size_t> named = reach.alike;
  named.push_back(reach.other);
  std::sort(named.begin(), named.end());
  return T("report.reportbuilder.sie_rivals_reached_alike.c3d593",
           {{"others", Fmt::and_(namesOf(rows, named))}, {"value", value}});
}

// The chance level a sentence on several models quotes: the first model's,
// in the table's order, that the run states (a level below E's whole
// range); none where no model has one. Each set of rows has one level, its
// models' shuffles taken over the same rows.
std::optional<double> statedChance(const std::vector<morvex::cmp::Figure>& figures) {
  for (const morvex::cmp::Figure& f : figures)
    if (!std::isnan(f.value) && f.chance >= 0 && f.chance < 1) return f.chance;
  return std::nullopt;
}

// Where E says little on a set of rows, it measures the bias of its counts
// more than the models: none of them is said to explain the most, and where
// the run states E's chance level (which carries the same bias) the models
// above it are named, as that is all E still tells; where none is above it,
// that is said; where the run states no level, no level is spoken of.
std::string saysLittleOnSet(const std::vector<CSVRow>& rows, const std::vector<morvex::cmp::Figure>& figures,
                            toolkit::TextArguments arguments) {
  std::vector<std::size_t> above;
  std::vector<std::string> values;
  const std::optional<double> chance = statedChance(figures);
  for (std::size_t i = 0; i < figures.size(); ++i) {
    if (std::isnan(figures[i].value)) continue;
    values.push_back(Fmt::f3(figures[i].value));
    if (morvex::cmp::beyond_chance(figures[i], morvex::cmp::kRatioScale)) above.push_back(i);
  }
  arguments.push_back({"values", Fmt::and_(values)});
  if (chance) arguments.push_back({"chance", Fmt::f3(*chance)});
  if (!above.empty()) arguments.push_back({"above", Fmt::and_(namesOf(rows, above))});
  // Among all the models, where the chance level is above them all, the
  // sentence of E within chance is said instead.
  const bool whole = std::none_of(arguments.begin(), arguments.end(), [](const auto& a) { return a.first == "names"; });
  return T(!chance        ? (whole ? "report.reportbuilder.sie_e_says_little_no_chance.c3c6ea"
                                   : "report.reportbuilder.sie_set_e_says_little.2164c3")
           : whole && above.empty() ? "report.reportbuilder.sie_e_says_little_none_above_chance.820a96"
           : whole         ? "report.reportbuilder.sie_e_says_little_above_chance.6ee707"
           : above.empty() ? "report.reportbuilder.sie_set_e_says_little_none_above_chance.d56767"
                           : "report.reportbuilder.sie_set_e_says_little_above_chance.16764a",
           arguments);
}

// Where the models rest on several sets of rows, the models of one set are
// still compared, their figures resting on the same rows: each set of two or
// more models with a value of `column` (E, or R²) is judged as all the
// models are where they share their rows (tied as printed, within the level
// of no finding each figure carries, not told apart by the folds' test or,
// without fold values, from another model beyond that level), and its model
// that stands out is named, or none, with the other model that keeps its
// leaders from standing out where no test tells them apart.
struct WithinSets {
  std::string column;
  std::string most;  // the sentence naming the one that stands out
  std::string mostSeveral;  // the sentence naming tied leaders that stand out together
  std::string none;  // the sentence naming none
  std::string what;  // what the figure is, for R²'s sentences
  std::string untested;  // the sentence naming none, as no test tells the leaders from another
  // Per model, whether E says little on its rows: there no model is said to
  // explain the most, and only which lie above E's chance level is said. Empty
  // for R², which no bias of counts touches.
  std::vector<bool> little;
  // The sentence naming none where every figure lies within its chance
  // level, which it says; empty where none is stated.
  std::string withinChance;
  // Whether, without a test, every other model is a rival of the leaders,
  // one at or below the level of no finding too (R² at or below the mean's
  // 0): nothing the run holds measures the gap, as among all the models.
  bool everyOtherARival = false;
};

std::vector<std::string> withinRowSets(const ReportRun& r, const std::vector<CSVRow>& rows,
                                       const std::vector<morvex::cmp::Figure>& figures, std::int64_t all, bool folds,
                                       const WithinSets& said) {
  std::vector<std::string> out;
  std::vector<std::int64_t> judged;
  // Where sets of rows differ the table lists the models as given.
  const std::vector<std::string> listed = namesOf(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t set = figures[i].row_set;
    if (std::find(judged.begin(), judged.end(), set) != judged.end()) continue;
    judged.push_back(set);
    std::vector<std::size_t> on;
    for (std::size_t j = 0; j < rows.size(); ++j)
      if (figures[j].row_set == set && !std::isnan(figures[j].value)) on.push_back(j);
    if (set < 0 || on.size() < 2) continue;
    std::vector<CSVRow> setRows;
    std::vector<morvex::cmp::Figure> setFigures;
    std::vector<std::string> values;
    for (std::size_t j : on) {
      setRows.push_back(rows[j]);
      setFigures.push_back(figures[j]);
      values.push_back(Fmt::f3(figures[j].value));
    }
    const morvex::cmp::Superlative most = morvex::cmp::superlative_as_printed(setFigures, 3, morvex::cmp::kRatioScale);
    if (!most.index) continue;
    std::optional<FoldReach> reach;
    if (folds) reach = foldsReaching(r, setRows, said.column, namesOf(setRows, most.tied));
    if (reach && reach->folds == 0) reach.reset();
    const bool foldTested = folds && hasFoldValues(r, setRows, said.column);
    // Leaders that would stand out but for another model beyond its level of
    // no finding, which without folds nothing tells from them, are named
    // with that model and why none stands out, as among all the models.
    std::vector<morvex::cmp::Figure> rivalFigures = setFigures;
    if (said.everyOtherARival)
      for (morvex::cmp::Figure& f : rivalFigures) f.chance = -1;
    const std::vector<std::size_t> rivals = untestedRivals(foldTested, rivalFigures, most);
    const std::int64_t n = figures[on.front()].rows;
    const std::string onRows = n < 0    ? T("report.reportbuilder.sie_set_on_every_row.9129b8")
                               : n == all ? T("report.reportbuilder.sie_set_on_all_rows.50d549", {{"n", std::to_string(n)}})
                                          : T("report.reportbuilder.sie_set_on_rows.79ccb6", {{"n", std::to_string(n)}});
    if (std::any_of(on.begin(), on.end(), [&](std::size_t j) { return j < said.little.size() && said.little[j]; })) {
      out.push_back(saysLittleOnSet(setRows, setFigures, {{"names", Fmt::and_(namesOf(rows, on))}, {"rows", onRows}}));
      continue;
    }
    const bool leads = morvex::cmp::leaders_stand_out(setFigures, most, morvex::cmp::kRatioScale) && !reach;
    const bool standsOut = leads && rivals.empty();
    toolkit::TextArguments arguments = {{"names", Fmt::and_(namesOf(rows, on))}, {"rows", onRows}, {"what", said.what}};
    // Tied leaders are named together, highest first, each E as Table 1 prints it.
    std::vector<std::size_t> leaders = most.tied;
    std::sort(leaders.begin(), leaders.end());
    const Fmt::TiedTop top = Fmt::tiedTop(namesOf(setRows, leaders), valuesOf(setFigures, leaders), listed);
    if (leads) {
      arguments.push_back({"best", Fmt::and_(top.names)});
      arguments.push_back({"value", top.values});
    }
    std::string untested = said.untested;
    if (leads && !rivals.empty())
      untested = forTheTop(withRivals(said.untested, arguments, setRows, setFigures, rivals), top, arguments, "best");
    if (!leads) arguments.push_back({"values", Fmt::and_(values)});
    const bool allWithinChance =
        !said.withinChance.empty() && std::none_of(setFigures.begin(), setFigures.end(), [](const morvex::cmp::Figure& f) {
          return f.chance < 0 || f.chance >= 1 || morvex::cmp::beyond_chance(f, morvex::cmp::kRatioScale);
        });
    if (const auto chance = statedChance(setFigures); allWithinChance && chance)
      arguments.push_back({"chance", Fmt::f3(*chance)});
    const std::string& sentence = allWithinChance ? said.withinChance
                                  : !leads       ? said.none
                                  : !standsOut ? untested
                                  : leaders.size() == 1 ? said.most
                                                        : said.mostSeveral;
    out.push_back(T(sentence, arguments));
  }
  return out;
}

// Whether a model's R² reads below 0 at the printed digits, and lies farther
// below it than its own fold spread (the table's SE of R²) where the folds
// give one: it predicts worse than the mean of the observations. One within
// that spread of 0 is at the mean's level: the mean itself, judged fold by
// fold against each fold's own mean, comes out a little below 0.
// Without a spread (no folds) there is nothing to measure the gap by: such
// an R² lies below the mean's on these rows alone (belowTheMeanInNumbersOnly),
// never worse as a finding.
bool readsBelowZero(double r2) { return r2 < 0 && !morvex::cmp::alike_as_printed(r2, 0, 3, morvex::cmp::kRatioScale); }

bool worseThanTheMean(double r2, double spread) {
  return readsBelowZero(r2) && spread >= 0 &&
         morvex::cmp::compare_within_rounding(-r2, spread, morvex::cmp::kRatioScale) > 0;
}

bool belowTheMeanInNumbersOnly(double r2, double spread) { return readsBelowZero(r2) && !(spread >= 0); }

// Below 0 as printed, yet within its fold spread of it: at the mean's level.
bool atTheMeansLevel(double r2, double spread) {
  return readsBelowZero(r2) && spread >= 0 && !worseThanTheMean(r2, spread);
}

// A model's fold spread of R², NaN where the run gives none.
double r2Spread(const CSVRow& row) { return row.x("R2_se").value_or(std::numeric_limits<double>::quiet_NaN()); }

}  // namespace

Report ReportBuilder::sie(const ReportSources& sources) {
  const ReportRun& r = run(sources, "sie");
  const CSVTable table = need(r.table("sie"), "SIE");
  const auto rows = records(table);
  // Where E cannot rank the models (it says little, or they rest on
  // different rows) the table lists them in the order given, as the run did.
  const std::vector<std::int64_t> used = modelRows(sources, r, rows);
  // Models on as many rows as others but not the same rest on other data too.
  const std::map<std::string, std::string> sets = otherRowSets(r);
  const bool otherSets = !sets.empty();
  const std::vector<std::int64_t> rowSet = rowSets(rows, used, sets);
  const BiasCheck bias = biasCheck(r, rows, used, rowSet);
  // A run that states E's chance level beside E (its predictions shuffled
  // across the rows) decides by it which models chance alone could give; where
  // E says little on a set of rows, that level holds the same bias, and the
  // models above it are said to be above it, none to explain the most.
  const bool chanceStated = std::find(table.header().begin(), table.header().end(), "E_chance") != table.header().end();
  std::vector<morvex::cmp::Figure> figures = modelFigures(rows, "E", used, rowSet, -1);
  for (std::size_t i = 0; i < rows.size(); ++i)
    figures[i].chance = chanceStated ? rows[i].x("E_chance").value_or(std::numeric_limits<double>::quiet_NaN())
                                     : morvex::cmp::plug_in_chance(bias.saysLittleFor[i]);
  // Neither E nor R² has a test: values that print alike are one value to the reader.
  const morvex::cmp::Superlative most = morvex::cmp::superlative_as_printed(figures, 3, morvex::cmp::kRatioScale);
  // The models share their folds: the largest E singles its model out only
  // where a paired test of E over them tells it from every other's.
  const auto fold = r.text("fold");
  const bool folds = fold && !fold->empty();
  // Where the run wrote no fold values, E is judged as without folds, as the
  // chart's order is.
  std::optional<FoldReach> eReach;
  if (folds && most.index) eReach = foldsReaching(r, rows, "E", namesOf(rows, most.tied));
  if (eReach && eReach->folds == 0) eReach.reset();
  // Without fold values nothing tests one model's E against another's: the
  // largest stands out only over models whose E chance alone could give.
  const bool foldTested = folds && hasFoldValues(r, rows, "E");
  const std::vector<std::size_t> rivals = untestedRivals(foldTested, figures, most);
  // The largest E, and every E tied with it, must lie beyond chance; models
  // all within rounding of one value explain the same.
  const bool supported = most.index && std::all_of(most.tied.begin(), most.tied.end(), [&](std::size_t i) {
    return morvex::cmp::beyond_chance(figures[i], morvex::cmp::kRatioScale);
  });
  const bool eRanks = (chanceStated ? supported : !bias.saysLittle) &&
                      most.support != morvex::cmp::Support::kOtherRows && !otherSets && !eReach && rivals.empty();
  const auto rankedRows = eRanks ? ranked(rows, "E", 3) : rows;
  // Tied leaders are named highest first, each E as Table 1 prints it, so
  // that no sentence gives one figure for values the table prints apart.
  std::vector<std::size_t> leaders = most.tied;
  std::sort(leaders.begin(), leaders.end());
  std::vector<double> leading;
  for (std::size_t i : leaders) leading.push_back(figures[i].value);
  const std::vector<std::string> listed = namesOf(rankedRows);
  const Fmt::TiedTop eTop = Fmt::tiedTop(namesOf(rows, leaders), leading, listed);
  const std::string leaderNames = Fmt::and_(eTop.names);
  const std::string leaderE = eTop.values;
  Draft d(sources);

  d.figure("sie", "sier2", T("report.reportbuilder.sie_of_the_prediction_models.f28ef7"));
  // A run that states E's chance level shows it beside E, and the caption says
  // what that level is.
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rankedRows) {
    cells.push_back({cellOrDash(row, "model"), Fmt::f(row.x("E"), 3), Fmt::f(row.x("E_se"), 3), Fmt::f(row.x("R2"), 3),
                     Fmt::f(row.x("R2_se"), 3)});
    if (chanceStated) cells.back().insert(cells.back().begin() + 2, Fmt::f(row.x("E_chance"), 3));
  }
  // With folds the column holds the mean fold R², not R² on all observations.
  std::vector<std::string> header{T("report.reportbuilder.prediction_model.95ae44"), "E",
                                  T("report.reportbuilder.se_of_e.8922d0"),
                                  folds ? T("report.reportbuilder.sie_mean_fold_r2_column.232b89") : "R\u00B2",
                                  T("report.reportbuilder.se_of_r.251da6")};
  std::vector<std::size_t> numeric{1, 2, 3, 4};
  if (chanceStated) {
    header.insert(header.begin() + 2, T("report.reportbuilder.sie_chance_level_of_e.f222e1"));
    numeric.push_back(5);
  }
  // Each set of rows has its own chance level, taken over its own models.
  const bool severalSets = most.support == morvex::cmp::Support::kOtherRows || otherSets;
  d.table(T(!chanceStated ? "report.reportbuilder.sie_e_and_r_of.606d8b"
            : severalSets ? "report.reportbuilder.sie_e_and_r_with_chance_per_rows.abd8eb"
                          : "report.reportbuilder.sie_e_and_r_with_chance.374853"),
          std::move(header), std::move(cells), std::move(numeric));

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});
  const morvex::cmp::Superlative least = morvex::cmp::superlative_as_printed(figures, 3, morvex::cmp::kRatioScale, true);
  const InputRecord* layer = r.input("layer");
  const std::string counts = rowCounts(rows, used, layer ? sources.of(*layer).rows.value_or(-1) : -1, sets);
  // Whether a sentence has said why figures on different rows rank nothing.
  bool otherRowsSaid = false;
  if (!most.index || !least.index) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.e_could_not_be_computed.f772c9")});
  } else if (rows.size() == 1) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.is_the_only_prediction_model.4baf01",
                                           {{"names", namesOf(rows, most.tied).front()},
                                            {"value", Fmt::f3(figures[*most.index].value)}})});
  } else if (most.support == morvex::cmp::Support::kOtherRows || otherSets) {
    // Values on different rows are not compared, not even as the same.
    d.blocks.emplace_back(Report::Bullet{otherRows("E", counts)});
    otherRowsSaid = true;
    for (std::string& within : withinRowSets(r, rows, figures, layer ? sources.of(*layer).rows.value_or(-1) : -1, folds,
                                             {"E", "report.reportbuilder.sie_set_e_most.482347",
                                              "report.reportbuilder.sie_set_e_most_several.acf696",
                                              "report.reportbuilder.sie_set_e_none.ed7aab", "",
                                              "report.reportbuilder.sie_set_e_none_untested.22a352", bias.saysLittleFor,
                                              "report.reportbuilder.sie_set_e_within_chance.d6b495"}))
      d.blocks.emplace_back(Report::Bullet{std::move(within)});
  } else if (most.tied.size() == most.compared) {
    // Models without E are not among those that explain the same. Values a
    // reader cannot tell apart that still print apart are each given, so that
    // the sentence prints no E that Table 1 does not; only values within
    // rounding are said to be the same, those alike in print alone may be.
    const std::string& printed = eTop.values;
    const bool all = most.compared == rows.size();
    d.blocks.emplace_back(Report::Bullet{
        most.as_printed || eTop.apart ? d.printedAlike(all ? "report.reportbuilder.sie_all_e_as_printed.7020a2" : "report.reportbuilder.sie_models_e_as_printed.fcf193",
                         {{"names", leaderNames}, {"value", printed}})
        : all ? T("report.reportbuilder.all_the_prediction_models_explain.b22f90", {{"value", printed}})
              : T("report.reportbuilder.models_with_e_explain_the_same.5d90a4",
                  {{"names", leaderNames}, {"value", printed}})});
  } else if (chanceStated && bias.saysLittle) {
    // Where E says little it names no model as explaining the most, so no
    // largest is set against its chance level or a rival over the folds:
    // the models above that level are said to be, as that is all E tells.
    d.blocks.emplace_back(Report::Bullet{saysLittleOnSet(
        rows, figures, {{"k", std::to_string(most.beyond_chance)}, {"n", std::to_string(most.compared)}})});
  } else if (!supported && chanceStated) {
    toolkit::TextArguments arguments = {{"names", leaderNames},
                                        {"value", leaderE},
                                        {"chance", Fmt::f3(figures[*most.index].chance)},
                                        {"k", std::to_string(most.beyond_chance)},
                                        {"n", std::to_string(most.compared)}};
    const std::string key = forTheTop("report.reportbuilder.sie_e_within_chance.5d4811", eTop, arguments);
    d.blocks.emplace_back(Report::Bullet{T(key, arguments)});
  } else if (!supported) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.no_model_stands_out_e_says_little.c58d21",
                                           {{"names", leaderNames},
                                            {"value", leaderE},
                                            {"names2", Fmt::and_(namesOf(rows, least.tied))},
                                            {"value2", Fmt::f3(figures[*least.index].value)}})});
  } else if (eReach) {
    const FoldReach reach = *eReach;
    // The test pairs E recomputed within each fold, on that fold's rows
    // alone, which sits on another scale than E on all observations: the
    // sentence gives the means it compares beside the values it names.
    toolkit::TextArguments arguments = {{"names", leaderNames},
                                        {"value", leaderE},
                                        {"other", cellOrDash(rows[reach.other], "model")},
                                        {"value2", Fmt::f3(rows[reach.other].x("E"))},
                                        {"rival", rivalReached(rows, reach, "E")},
                                        {"folds", std::to_string(reach.folds)},
                                        {"p", morvex::cmp::printed_p(reach.p)},
                                        {"pclause", morvex::cmp::p_clause(reach.p)},
                                        {"fold", Fmt::f3(reach.mean)},
                                        {"fold2", Fmt::f3(reach.otherMean)}};
    const std::string key = forTheTop(reach.reversed ? "report.reportbuilder.sie_e_below_another_over_folds.cd0010"
                                                     : "report.reportbuilder.sie_e_not_told_apart_over_folds.c27fe0",
                                      eTop, arguments);
    d.blocks.emplace_back(Report::Bullet{T(key, arguments)});
  } else if (!rivals.empty()) {
    toolkit::TextArguments arguments = {{"names", leaderNames},
                                        {"value", leaderE},
                                        {"k", std::to_string(most.beyond_chance)},
                                        {"n", std::to_string(most.compared)}};
    const std::string key = forTheTop(withRivals(chanceStated ? "report.reportbuilder.sie_e_untested.5f222b"
                                                              : "report.reportbuilder.sie_e_untested_no_chance.16d422",
                                                 arguments, rows, figures, rivals),
                                      eTop, arguments);
    d.blocks.emplace_back(Report::Bullet{T(key, arguments)});
  } else {
    // The least is a superlative too: a model whose E lies at or below its
    // chance level is not told from chance, so none is named the least while
    // any model is there.
    const auto compared = static_cast<std::size_t>(std::count_if(
        figures.begin(), figures.end(), [](const morvex::cmp::Figure& f) { return !std::isnan(f.value); }));
    const auto withinChance = static_cast<std::size_t>(std::count_if(figures.begin(), figures.end(), [](const morvex::cmp::Figure& f) {
      return !std::isnan(f.value) && !morvex::cmp::beyond_chance(f, morvex::cmp::kRatioScale);
    }));
    const toolkit::TextArguments arguments = {{"names", leaderNames},
                                              {"value", leaderE},
                                              {"names2", Fmt::and_(namesOf(rows, least.tied))},
                                              {"value2", Fmt::f3(figures[*least.index].value)},
                                              {"k", std::to_string(withinChance)},
                                              {"n", std::to_string(compared)}};
    const bool one = most.tied.size() == 1;
    // Over folds the least is named only where their test tells it from every
    // other model, as the most is.
    const std::optional<FoldReach> leastReach =
        foldTested && withinChance == 0 && least.tied.size() == 1
            ? foldsReaching(r, rows, "E", namesOf(rows, least.tied), true)
            : std::nullopt;
    if (leastReach && leastReach->folds > 0) {
      toolkit::TextArguments withTest = arguments;
      withTest.push_back({"folds", std::to_string(leastReach->folds)});
      withTest.push_back({"other", cellOrDash(rows[leastReach->other], "model")});
      withTest.push_back({"p", morvex::cmp::printed_p(leastReach->p)});
      withTest.push_back({"pclause", morvex::cmp::p_clause(leastReach->p)});
      d.blocks.emplace_back(Report::Bullet{T(leastReach->reversed
                                                 ? (one ? "report.reportbuilder.sie_most_one_least_above_another.5709c4"
                                                        : "report.reportbuilder.sie_most_several_least_above_another.093708")
                                             : one ? "report.reportbuilder.sie_most_one_least_not_told_apart.bbce30"
                                                   : "report.reportbuilder.sie_most_several_least_not_told_apart.ea684d",
                                             withTest)});
    } else {
      d.blocks.emplace_back(Report::Bullet{
          withinChance == 0 ? T(one ? "report.reportbuilder.explains_the_most_e_one.7d30e2"
                                    : "report.reportbuilder.explain_the_most_e_several.93b1a8",
                                arguments)
                            : T(one ? "report.reportbuilder.sie_most_one_least_within_chance.d2ee4c"
                                    : "report.reportbuilder.sie_most_several_least_within_chance.e3f363",
                                arguments)});
    }
  }
  if (const auto undefined = morvex::cmp::count_undefined([&] {
        std::vector<double> values;
        for (const auto& f : figures) values.push_back(f.value);
        return values;
      }());
      undefined > 0 && most.index)
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.e_is_na_for_models.e0d6b4",
                                           {{"n", std::to_string(undefined)}, {"total", std::to_string(rows.size())}})});
  // Without folds R² is that of all observations, not a mean over folds.
  const std::vector<morvex::cmp::Figure> r2Figures = modelFigures(rows, "R2", used, rowSet, -1);
  const morvex::cmp::Superlative r2Most = morvex::cmp::superlative_as_printed(r2Figures, 3, morvex::cmp::kRatioScale);
  // R²'s level of no finding is 0, that of the mean of the observations.
  const std::vector<morvex::cmp::Figure> r2AgainstTheMean = modelFigures(rows, "R2", used, rowSet, 0);
  const bool r2Tested = folds && hasFoldValues(r, rows, "R2");
  // Without a test every other model is a rival, one below 0 too: nothing the
  // run holds measures the gap, and a reader of two runs on the same rows
  // finds one wording whatever the others' R².
  const std::vector<std::size_t> r2Rivals = untestedRivals(r2Tested, r2Figures, r2Most);
  // Whether a sentence above has said of every model that it predicts worse
  // than the mean; the models it said to be at the mean's level.
  bool everyWorseSaid = false;
  std::vector<std::string> saidAtTheMean;
  if (rows.size() > 1 && (r2Most.support == morvex::cmp::Support::kOtherRows || otherSets)) {
    // Whatever the rows, a model worse than the mean predicts nothing: where
    // every R² reads below 0, that is said, with no model named.
    bool everyBelow = std::any_of(r2Figures.begin(), r2Figures.end(), [](const morvex::cmp::Figure& f) { return !std::isnan(f.value); });
    for (std::size_t i = 0; i < r2Figures.size(); ++i)
      everyBelow = everyBelow && (std::isnan(r2Figures[i].value) || worseThanTheMean(r2Figures[i].value, r2Spread(rows[i])) ||
                                  belowTheMeanInNumbersOnly(r2Figures[i].value, r2Spread(rows[i])));
    everyWorseSaid = everyBelow;
    d.blocks.emplace_back(Report::Bullet{otherRows("R\u00B2", counts, otherRowsSaid) +
                                         (everyBelow ? T("report.reportbuilder.sie_every_r2_below_the_mean.61a4c3",
                                                         {{"what", T(folds ? "report.reportbuilder.sie_r2_mean_fold.48e018"
                                                                           : "report.reportbuilder.sie_r2_all_observations.e489b4")}})
                                                     : std::string())});
    // R²'s level of no finding is 0: a model of a set stands out only above it.
    if (!everyBelow)
      for (std::string& within :
           withinRowSets(r, rows, r2AgainstTheMean, layer ? sources.of(*layer).rows.value_or(-1) : -1, folds,
                         {"R2", "report.reportbuilder.sie_set_r2_most.4c91d2",
                          "report.reportbuilder.sie_set_r2_most_several.1a3d6d", "report.reportbuilder.sie_set_r2_none.7aa426",
                          T(folds ? "report.reportbuilder.sie_r2_mean_fold.48e018"
                                  : "report.reportbuilder.sie_r2_all_observations.e489b4"),
                          "report.reportbuilder.sie_set_r2_none_untested.5d52fa", {}, {}, true}))
        d.blocks.emplace_back(Report::Bullet{std::move(within)});
  } else if (const auto r2 = top(rows, "R2", "model")) {
    // A model is named by R² only where it predicts better than the mean of
    // the observations: a highest R² whose digits read below 0 names none.
    // The spread of the first model named, which is Table 1's first of them.
    const double spread = [&] {
      for (const CSVRow& row : rows)
        if (cellOrDash(row, "model") == r2->names.front()) return r2Spread(row);
      return std::numeric_limits<double>::quiet_NaN();
    }();
    const bool worseThanTheMean = report::worseThanTheMean(r2->value, spread);
    const bool belowInNumbers = belowTheMeanInNumbersOnly(r2->value, spread);
    const bool atTheMean = atTheMeansLevel(r2->value, spread);
    const std::string what = T(folds ? "report.reportbuilder.sie_r2_mean_fold.48e018" : "report.reportbuilder.sie_r2_all_observations.e489b4");
    const std::vector<std::size_t> r2Tied = sortedTies(r2Most.tied);
    const Fmt::TiedTop r2Top = Fmt::tiedTop(namesOf(rows, r2Tied), valuesOf(r2Figures, r2Tied), listed);
    if (rows.size() == 1 && (worseThanTheMean || belowInNumbers))
      d.blocks.emplace_back(Report::Bullet{T(worseThanTheMean ? "report.reportbuilder.sie_only_model_worse_than_the_mean.f458cf"
                                                              : "report.reportbuilder.sie_only_model_below_the_mean_untested.f0fb1e",
                                             {{"what", what}, {"value", Fmt::f3(r2->value)}})});
    else if (rows.size() == 1)
      d.blocks.emplace_back(Report::Bullet{T(folds ? "report.reportbuilder.its_mean_fold_r_is.b27dca"
                                                   : "report.reportbuilder.its_r_on_all_observations.c4e1a7",
                                             {{"value", Fmt::f3(r2->value)}})});
    // Models within rounding of the highest share it: no test between them
    // singles one out, however the folds fall.
    // Without the run's fold values there is no test to give: R² is judged
    // as without folds.
    else if (const auto reaching = folds && r2Most.index && r2Tested
                                       ? foldsReaching(r, rows, "R2", namesOf(rows, r2Most.tied))
                                       : std::nullopt)
      d.blocks.emplace_back(Report::Bullet{[&] {
        toolkit::TextArguments arguments = {{"names", Fmt::and_(r2Top.names)},
                                            {"value", r2Top.values},
                                            {"other", cellOrDash(rows[reaching->other], "model")},
                                            {"value2", Fmt::f3(rows[reaching->other].x("R2"))},
                                            {"rival", rivalReached(rows, *reaching, "R2")},
                                            {"folds", std::to_string(reaching->folds)},
                                            {"p", morvex::cmp::printed_p(reaching->p)},
                                            {"pclause", morvex::cmp::p_clause(reaching->p)}};
        const std::string key = forTheTop(reaching->reversed ? "report.reportbuilder.sie_r2_below_another_over_folds.bd6234"
                                                             : "report.reportbuilder.sie_r2_within_the_folds_spread.5c1e07",
                                          r2Top, arguments);
        return T(key, arguments);
      }()});
    // Where the folds give a spread the gap is judged by it first.
    // Where others lie below them, the models the digits do not tell apart
    // are the highest, and the sentence says so, but only of models that
    // predict better than the mean of the observations.
    else if (const bool highest = r2Most.tied.size() < r2Most.compared && !worseThanTheMean && !belowInNumbers && !atTheMean;
             r2Most.as_printed)
      d.blocks.emplace_back(Report::Bullet{d.printedAlike(highest
                                                 ? (folds ? "report.reportbuilder.highest_mean_fold_r2_as_printed.ab10b6"
                                                          : "report.reportbuilder.highest_r2_all_observations_as_printed.d57886")
                                             : folds ? "report.reportbuilder.same_mean_fold_r2_as_printed.ab52b8"
                                                     : "report.reportbuilder.same_r2_all_observations_as_printed.4d6540",
                                             highest ? toolkit::TextArguments{{"names", r2Top.named}, {"value", r2Top.figures}}
                                                 : toolkit::TextArguments{{"names", Fmt::and_(r2Top.names)}, {"value", r2Top.values}})});
    // Without fold values R², like E, has no test between models: the
    // highest stands out only over models no better than the mean.
    else if (!worseThanTheMean && !belowInNumbers && !atTheMean && !r2Tested && !r2Rivals.empty()) {
      toolkit::TextArguments arguments = {{"what", what},
                                          {"names", Fmt::and_(r2Top.names)},
                                          {"value", r2Top.values},
                                          {"n", std::to_string(r2Most.compared)}};
      const std::string key =
          forTheTop(withRivals("report.reportbuilder.sie_r2_untested.158070", arguments, rows, r2Figures, r2Rivals), r2Top, arguments);
      d.blocks.emplace_back(Report::Bullet{T(key, arguments)});
    }
    else if (worseThanTheMean || belowInNumbers) {
      everyWorseSaid = true;
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.sie_r2_worse_than_the_mean.2223ae",
                                             {{"what", what}, {"names", Fmt::and_(r2->names)}, {"value", Fmt::f3(r2->value)}})});
    } else if (atTheMean) {
      saidAtTheMean = r2->names;
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.sie_r2_at_the_means_level.5e7ca0",
                                             {{"what", what},
                                              {"names", Fmt::and_(r2->names)},
                                              {"value", Fmt::f3(r2->value)},
                                              {"spread", Fmt::f3(spread)}})});
    } else
      d.blocks.emplace_back(Report::Bullet{T(folds ? "report.reportbuilder.the_highest_mean_fold_r.1da277"
                                                   : "report.reportbuilder.the_highest_r_on_all_observations.7d2b90",
                                             {{"names", Fmt::and_(r2->names)}, {"value", Fmt::f3(r2->value)}})});
  }

  // A model worse than the mean is said to be, with its R², whatever the
  // sentence on the highest said, unless that sentence said it of all.
  {
    std::vector<std::size_t> below, belowInNumbers, level;
    bool someNotBelow = false;
    for (std::size_t i = 0; i < r2Figures.size(); ++i) {
      if (std::isnan(r2Figures[i].value)) continue;
      if (worseThanTheMean(r2Figures[i].value, r2Spread(rows[i]))) below.push_back(i);
      else if (belowTheMeanInNumbersOnly(r2Figures[i].value, r2Spread(rows[i]))) belowInNumbers.push_back(i);
      else someNotBelow = true;
      if (atTheMeansLevel(r2Figures[i].value, r2Spread(rows[i])) &&
          std::find(saidAtTheMean.begin(), saidAtTheMean.end(), cellOrDash(rows[i], "model")) == saidAtTheMean.end())
        level.push_back(i);
    }
    // One a little below 0, within its spread, reads as the mean does: so
    // said, where no sentence above said it, lest its sign read as worse.
    if (rows.size() > 1 && !level.empty()) {
      std::vector<std::string> values, spreads;
      for (const std::size_t i : level) {
        values.push_back(Fmt::f3(r2Figures[i].value));
        spreads.push_back(Fmt::f3(r2Spread(rows[i])));
      }
      d.blocks.emplace_back(Report::Bullet{T(level.size() == 1 ? "report.reportbuilder.sie_model_at_the_means_level.c7a51a"
                                                               : "report.reportbuilder.sie_models_at_the_means_level.a1f1ff",
                                             {{"names", Fmt::and_(namesOf(rows, level))},
                                              {"what", T(folds ? "report.reportbuilder.sie_r2_mean_fold.48e018"
                                                               : "report.reportbuilder.sie_r2_all_observations.e489b4")},
                                              {"values", Fmt::and_(values)},
                                              {"spreads", Fmt::and_(spreads)}})});
    }
    // Worse beyond its spread is a finding; below 0 without a spread is said
    // of these rows alone, with why.
    // Models whose R² rest on rows of their own are each below the mean of
    // their own rows, with the rows each rests on: not of one set of rows.
    const auto sayBelow = [&](const std::vector<std::size_t>& which, const char* one, const char* several,
                              const char* severalOwnRows) {
      if (rows.size() < 2 || which.empty() || (everyWorseSaid && !someNotBelow)) return;
      const bool ownRows = std::any_of(which.begin(), which.end(), [&](std::size_t i) {
        return r2Figures[i].rows != r2Figures[which.front()].rows || r2Figures[i].row_set != r2Figures[which.front()].row_set;
      });
      std::vector<std::string> values;
      for (const std::size_t i : which)
        values.push_back(Fmt::f3(r2Figures[i].value) +
                         (ownRows ? " (" + T("report.reportbuilder.sie_set_on_rows.79ccb6",
                                             {{"n", std::to_string(r2Figures[i].rows)}}) + ")"
                                  : std::string()));
      d.blocks.emplace_back(Report::Bullet{T(which.size() == 1 ? one : ownRows ? severalOwnRows : several,
                                             {{"names", Fmt::and_(namesOf(rows, which))},
                                              {"what", T(folds ? "report.reportbuilder.sie_r2_mean_fold.48e018"
                                                               : "report.reportbuilder.sie_r2_all_observations.e489b4")},
                                              {"values", Fmt::and_(values)}})});
    };
    sayBelow(below, "report.reportbuilder.sie_model_worse_than_the_mean.7375a4",
             "report.reportbuilder.sie_models_worse_than_the_mean.1dbe12",
             "report.reportbuilder.sie_models_worse_than_the_mean.1dbe12");
    sayBelow(belowInNumbers, "report.reportbuilder.sie_model_below_the_mean_untested.488308",
             "report.reportbuilder.sie_models_below_the_mean_untested.1b255e",
             "report.reportbuilder.sie_models_below_their_means_untested.e0ca45");
  }

  // The table's fold spread of E beside E on all observations: E recomputed
  // within a fold rests on that fold's rows alone and sits on another scale,
  // which the reader is told with the means of both.
  if (folds) {
    const std::vector<std::vector<double>> foldE = foldValues(r, rows, "E");
    std::vector<double> foldMeans, wholeE;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (const double m = foldMean(foldE[i]); !std::isnan(m) && !std::isnan(figures[i].value)) {
        foldMeans.push_back(m);
        wholeE.push_back(figures[i].value);
      }
    const auto span = [](const std::vector<double>& v) {
      const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      const std::string a = Fmt::f3(*lo), b = Fmt::f3(*hi);
      return a == b ? a : T("report.reportbuilder.sie_from_to.8a792a", {{"from", a}, {"to", b}});
    };
    if (!foldMeans.empty())
      // Models on other rows have their E on their own rows, not on all observations.
      d.blocks.emplace_back(Report::Bullet{T(most.support == morvex::cmp::Support::kOtherRows || otherSets
                                                 ? "report.reportbuilder.sie_fold_e_own_rows.0e034f"
                                                 : "report.reportbuilder.sie_fold_e_another_scale.3d4769",
                                             {{"fold", span(foldMeans)}, {"whole", span(wholeE)}})});
  }

  for (const std::string& note : bias.notes) d.blocks.emplace_back(Report::Bullet{note});
  // The bias is in E's chance level too, which is why a model above it is said to be.
  if (!bias.notes.empty() && chanceStated) d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.sie_chance_holds_the_bias.a9339d")});

  const auto nbins = r.number("nbins");
  Report report;
  report.fileStem = "Kestrow-report-SIE";
  report.title = "SIE report";
  report.subtitle = T("report.reportbuilder.spatial_information_explained_by_predict.b1eb8e");
  // Without a fold field the run has no fold figures: its steps say what it did.
  report.method = {T(folds ? "report.reportbuilder.sie_measures_how_much_of.6386cb"
                           : "report.reportbuilder.sie_method_without_folds.ca3230")};
  report.steps = {T("report.reportbuilder.data_choose_the_observed_variable.0cd514"),
                  T("report.reportbuilder.settings_map_fmt_setting_equal.80f6b8",
                    {{"setting", nbins ? Fmt::setting(*nbins) : std::string("\u2013")},
                     {"grids", gridsText(r.numbers("scales"))}}),
                  T(folds ? "report.reportbuilder.run_compute_e_its_fold.2450f1"
                          : "report.reportbuilder.sie_run_step_without_folds.4675aa")};
  report.info = info(sources, {
      {T("report.reportbuilder.data.c53747"), described(sources, r.input("layer"), r.rowUseSIE()).value_or("")},
      {T("report.reportbuilder.observed_y.cce46c"), r.text("y").value_or("")},
      {T("report.reportbuilder.prediction_models.8d1f70"), std::to_string(r.strings("pred").size())},
      {T("report.reportbuilder.coordinates.ca35d4"), fieldCoordinates(r, "coord_x", "coord_y").value_or("")},
  }, {"y"});
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
