// The report of a finished local-indicator-of-stratified-power run: local and
// global q of every variable, every pair and the whole set.

#include <algorithm>
#include <map>
#include <cmath>
#include <limits>

#include "report/interaction_figures.h"
#include "report/report_builder.h"

namespace kestrow::report {

namespace {

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

bool inGroup(const CSVRow& row, std::string_view group) {
  const auto g = row.cell("group");
  return g && *g == group;
}

// The first row whose local mean is exactly the best one.
const CSVRow* rowOf(const std::vector<CSVRow>& rows, double best) {
  for (const auto& r : rows)
    if (const auto m = r.x("local_mean"); m && *m == best) return &r;
  return nullptr;
}

const std::string kDashText = "\u2013";

std::string settingOrDash(const ReportRun& r, std::string_view key) {
  const auto v = r.number(key);
  return v ? Fmt::setting(*v) : std::string("\u2013");
}

// Whether the run's fit table holds a model: with kappa set by hand a fit
// that could not be made leaves its range NA, and the run went on.
bool variogramFitted(const ReportRun& r) {
  const auto fit = r.table("fit");
  if (!fit || fit->rowCount() == 0) return true;
  return !CSVTable::isNA(fit->cell(0, "range"));
}

// Whether a fit made with kappa set by hand settled: one that stopped at its
// iteration limit or gave a singular model leaves a model on the chart but
// no fitted scale, which the run's kappa step warns of.
bool variogramSettled(const ReportRun& r) {
  return r.captures(R"(^The local extent kappa = .+ is set by hand; the variogram fit (did not converge|gave a singular))")
      .empty();
}

// A local extent set by hand is no fit of the semivariogram: the step says
// which it was, and what became of the fit.
std::string localExtentStep(const ReportRun& r) {
  const auto kappa = r.number("kappa_km");
  if (kappa && *kappa > 0)
    return T(!variogramFitted(r)   ? "report.reportbuilder.local_extent_set_by_hand_no_fit.b5a824"
             : variogramSettled(r) ? "report.reportbuilder.local_extent_set_by_hand.3c5a1e"
                                   : "report.reportbuilder.local_extent_set_by_hand_fit_failed.eb0716",
             {{"kappa", Fmt::setting(*kappa)}});
  return T("report.reportbuilder.local_extent_fit_the_semivariogram.4fbd9c");
}

// A mean local q against every other of its group, window by window: the
// first other whose order with it does not hold over the windows both have
// (the two cannot be ranked), and the nearest whose order holds there though
// their windows differ (the ranking then says on how many windows it rests).
// Where the order holds, it must also pass a paired test over the shared
// windows that counts the points they rest on, not the windows: overlapping
// windows share their points, so a higher mean by the third decimal over
// hundreds of them can be the work of a few points. `sizes` are the
// windows' point counts (empty where the run wrote none); `testP` and
// `testUnits` give the test where it, and not the shared windows' order, is
// why `unranked` is not ranked, and `made` whether the test could be made:
// a test that cannot be made supports no order either.
struct WindowRanking {
  std::optional<std::size_t> unranked, nearest;
  morvex::cmp::SharedMeans unrankedMeans, nearestMeans;
  double testP = std::numeric_limits<double>::quiet_NaN();
  double testUnits = 0;
  morvex::cmp::PairedTest made = morvex::cmp::PairedTest::kMade;
  bool withinChance() const { return unranked && !std::isnan(testP); }
  bool untestable() const { return withinChance() && made != morvex::cmp::PairedTest::kMade; }
};

WindowRanking rankOnSharedWindows(const std::vector<std::vector<double>>& windows, const std::vector<double>& means,
                                  std::size_t best, const std::vector<double>& sizes) {
  WindowRanking out;
  if (best >= windows.size() || windows[best].empty()) return out;
  // The others from the nearest mean down, so that a sentence sets the
  // highest beside the runner-up, whatever order the table lists them in.
  std::vector<std::size_t> others(windows.size());
  for (std::size_t j = 0; j < others.size(); ++j) others[j] = j;
  std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) {
    return !std::isnan(means[a]) && (std::isnan(means[b]) || means[a] > means[b]);
  });
  for (const std::size_t j : others) {
    if (j == best || std::isnan(means[j]) || windows[j].empty()) continue;
    // The one decision of the comparison table's order: what it does not rank, no sentence ranks.
    const morvex::cmp::WindowMeansOrder o =
        morvex::cmp::order_window_means(windows[best], windows[j], means[best], means[j], sizes);
    const morvex::cmp::SharedMeans& m = o.shared;
    if (o.order == morvex::cmp::SharedOrder::kReverses) {
      // An order that does not hold on the shared windows says more than a test of it.
      if (!out.unranked || out.withinChance())
        out.unranked = j, out.unrankedMeans = m, out.testP = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    if (o.order == morvex::cmp::SharedOrder::kAgrees && (!out.nearest || m.a - m.b < out.nearestMeans.a - out.nearestMeans.b))
      out.nearest = j, out.nearestMeans = m;
    // Means tied within rounding are named together, not ranked.
    if (o.tested && !morvex::cmp::significant(o.p)) {
      // An untestable difference says less than one tested within chance.
      if (!out.unranked || (out.withinChance() && !out.untestable() && o.made != morvex::cmp::PairedTest::kMade)) {
        out.unranked = j, out.unrankedMeans = m, out.testUnits = o.units, out.made = o.made;
        out.testP = std::isnan(o.p) ? 1.0 : o.p;
      }
    }
  }
  return out;
}

// The sentence that sets two means side by side on the windows both have,
// for one name first or several tied.
const char* overSharedWindows(std::size_t names) {
  return names >= 2 ? "report.reportbuilder.tied_over_shared_windows.241c9a"
                    : "report.reportbuilder.pairs_over_shared_windows.f3921b";
}

// The arguments of a sentence that sets two means side by side on their windows.
toolkit::TextArguments onWindows(const std::string& names, const std::string& value, const std::string& pct,
                                 const std::string& other, const std::string& otherValue,
                                 const morvex::cmp::SharedMeans& m) {
  return {{"names", names},
          {"value", value},
          {"pct", pct},
          {"other", other},
          {"value2", otherValue},
          {"win", std::to_string(m.a_defined)},
          {"win2", std::to_string(m.b_defined)},
          {"shared", std::to_string(m.shared)},
          {"a", Fmt::f3(m.a)},
          {"b", Fmt::f3(m.b)}};
}

// Those arguments with the test over the windows apart that leaves the two
// unranked, or with why it could not be made.
toolkit::TextArguments withinChance(toolkit::TextArguments arguments, const WindowRanking& ranking) {
  arguments.emplace_back("units", Fmt::f(ranking.testUnits, 1));
  arguments.emplace_back("p", Fmt::p(ranking.testP));
  if (ranking.untestable())
    arguments.emplace_back("why", ReportBuilder::text(ranking.made == morvex::cmp::PairedTest::kTooFewUnits
                                                          ? "report.reportbuilder.no_paired_test_few_windows.5727b4"
                                                      : ranking.made == morvex::cmp::PairedTest::kTooFewPoints
                                                          ? "report.reportbuilder.no_paired_test_few_points.504e70"
                                                          : "report.reportbuilder.no_paired_test_no_spread.ae8af1",
                                                      {{"units", Fmt::f(ranking.testUnits, 1)}}));
  return arguments;
}

// What the windows hold of the points the run used: the fewest and most
// points a window holds and their mean share, whole where every window
// holds all of them (a local extent past the largest distance, as a fit
// that did not converge can give): the windows are then the whole layer
// seen again.
struct WindowsHold {
  std::int64_t used = 0;
  double least = 0, most = 0, share = 0;
  bool whole() const { return least == static_cast<double>(used) && most == static_cast<double>(used); }
};

std::optional<WindowsHold> windowsHold(const ReportRun& r, const std::vector<double>& sizes) {
  const auto used = r.logNumbers(R"(^LISP: (\d+) of (\d+) points used)");
  if (!used || used->empty() || !(used->front() > 0)) return std::nullopt;
  WindowsHold out;
  out.used = used->front();
  double sum = 0;
  std::size_t counted = 0;
  out.least = std::numeric_limits<double>::infinity();
  out.most = -out.least;
  for (const double n : sizes) {
    if (std::isnan(n)) continue;
    out.least = std::min(out.least, n), out.most = std::max(out.most, n), sum += n, ++counted;
  }
  if (counted == 0) return std::nullopt;
  out.share = sum / static_cast<double>(counted) / static_cast<double>(out.used);
  return out;
}

// The mean share of the points a window holds, as a percentage that reads
// 100 only where every window holds every point.
std::string shareText(const WindowsHold& hold) {
  const double pct = 100 * hold.share;
  return Fmt::f(hold.whole() ? pct : std::min(pct, 99.9), 1);
}

// The sentence that leaves two variables, or two pairs, unranked by the test over their windows.
// Means quoted beside the test are those of the windows it was made over:
// where either rests on more, the sentence gives each one's own count and
// the means over the shared windows. Windows that each hold every point
// leave nothing to test: their local q is the global q, which the sentence
// says rather than calling two different values alike. Windows that each
// hold most of the points are nearly that: the sentence says what they hold
// and that they rest on too few windows' worth of points to compare.
const char* withinChanceKey(const WindowRanking& ranking, bool pairs, const std::optional<WindowsHold>& hold) {
  const bool same = ranking.unrankedMeans.same_units();
  if (hold && hold->whole() && ranking.made == morvex::cmp::PairedTest::kNoSpread)
    return pairs ? "report.reportbuilder.no_pair_windows_hold_every_point.83095e"
                 : "report.reportbuilder.no_single_variable_windows_hold_every_point.517995";
  if (hold && !hold->whole() && ranking.made == morvex::cmp::PairedTest::kTooFewPoints)
    return pairs ? "report.reportbuilder.no_pair_windows_hold_most_points.91acd9"
                 : "report.reportbuilder.no_single_variable_windows_hold_most_points.202c3c";
  if (ranking.untestable()) {
    if (!same)
      return pairs ? "report.reportbuilder.no_pair_untestable_on_shared.d17b63"
                   : "report.reportbuilder.no_single_variable_untestable_on_shared.71a98a";
    return pairs ? "report.reportbuilder.no_pair_untestable_on_points.e60b0a"
                 : "report.reportbuilder.no_single_variable_untestable_on_points.ac7d8a";
  }
  if (!same)
    return pairs ? "report.reportbuilder.no_pair_within_chance_on_shared.6e4b09"
                 : "report.reportbuilder.no_single_variable_within_chance_on_shared.0d34e4";
  return pairs ? "report.reportbuilder.no_pair_within_chance_on_points.145262"
               : "report.reportbuilder.no_single_variable_within_chance_on_points.3f7d44";
}

}  // namespace

Report ReportBuilder::lisp(const ReportSources& sources) {
  const ReportRun& r = run(sources, "lisp");
  const CSVTable comparison = need(r.table("comparison"), "comparison");
  const auto rows = records(comparison);
  std::vector<CSVRow> singles, pairs;
  const CSVRow* whole = nullptr;
  for (const auto& row : rows) {
    if (inGroup(row, "variable")) singles.push_back(row);
    if (inGroup(row, "pair")) pairs.push_back(row);
    if (!whole && inGroup(row, "all")) whole = &row;
  }
  // The number's placeholder name is itself a catalogue text.
  const std::string fmt = T("report.reportbuilder.fmt.ebeafb");
  Draft d(sources);

  // The local q maps stand in only when no pair maps were asked of the host.
  if (!d.figure("lisp", "pairmaps", T("report.reportbuilder.maps_of_the_variable_pairs.f56d21")))
    d.figure("lisp", "qmaps", T("report.reportbuilder.maps_of_the_local_q.9ded23"));
  {
    // The caption says what the figure draws: the chart draws the fit's
    // range a and κ as vertical lines only where the fit gave a scale of the
    // data, and κ alone where it was set by hand within the axis.
    const std::string chart = r.chartText("variogram_plot").value_or("");
    std::size_t lines = 0;
    for (std::size_t at = chart.find("\"vline\""); at != std::string::npos; at = chart.find("\"vline\"", at + 1)) ++lines;
    const bool fitted = variogramFitted(r);
    const char* caption = chart.empty() || lines >= 2
                              ? "report.reportbuilder.semivariogram_on_projected_coordinates_w.737da3"
                          : lines == 1 ? fitted ? "report.reportbuilder.semivariogram_kappa_alone_drawn.4a1248"
                                                : "report.reportbuilder.semivariogram_no_model_kappa_drawn.41138c"
                          : fitted ? "report.reportbuilder.semivariogram_no_scale_drawn.642985"
                                   : "report.reportbuilder.semivariogram_no_model.e1bfef";
    d.figure("lisp", "variogram_plot", T(caption));
  }

  // A run writes its local values as fields of the layer; a table of them
  // serves where no layer was written.
  const CSVTable local = r.fieldTable("local").value_or(r.table("local").value_or(CSVTable()));
  const std::vector<CSVRow> windowRows = records(local);
  // A column of local values, window by window, NaN where it is undefined;
  // empty where the run wrote no such column.
  const auto windowSeries = [&](const std::string& name) {
    std::vector<double> values;
    if (!local.column(name)) return values;
    for (const auto& row : windowRows) values.push_back(row.x(name).value_or(std::numeric_limits<double>::quiet_NaN()));
    return values;
  };
  // The points each window rests on, for tests over windows that share them.
  const std::vector<double> windowSizes = windowSeries("n_window");
  const std::optional<WindowsHold> held = windowsHold(r, windowSizes);
  // The arguments of the sentence that leaves two unranked on their windows.
  // Every member of a group with its mean local q, highest first: what a
  // sentence saying "each variable's local q" is of gives for each one.
  const auto everyMean = [&](const std::vector<CSVRow>& group, bool pairs) {
    std::vector<double> means;
    for (const auto& member : group)
      means.push_back(member.x("local_mean").value_or(std::numeric_limits<double>::quiet_NaN()));
    std::vector<std::string> said;
    for (const std::size_t i : morvex::cmp::order_within_rounding(means, morvex::cmp::kRatioScale))
      said.push_back(T(pairs ? "report.reportbuilder.mean_for_pair.88eb39" : "report.reportbuilder.mean_of_variable.7ae3d5",
                       {{"name", std::string(group[i].cell("variable").value_or(""))}, {"value", Fmt::f3(means[i])}}));
    return Fmt::and_(said);
  };
  const auto unrankedArguments = [&](toolkit::TextArguments arguments, const WindowRanking& ranking,
                                     const std::vector<CSVRow>& group, bool pairs) {
    arguments = withinChance(std::move(arguments), ranking);
    arguments.emplace_back("values", everyMean(group, pairs));
    if (held) {
      arguments.emplace_back("n", std::to_string(held->used));
      const toolkit::TextArguments counts{{"n", std::to_string(held->used)},
                                          {"least", Fmt::f(held->least, 0)},
                                          {"most", Fmt::f(held->most, 0)},
                                          {"share", shareText(*held)}};
      arguments.emplace_back("held", T(held->least == held->most ? "report.reportbuilder.windows_hold_alike.01c6ef"
                                                                 : "report.reportbuilder.windows_hold_from_to.a3799c",
                                       counts));
    }
    return arguments;
  };
  // The layer holds pair k as omega<k>, in the order of the pairs table.
  std::map<std::string, std::string> pairColumns;
  std::map<std::string, std::size_t> given;
  for (const auto& x : r.strings("x")) given.emplace(x, given.size());
  if (const auto listed = r.table("pairs"))
    for (const auto& row : records(*listed))
      if (const auto label = row.cell("label"), k = row.cell("pair"); label && k) {
        pairColumns[std::string(*label)] = "omega" + std::string(*k);
        given.emplace(std::string(*label), given.size());
      }

  // Table 1 ranks within each group only what the sentences rank: from the
  // order given (the variables as set, the pairs as numbered), one row goes
  // above another only where its mean is higher, holds so on the windows
  // both have and passes the paired test over them.
  // A run that ranks its rows itself (its table has a rank column) lists them
  // in the order it decided, with the windows' test, which every map and
  // chart of the run follows: that order is taken as it is.
  const bool runRanked = comparison.column("rank").has_value();
  std::vector<CSVRow> tableRows;
  if (runRanked) tableRows = rows;
  for (std::size_t from = 0; !runRanked && from < rows.size();) {
    std::size_t to = from;
    while (to < rows.size() && rows[to].cell("group") == rows[from].cell("group")) ++to;
    std::vector<CSVRow> group(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to));
    const auto position = [&](const CSVRow& row) {
      const auto at = given.find(std::string(row.cell("variable").value_or("")));
      return at == given.end() ? given.size() : at->second;
    };
    std::stable_sort(group.begin(), group.end(),
                     [&](const CSVRow& a, const CSVRow& b) { return position(a) < position(b); });
    std::vector<std::vector<double>> series;
    std::vector<double> means;
    for (const auto& row : group) {
      const std::string name(row.cell("variable").value_or(""));
      const auto column = pairColumns.find(name);
      series.push_back(inGroup(row, "pair") ? (column != pairColumns.end() ? windowSeries(column->second)
                                                                           : std::vector<double>())
                                            : windowSeries("q_" + name));
      means.push_back(row.x("local_mean").value_or(std::numeric_limits<double>::quiet_NaN()));
    }
    const bool ranks = !inGroup(group.front(), "all");
    for (const std::size_t k : morvex::cmp::order_where_ranked(group.size(), [&](std::size_t a, std::size_t b) {
           if (!ranks || std::isnan(means[a])) return false;
           if (std::isnan(means[b])) return true;
           // A run without its layer of local values leaves the means alone to order.
           if (series[a].empty() || series[b].empty())
             return morvex::cmp::compare_within_rounding(means[a], means[b], morvex::cmp::kRatioScale) > 0;
           return morvex::cmp::order_window_means(series[a], series[b], means[a], means[b], windowSizes).above;
         }))
      tableRows.push_back(group[k]);
    from = to;
  }

  std::vector<std::vector<std::string>> cells;
  for (const auto& row : tableRows)
    cells.push_back({cellOrDash(row, "group"), cellOrDash(row, "variable"), Fmt::f(row.x("local_mean"), 3),
                     Fmt::f(row.x("local_min"), 3), Fmt::f(row.x("local_max"), 3), Fmt::f(row.x("sig_percent"), 1),
                     Fmt::f(row.x("global_q"), 3), Fmt::p(row.x("global_sig"))});
  d.table(T("report.reportbuilder.local_and_global_power_of.423bab"),
          {T("report.reportbuilder.group.a66175"), T("report.reportbuilder.variable.a23dd7"),
           T("report.reportbuilder.mean_local_q.0a0d1c"), T("report.reportbuilder.min.101e00"),
           T("report.reportbuilder.max.fdaa01"), T("report.reportbuilder.locations_p_0_05.4d1dee"),
           T("report.reportbuilder.global_q.8c8d99"), T("report.reportbuilder.global_p.f87ee9")},
          std::move(cells), {2, 3, 4, 5, 6, 7});

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});

  // The mean q that chance alone gives a variable's classes in the run's
  // windows, (k - 1) / (m - 1) for k classes in a window of m points.
  double chance = -1;
  // Likewise for a pair's cells, up to k * k of them in a window.
  double pairChance = -1;
  std::string windowText = kDashText;
  {
    double sum = 0, pairSum = 0, points = 0;
    std::size_t windows = 0;
    const std::int64_t classes = static_cast<std::int64_t>(r.number("discnum").value_or(4));
    for (const auto& row : windowRows)
      if (const auto m = row.x("n_window"); m && *m >= 2) {
        const auto rows = static_cast<std::int64_t>(*m);
        sum += morvex::cmp::chance_q(classes, rows);
        pairSum += morvex::cmp::chance_q(std::min(classes * classes, rows), rows);
        points += *m;
        ++windows;
      }
    if (windows > 0) {
      chance = sum / static_cast<double>(windows);
      pairChance = pairSum / static_cast<double>(windows);
      windowText = Fmt::f(points / static_cast<double>(windows), 1);
    }
  }


  // Whether the strongest single variable was named as such.
  bool singleStandsOut = false;
  // The figures of a group's mean local q, each with its global test and the
  // chance level of its classes in the run's windows.
  const auto figuresOf = [](const std::vector<CSVRow>& group, double level) {
    std::vector<morvex::cmp::Figure> figures;
    for (const auto& member : group) {
      morvex::cmp::Figure f;
      f.value = member.x("local_mean").value_or(std::numeric_limits<double>::quiet_NaN());
      f.p = member.x("global_sig").value_or(std::numeric_limits<double>::quiet_NaN());
      f.chance = level;
      figures.push_back(f);
    }
    return figures;
  };
  // The extreme and every figure tied with it are significant and beyond chance.
  const auto supportedBy = [](const std::vector<morvex::cmp::Figure>& figures) {
    const morvex::cmp::Superlative s = morvex::cmp::superlative(figures, morvex::cmp::kRatioScale);
    return s.index && std::all_of(s.tied.begin(), s.tied.end(), [&](std::size_t i) {
      return morvex::cmp::beyond_chance(figures[i], morvex::cmp::kRatioScale);
    });
  };
  {
    const auto best = top(singles, "local_mean", "variable");
    const CSVRow* row = best ? rowOf(singles, best->value) : nullptr;
    if (best && row) {
      // The strongest is named only where its global test is significant and
      // its mean local q lies beyond what chance alone gives its classes in
      // the run's windows.
      const std::vector<morvex::cmp::Figure> figures = figuresOf(singles, chance);
      const morvex::cmp::Superlative s = morvex::cmp::superlative(figures, morvex::cmp::kRatioScale);
      // Two variables' means may rest on different windows (one takes a
      // single value where the other does not): ranked only where the order
      // holds on the windows both have.
      std::vector<std::vector<double>> singleWindows;
      std::vector<double> singleMeans;
      for (const auto& member : singles) {
        singleWindows.push_back(windowSeries("q_" + std::string(member.cell("variable").value_or(""))));
        singleMeans.push_back(member.x("local_mean").value_or(std::numeric_limits<double>::quiet_NaN()));
      }
      const WindowRanking ranking = rankOnSharedWindows(singleWindows, singleMeans, s.index.value_or(0), windowSizes);
      const auto nameOf = [&](std::size_t i) { return std::string(singles[i].cell("variable").value_or("")); };
      const auto singleOnWindows = [&](std::size_t other, const morvex::cmp::SharedMeans& m) {
        return onWindows(Fmt::and_(best->names), Fmt::f3(best->value), "", nameOf(other), Fmt::f3(singleMeans[other]), m);
      };
      const bool figuresSupport = supportedBy(figures);
      const bool supported = figuresSupport && !ranking.unranked;
      singleStandsOut = supported && singles.size() >= 2;
      const morvex::cmp::Figure& first = figures[s.index.value_or(0)];
      const bool significant = morvex::cmp::significant(first.p);
      const std::string lead =
          singles.size() == 1 ? T("report.reportbuilder.the_only_variable_is.3379fa", {{"names", best->names.front()}})
          : ranking.unranked && !ranking.withinChance()
              ? T("report.reportbuilder.no_single_variable_on_other_windows.dc1408",
                  singleOnWindows(*ranking.unranked, ranking.unrankedMeans))
          : !figuresSupport
              ? T(significant ? "report.reportbuilder.no_single_variable_stands_out_chance.2c4e7a"
                              : "report.reportbuilder.no_single_variable_stands_out_p.6b1d93",
                  {{"names", Fmt::and_(best->names)},
                   {"chance", Fmt::f3(chance)},
                   {"classes", settingOrDash(r, "discnum")},
                   {"window", windowText}})
          : ranking.withinChance()
              ? T(withinChanceKey(ranking, false, held),
                  unrankedArguments(singleOnWindows(*ranking.unranked, ranking.unrankedMeans), ranking, singles, false))
          : best->names.size() == 1
              ? T("report.reportbuilder.the_strongest_single_variable_is.b54f07", {{"names", best->names.front()}})
              : T("report.reportbuilder.the_strongest_single_variables_are.89e808", {{"names", Fmt::and_(best->names)}});
      // A lead that sets the highest against another variable over their
      // windows names both, so the range is said to be the highest one's by
      // its name.
      const bool namesAnother = singles.size() >= 2 && ranking.unranked && (!ranking.withinChance() || figuresSupport);
      // A range whose ends print alike is the one value it prints.
      const std::string low = Fmt::f(row->x("local_min"), 3), high = Fmt::f(row->x("local_max"), 3);
      const bool alike = low == high;
      const char* itsKey = best->names.size() >= 2
                               ? (alike ? "report.reportbuilder.the_local_q_of_the_first_is.9c19d3"
                                        : "report.reportbuilder.the_local_q_of_the.e26f71")
                           : namesAnother ? (alike ? "report.reportbuilder.local_q_of_is.2a1a89"
                                                   : "report.reportbuilder.local_q_of_ranges.1abd06")
                                          : (alike ? "report.reportbuilder.its_local_q_is.f8d783"
                                                   : "report.reportbuilder.its_local_q_ranges.e37d33");
      const std::string its = namesAnother && best->names.size() < 2 ? T(itsKey, {{"name", best->names.front()}}) : T(itsKey);
      const std::string mean = Fmt::f(row->x("local_mean"), 3), global = Fmt::f(row->x("global_q"), 3);
      d.blocks.emplace_back(Report::Bullet{T(alike ? "report.reportbuilder.alike_mean_global_q.c551b6"
                                                   : "report.reportbuilder.from_to_mean_global_q.aede38",
                                             alike ? toolkit::TextArguments{{"lead", lead}, {"its", its}, {"local", low},
                                                                            {"local_mean", mean}, {"global_q", global}}
                                                   : toolkit::TextArguments{{"lead", lead}, {"its", its},
                                                                            {"local_min", low}, {"local_max", high},
                                                                            {"local_mean", mean}, {"global_q", global}}) +
                                           (singleStandsOut && ranking.nearest
                                                ? T(overSharedWindows(best->names.size()),
                                                    singleOnWindows(*ranking.nearest, ranking.nearestMeans))
                                                : std::string())});
    } else {
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.the_local_q_could_not.6d6e1f")});
    }
  }

  {
    const auto best = top(pairs, "local_mean", "variable");
    const CSVRow* row = best ? rowOf(pairs, best->value) : nullptr;
    if (best && row) {
      const auto sig = row->x("sig_percent");
      const std::string pct = sig ? T("report.reportbuilder.significant_at_f_locations.01b316", {{fmt, Fmt::f(sig, 1)}})
                                  : T("report.reportbuilder.with_no_p_value.7ee490");
      const std::string value = Fmt::f3(best->value);
      const auto single = top(singles, "local_mean", "variable");
      const std::vector<morvex::cmp::Figure> figures = figuresOf(pairs, pairChance);
      const morvex::cmp::Figure& first =
          figures[morvex::cmp::superlative(figures, morvex::cmp::kRatioScale).index.value_or(0)];
      const bool significant = morvex::cmp::significant(first.p);
      // A pair's cells always explain at least what its stronger variable
      // does, so its q says nothing of the pair until what the cells add over
      // that variable, on the rows q12 rests on, passes its own test and
      // clears the chance level of the added cells: the rule of every
      // interaction, counted for the pairs tested.
      std::size_t tested = 0, adding = 0;
      const auto jointOf = [](const CSVRow& pair) { return jointFigure(pair, "global_q", "global_sig"); };
      const auto gainOf = [](const CSVRow& pair) { return gainFigure(pair, "global_q", "", ""); };
      for (const auto& pair : pairs)
        if (pair.x("global_q")) ++tested;
      // The pairs counted as adding are named wherever the count is given,
      // and wherever one adds, whatever the ranking found: the ranking weighs
      // mean local q against its windows' chance level, and a pair whose
      // global gain passes its own test is a finding of its own.
      std::vector<std::string> addingNames;
      for (const auto& pair : pairs)
        if (interactionStands(jointOf(pair), gainOf(pair), tested)) {
          ++adding;
          addingNames.emplace_back(pair.cell("variable").value_or(""));
        }
      const std::string namedAdding =
          adding == 0 ? std::string()
                      : T(adding == 1 ? "report.reportbuilder.the_pair_that_adds_beyond_chance.16d124"
                                      : "report.reportbuilder.the_pairs_that_add_beyond_chance.57a3b3",
                          {{"names", Fmt::and_(addingNames)},
                           {"adding", std::to_string(adding)},
                           {"tested", std::to_string(tested)}});
      const morvex::cmp::Superlative extreme = morvex::cmp::superlative(figures, morvex::cmp::kRatioScale);
      const bool adds = extreme.index && std::all_of(extreme.tied.begin(), extreme.tied.end(), [&](std::size_t i) {
        return interactionStands(jointOf(pairs[i]), gainOf(pairs[i]), tested);
      });
      const morvex::cmp::Figure gain = gainOf(pairs[extreme.index.value_or(0)]);
      // Each clause of the gain's verdict says what its own figures show: its
      // test (counted for the pairs tested, as the ranking is) and its place
      // against the chance level of the added cells, apart.
      const std::string gainVerdict = [&] {
        const morvex::cmp::Figure level{gain.value, -1, gain.chance};
        const morvex::cmp::Figure test{gain.value, gain.p, -1};
        const bool beyond = morvex::cmp::beyond_chance(level, morvex::cmp::kRatioScale);
        const bool passes = morvex::cmp::beyond_chance(test, morvex::cmp::kRatioScale);
        const bool passesCounted =
            morvex::cmp::beyond_chance(morvex::cmp::chosen_among(test, tested), morvex::cmp::kRatioScale);
        const char* key = beyond && passes && !passesCounted ? "report.reportbuilder.gain_not_once_counted.5f3435"
                          : beyond                           ? "report.reportbuilder.gain_beyond_not_significant.d25622"
                          : passes                           ? "report.reportbuilder.gain_significant_within_chance.1a5ee1"
                                                             : "report.reportbuilder.gain_neither.34da8b";
        return T(key, {{"gainp", Fmt::p(gain.p >= 0 ? std::optional<double>(gain.p) : std::nullopt)},
                       {"gainchance", Fmt::f3(gain.chance >= 0 ? std::optional<double>(gain.chance) : std::nullopt)}});
      }();
      // A mean local q rests on the windows where its q is defined, and a
      // pair's may rest on other windows than another pair's or its member's:
      // the two are ranked only where the order holds on the windows both
      // have, and otherwise not at all. The layer holds pair k as omega<k>,
      // in the order of the pairs table.
      const auto pairSeries = [&](std::size_t i) {
        const std::string name(pairs[i].cell("variable").value_or(""));
        const auto at = pairColumns.find(name);
        return windowSeries(at != pairColumns.end() ? at->second : "omega" + std::to_string(i + 1));
      };
      const std::size_t b = extreme.index.value_or(0);
      std::vector<std::vector<double>> pairWindowsOf;
      std::vector<double> pairMeans;
      for (std::size_t j = 0; j < pairs.size(); ++j) {
        pairWindowsOf.push_back(pairSeries(j));
        pairMeans.push_back(figures[j].value);
      }
      const std::vector<double>& bestWindows = pairWindowsOf[b];
      const WindowRanking ranking = rankOnSharedWindows(pairWindowsOf, pairMeans, b, windowSizes);
      const auto& unranked = ranking.unranked;
      const auto& nearest = ranking.nearest;
      const auto& unrankedMeans = ranking.unrankedMeans;
      const auto& nearestMeans = ranking.nearestMeans;
      std::optional<morvex::cmp::SharedMeans> singleMeans;
      auto singleOrder = morvex::cmp::SharedOrder::kSameUnits;
      if (single && !bestWindows.empty())
        if (const std::vector<double> member = windowSeries("q_" + single->names.front()); !member.empty()) {
          singleMeans = morvex::cmp::shared_means(bestWindows, member);
          singleOrder = morvex::cmp::order_on_shared_units(*singleMeans, best->value, single->value,
                                                           morvex::cmp::kRatioScale);
        }
      const auto nameOf = [&](std::size_t i) { return std::string(pairs[i].cell("variable").value_or("")); };
      const auto pairOnWindows = [&](const std::string& other, const std::string& otherValue,
                                     const morvex::cmp::SharedMeans& m) {
        return onWindows(Fmt::and_(best->names), value, pct, other, otherValue, m);
      };
      // What the ranking of the pairs rests on where their windows differ.
      const std::string pairWindows =
          nearest ? T(overSharedWindows(best->names.size()),
                      pairOnWindows(nameOf(*nearest), Fmt::f3(figures[*nearest].value), nearestMeans))
                  : "";
      // A pair whose mean local q stays below the strongest single variable's
      // is the strongest of the pairs only: calling it strong would rank it
      // above the variables. Below a variable that did not stand out, the pair
      // is judged on its own test and its cells' chance level.
      // The pairs compared are those of one variable with each other (the
      // variable of the highest mean local q): what the sentence finds, or
      // finds none of, is among them, not among every pair.
      std::string among;
      {
        std::map<std::string, std::size_t> members;
        for (const auto& pair : pairs)
          if (const auto v = pair.cell("variable")) {
            const std::string name(*v);
            const std::size_t at = name.find(" \u2229 ");
            if (at == std::string::npos) continue;
            ++members[name.substr(0, at)];
            ++members[name.substr(at + std::string(" \u2229 ").size())];
          }
        const std::size_t k = singles.size();
        for (const auto& [name, count] : members)
          if (pairs.size() >= 2 && count == pairs.size() && pairs.size() < k * (k - 1) / 2) {
            among = T("report.reportbuilder.among_the_pairs_with.7f08bb",
                      {{"top", name}, {"count", std::to_string(pairs.size())}});
            break;
          }
      }
      d.blocks.emplace_back(Report::Bullet{(
          unranked && !ranking.withinChance()
              ? T("report.reportbuilder.pairs_on_other_windows.cf5e32",
                       pairOnWindows(nameOf(*unranked), Fmt::f3(figures[*unranked].value), unrankedMeans)) +
                    namedAdding
          : singleStandsOut && single && singleOrder == morvex::cmp::SharedOrder::kReverses
              ? T("report.reportbuilder.pair_and_variable_on_other_windows.c6763c",
                  pairOnWindows(Fmt::and_(single->names), Fmt::f3(single->value), *singleMeans)) +
                    namedAdding
          : singleStandsOut && single && !same(best->value, single->value) && best->value < single->value
              ? T("report.reportbuilder.no_pair_reaches_the_strongest.7d41c0",
                  {{"names", Fmt::and_(best->names)},
                   {"value", value},
                   {"pct", pct},
                   {"single", Fmt::and_(single->names)},
                   {"value2", Fmt::f3(single->value)}}) +
                    (singleOrder == morvex::cmp::SharedOrder::kAgrees
                         ? T(overSharedWindows(best->names.size()),
                             pairOnWindows(Fmt::and_(single->names), Fmt::f3(single->value), *singleMeans))
                         : "") +
                    namedAdding
          : !supportedBy(figures)
              ? T(significant ? "report.reportbuilder.no_pair_stands_out_chance.5b7e21"
                              : "report.reportbuilder.no_pair_stands_out_p.c3a9d4",
                  {{"names", Fmt::and_(best->names)},
                   {"value", value},
                   {"pct", pct},
                   {"chance", Fmt::f3(pairChance)},
                   {"window", windowText}}) +
                    namedAdding + pairWindows
          // Pairs the test over their windows cannot tell apart are not
          // ranked: where one adds beyond chance and the highest does not,
          // the one that adds is named apart. Where none adds, the sentence
          // below says no pair stands out and why.
          : ranking.withinChance() && adding > 0
              ? T(withinChanceKey(ranking, true, held),
                  unrankedArguments(
                      pairOnWindows(nameOf(*unranked), Fmt::f3(figures[*unranked].value), unrankedMeans), ranking,
                      pairs, true)) +
                    namedAdding
          : !adds
              ? T(adding == 0 ? "report.reportbuilder.no_pair_adds_beyond_its_variables.1e300d"
                              : "report.reportbuilder.largest_pair_adds_nothing_beyond.74e8a4",
                  {{"names", Fmt::and_(best->names)},
                   {"value", value},
                   {"pct", pct},
                   {"gain", Fmt::f3(gain.value)},
                   {"verdict", gainVerdict},
                   {"rows", gain.rows >= 0 ? std::to_string(gain.rows) : kDashText},
                   {"adding", std::to_string(adding)},
                   {"tested", std::to_string(tested)}}) +
                    namedAdding + pairWindows
          : T(best->names.size() == 1 ? "report.reportbuilder.the_strongest_pair_is_mean.ed009e"
                                      : "report.reportbuilder.the_strongest_pairs_are_mean.b1dc99",
              {{"names", Fmt::and_(best->names)}, {"value", value}, {"pct", pct}}) +
                (addingNames == best->names ? std::string() : namedAdding) + pairWindows) +
          among});
    } else if (singles.size() <= 1) {
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.with_one_variable_there_is.0c7836")});
    }
  }

  {
    // The tree draws omega0's zones to explain y, so a test of y on them is
    // passed by construction, on noise too: its p values support nothing, and
    // omega0 is judged by the chance level of the global tree's zones alone.
    const std::string share = T("report.reportbuilder.q_is_a_share_of.dcef6d");
    const auto mean = whole ? whole->x("local_mean") : std::nullopt;
    const auto zones = r.logNumbers(R"(Its global q rests on the tree's (\d+) zones of (\d+) points)");
    morvex::cmp::Figure global;
    global.value = whole ? whole->x("global_q").value_or(std::numeric_limits<double>::quiet_NaN())
                         : std::numeric_limits<double>::quiet_NaN();
    global.chance = zones && zones->size() == 2 ? morvex::cmp::chance_q((*zones)[0], (*zones)[1])
                                                : std::numeric_limits<double>::quiet_NaN();
    const toolkit::TextArguments arguments = {
        {fmt, Fmt::f3(mean.value_or(std::numeric_limits<double>::quiet_NaN()))},
        {"q", Fmt::f3(global.value)},
        {"chance", Fmt::f3(global.chance)},
        {"zones", zones && !zones->empty() ? std::to_string(zones->front()) : kDashText},
        {"tail", share}};
    d.blocks.emplace_back(Report::Bullet{
        !mean ? share
        : std::isnan(global.value) || std::isnan(global.chance)
            ? T("report.reportbuilder.all_variables_together_optimistic.2b7c10", arguments)
        : morvex::cmp::beyond_chance(global, morvex::cmp::kRatioScale)
            ? T("report.reportbuilder.all_variables_together_beyond_chance.6e1f93", arguments)
            : T("report.reportbuilder.all_variables_together_within_chance.a84d52", arguments)});
  }

  std::optional<RowUse> use;
  if (const auto n = r.logNumbers(R"(^(\d+) rows with missing values dropped\.)"); n && !n->empty()) {
    use = RowUse();
    use->dropped = n->front();
  }
  std::string variables;
  for (const auto& x : r.strings("x")) variables += (variables.empty() ? "" : ", ") + x;

  Report report;
  report.fileStem = "Kestrow-report-LISP";
  report.title = "LISP report";
  report.subtitle = T("report.reportbuilder.local_indicator_of_stratified_power.14d99e");
  const auto kappa = r.number("kappa_km");
  report.method = {T(kappa && *kappa > 0 ? "report.reportbuilder.lisp_measures_the_local_power_by_hand.9e3f21"
                                         : "report.reportbuilder.lisp_measures_the_local_power.8523a2")};
  report.steps = {T("report.reportbuilder.data_choose_the_layer_the.5fe932"),
                  localExtentStep(r),
                  T("report.reportbuilder.strata_and_interactions_discretisation_b.ad7d04",
                    {{"discnum", settingOrDash(r, "discnum")},
                     // the pairs the run compared, which its setting only bounds
                     {"n_pairs", std::to_string(pairs.size())},
                     {"n_strata", settingOrDash(r, "n_strata")}}),
                  T("report.reportbuilder.run_local_q_and_their.e17d72")};
  report.info = info(sources, {
      {T("report.reportbuilder.data.c53747"), described(sources, r.input("layer"), use).value_or("")},
      {T("report.reportbuilder.response_y.875829"), r.text("y").value_or("")},
      {T("report.reportbuilder.variables.4a612f"), variables},
  }, {"y", "x"});
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
