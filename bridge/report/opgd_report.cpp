// The report of a finished optimal-parameters geographical detector run.

#include <algorithm>
#include <functional>
#include <cmath>

#include "report/interaction_figures.h"
#include "report/report_builder.h"

namespace kestrow::report {

namespace {

// "p = 0.012", or "p < 0.001", as the tables and the worker's figures print it.
std::string pClause(double p) { return std::isfinite(p) ? morvex::cmp::p_clause(p) : "p = " + Fmt::p(p); }

// A p taken times `count` (the classings or factors compared), as a
// sentence's slot gives it: one the count took to 1 or beyond was capped
// there, and reads "≥ 1", never "1.000" for 0.6 × 2.
std::string countedP(double p, std::size_t count) {
  return std::isfinite(p) ? morvex::cmp::printed_counted_p(p, count) : Fmt::p(p);
}

// The same p labelled as such, so that it never reads as the p Table 1
// gives the same factor: "p × 5 = 0.018", "p × 5 < 0.001", "p × 2 ≥ 1";
// the p of a single candidate is its own p, never "p × 1".
std::string countedPClause(double p, std::size_t count) {
  return std::isfinite(p) ? morvex::cmp::counted_p_clause(p, count) : pClause(p);
}

constexpr const char* kDash = "\u2013";

// The log line that states the rows the run used.
constexpr const char* kRowsUsedLine = R"(^Rows used: (\d+) \((\d+) dropped for missing values\))";

// Table 1 and the sentences print q as the worker's figures and log judge
// it: factors whose q print alike there are one value wherever they are
// ordered or named.
using morvex::cmp::kQDecimals;

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

std::string figureCaption(const ReportImage& image) {
  if (image.panelTitles.empty()) return T("report.reportbuilder.representative_figure.8a9fc6");
  const auto present = [&image](const char* probe) {
    const std::string start = T(probe);
    for (const auto& title : image.panelTitles)
      if (title.starts_with(start)) return true;
    return false;
  };
  std::vector<std::string> parts;
  if (present("report.reportbuilder.q_by_number.840832")) parts.push_back(T("report.reportbuilder.q_curves.562154"));
  if (present("report.reportbuilder.optimal_breaks.602a78"))
    parts.push_back(T("report.reportbuilder.optimal_breaks.6f00ba"));
  if (present("report.reportbuilder.factor_detector.49e589"))
    parts.push_back(T("report.reportbuilder.factor_detector.790896"));
  if (present("report.reportbuilder.risk_mean.632db0"))
    parts.push_back(present("report.reportbuilder.risk_mean_map.79f94b")
                        ? T("report.reportbuilder.risk_means_and_their_map.c8137c")
                        : T("report.reportbuilder.risk_means.7456f7"));
  std::vector<std::string> detectors;
  if (present("report.reportbuilder.risk_detector.f2e520")) detectors.push_back("risk");
  if (present("report.reportbuilder.interaction_detector.560bce")) detectors.push_back("interaction");
  if (present("report.reportbuilder.ecological_detector.3521dc")) detectors.push_back("ecological");
  if (!detectors.empty())
    parts.push_back(Fmt::and_(detectors) + (detectors.size() == 1 ? " detector" : " detectors"));
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? ", " : "") + parts[i];
  return T("report.reportbuilder.representative_figure.71bd9b") + joined + ".";
}

std::string intervalText(const std::vector<double>& itv) {
  if (itv.empty()) return kDash;
  if (itv.size() >= 2 && (itv[0] != itv[1] || std::isnan(itv[0]) || std::isnan(itv[1])))
    return Fmt::setting(itv[0]) + kDash + Fmt::setting(itv[1]);
  return Fmt::setting(itv[0]);
}

// The strata a factor's q rests on: q leaves out strata of a single row, so
// its strata and rows are those of two rows or more.
std::int64_t strataOf(const CSVRow& factorRow, const std::vector<CSVRow>& riskRows) {
  const auto name = factorRow.cell("variable");
  std::int64_t strata = 0;
  for (const auto& row : riskRows)
    if (row.cell("variable") == name && row.x("n").value_or(0) >= 2) ++strata;
  return strata;
}

morvex::cmp::Figure factorFigure(const CSVRow& factorRow, const std::vector<CSVRow>& riskRows);

// The classings whose q the run compared for a factor, its best chosen
// among them; 0 for a categorical factor.
std::size_t classingsOf(const CSVRow& factorRow, const std::vector<CSVRow>& surfaceRows) {
  const auto name = factorRow.cell("variable");
  std::size_t tried = 0;
  for (const auto& row : surfaceRows)
    if (row.cell("variable") == name && row.x("qv")) ++tried;
  return tried;
}

// A factor's q beside its test and the q chance alone gives its strata on its
// rows, (L - 1) / (n - 1), from the risk means of the same run. The test of
// a classing chosen as the best of several by q is counted for the classings
// tried.
morvex::cmp::Figure factorFigure(const CSVRow& factorRow, const std::vector<CSVRow>& riskRows,
                                 const std::vector<CSVRow>& surfaceRows) {
  return morvex::cmp::chosen_among(factorFigure(factorRow, riskRows), classingsOf(factorRow, surfaceRows));
}

morvex::cmp::Figure factorFigure(const CSVRow& factorRow, const std::vector<CSVRow>& riskRows) {
  morvex::cmp::Figure f;
  f.value = factorRow.x("qv").value_or(std::numeric_limits<double>::quiet_NaN());
  f.p = factorRow.x("sig").value_or(std::numeric_limits<double>::quiet_NaN());
  const auto name = factorRow.cell("variable");
  std::int64_t rows = 0;
  for (const auto& row : riskRows)
    if (row.cell("variable") == name && row.x("n").value_or(0) >= 2)
      rows += static_cast<std::int64_t>(row.x("n").value_or(0));
  if (rows > 0) {
    f.rows = rows;
    f.chance = morvex::cmp::chance_q(strataOf(factorRow, riskRows), rows);
  }
  return f;
}

// A pair of the interaction table, read as every report reads an interaction.
morvex::cmp::Figure pairFigure(const CSVRow& row) { return jointFigure(row, "qv12", "p12"); }
morvex::cmp::Figure gainFigure(const CSVRow& row) { return report::gainFigure(row, "qv12", "qv1", "qv2"); }

// A pair is a finding only where its q12 is beyond chance and its gain over
// the stronger factor too, both tests counted for the pairs tested.
bool pairStands(const CSVRow& row, std::size_t tested) {
  const morvex::cmp::Figure gain = gainFigure(row);
  // A q12 that prints as its stronger factor's adds nothing, as the table's
  // type says.
  if (const auto q12 = row.x("qv12");
      q12 && morvex::cmp::adds_nothing_as_printed(*q12, gain.value, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale))
    return false;
  return interactionStands(pairFigure(row), gain, tested);
}

// The type as the table reads it, but a q12 equal within rounding to the
// stronger factor's on the same rows is no weakening: the pair adds nothing.
// A pair that does not stand out (`stands` false) is said to be within
// chance whatever its type, one that adds nothing as printed among them: its
// standing is told by its tests, not by the digits of its gain.
std::string typeText(const CSVRow& row, const char* q1, const char* q2, std::string type, bool stands) {
  const auto a = row.x(q1), b = row.x(q2), q12 = row.x("qv12");
  const std::string none = T("report.reportbuilder.none_beyond_its_factors.8ab3bd");
  // Runs of earlier versions wrote the state in other words.
  if (type == "None beyond its factors" || type == "Adds nothing") type = none;
  if (type == "Weaken, uni-" && a && b && q12 &&
      morvex::cmp::equal_within_rounding(*q12, *a < *b ? *b : *a, morvex::cmp::kRatioScale))
    type = none;
  if (!stands && q12 && row.cell("interaction") && type != kDash)
    return T("report.reportbuilder.type_within_chance.85eca2", {{"type", type}});
  return type;
}

}  // namespace

Report ReportBuilder::opgd(const ReportSources& sources) {
  const ReportRun& r = run(sources, "opgd");
  const CSVTable factor = need(r.table("factor"), toolkit::L("report.reportbuilder.factor_detector.790896"));
  const CSVTable best = r.table("best").value_or(CSVTable());
  const CSVTable interaction = r.table("interaction").value_or(CSVTable());
  const auto factorRows = records(factor);
  const auto bestRows = records(best);
  const CSVTable riskMean = r.table("riskmean").value_or(CSVTable());
  const auto riskRows = records(riskMean);
  const CSVTable surface = r.table("qsurface").value_or(CSVTable());
  const auto surfaceRows = records(surface);
  const auto rankedFactors = ranked(factorRows, "qv", morvex::cmp::kQPrinting);
  const auto rankedInteractions = ranked(records(interaction), "qv12");
  const std::string y = r.text("y").value_or("y");
  Draft d(sources);

  const auto bestOf = [&bestRows](const std::optional<std::string>& name) -> const CSVRow* {
    if (!name) return nullptr;
    for (const auto& b : bestRows)
      if (const auto v = b.cell("variable"); v && *v == *name) return &b;
    return nullptr;
  };

  // The factors' q beside their tests, each chosen among the factors (family)
  // beside its classings (figures): the one place the table's order and the
  // sentences below judge them by.
  std::vector<morvex::cmp::Figure> figures, family;
  for (const auto& f : factorRows) figures.push_back(factorFigure(f, riskRows, surfaceRows));
  for (const auto& f : figures) family.push_back(morvex::cmp::chosen_among(f, factorRows.size()));
  const morvex::cmp::Superlative s = morvex::cmp::superlative_as_printed(family, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
  // Factors whose q rest on different rows are listed in the order given,
  // not ranked, in Table 1 as in the figure's factor panel.
  const auto& listed = s.support == morvex::cmp::Support::kOtherRows ? factorRows : rankedFactors;

  // The factor listed first leads Table 1 and the figure's factor panel:
  // where its q is no more than chance gives its strata, both say so, every
  // factor whose q reads as its named with it.
  std::optional<std::pair<bool, toolkit::TextArguments>> leadWithinChance;
  // The factors that lead Table 1 together where it ranks them: each is a
  // leader in every table and sentence, never the first alone.
  std::vector<std::string> coLeaders;
  {
    std::vector<double> listedQ;
    for (const auto& f : listed) listedQ.push_back(f.x("qv").value_or(std::nan("")));
    const std::vector<std::size_t> leaders = morvex::cmp::leading_run(listedQ, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
    if (leaders.size() > 1 && s.support != morvex::cmp::Support::kOtherRows)
      for (const std::size_t i : leaders) coLeaders.push_back(cellOrDash(listed[i], "variable"));
    // Factors on different rows are listed in the order given: the first is
    // no leader, and each factor's own note weighs its q against chance.
    if (!leaders.empty() && s.support != morvex::cmp::Support::kOtherRows) {
      const CSVRow& leading = listed[leaders.front()];
      const morvex::cmp::Figure f = factorFigure(leading, riskRows);
      if (f.rows >= 2 && morvex::cmp::within_chance(f, morvex::cmp::kRatioScale)) {
        // Leaders named together each carry their own q, as Table 1 prints it.
        std::vector<std::string> names;
        for (const std::size_t i : leaders)
          names.push_back(cellOrDash(listed[i], "variable") +
                          (leaders.size() > 1 ? " (q = " + Fmt::q(listed[i].x("qv").value_or(std::nan(""))) + ")" : ""));
        leadWithinChance = std::make_pair(names.size() > 1, toolkit::TextArguments{
                                                                {"name", Fmt::and_(names)},
                                                                {"q", Fmt::q(f.value)},
                                                                {"chance", Fmt::q(f.chance)},
                                                                {"strata", std::to_string(strataOf(leading, riskRows))},
                                                                {"rows", std::to_string(f.rows)}});
      }
    }
  }

  d.figure("opgd", "feature", [&](const ReportImage& image) {
    std::string caption = figureCaption(image);
    if (leadWithinChance && !image.panelTitles.empty())
      caption += T(leadWithinChance->first ? "report.reportbuilder.figure_leading_factors_within_chance.f4cdb1"
                                           : "report.reportbuilder.figure_leading_factor_within_chance.f5459f",
                   leadWithinChance->second);
    return caption;
  });

  // Factor detector with the chosen discretisation.
  {
    std::vector<std::vector<std::string>> rows;
    for (const auto& f : listed) {
      const auto variable = f.cell("variable");
      const CSVRow* b = bestOf(variable && !variable->empty() ? std::optional<std::string>(*variable) : std::nullopt);
      std::string method = "categorical", intervals = kDash;
      if (b) {
        if (const auto m = b->cell("method"); m && !m->empty()) method = std::string(*m);
        intervals = cellOrDash(*b, "n_intervals");
      }
      // Beside the raw p, the p that "significant" is said by: a chosen
      // classing's counted for the classings tried.
      const morvex::cmp::Figure counted = factorFigure(f, riskRows, surfaceRows);
      rows.push_back({cellOrDash(f, "variable"), Fmt::q(f.x("qv")), Fmt::p(f.x("sig")),
                      counted.p >= 0 ? countedP(counted.p, classingsOf(f, surfaceRows)) : Fmt::p(std::nullopt), method,
                      intervals});
    }
    d.table(T(best.rowCount() == 0 ? "report.reportbuilder.factor_detector.a4ece4"
                                   : "report.reportbuilder.factor_detector_with_the_optimal.008f35"),
            {T("report.reportbuilder.factor.a65751"), "q", "p", T("report.reportbuilder.p_for_the_classings_tried.11cdbc"),
             T("report.reportbuilder.method.4d8519"), T("report.reportbuilder.intervals.4c86b3")},
            std::move(rows));
    if (leadWithinChance)
      d.blocks.emplace_back(Report::Note{T(leadWithinChance->first
                                               ? "report.reportbuilder.leading_factors_within_chance.877c85"
                                               : "report.reportbuilder.leading_factor_within_chance.a631f5",
                                           leadWithinChance->second)});
  }

  // The strongest interactions.
  const std::vector<morvex::cmp::Figure> pairFigures = [&] {
    std::vector<morvex::cmp::Figure> out;
    for (const auto& row : rankedInteractions) out.push_back(pairFigure(row));
    return out;
  }();
  // Pairs whose q12 Table 2 prints alike share the largest, as factors do:
  // no sentence names one of two rows that read the same.
  const morvex::cmp::Superlative pairs =
      morvex::cmp::superlative_as_printed(pairFigures, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
  const std::size_t pairsTested = pairs.compared;
  const auto stands = [pairsTested](const CSVRow& row) { return pairStands(row, pairsTested); };
  // A pair's type in the words Table 2 gives it, in every sentence too: its
  // q(X1) and q(X2) on the pair's rows where the run wrote them.
  const bool pairsOnOwnRows = std::any_of(rankedInteractions.begin(), rankedInteractions.end(),
                                          [](const CSVRow& row) { return row.x("n12").has_value(); });
  const auto shownType = [&](const CSVRow& row) {
    return typeText(row, pairsOnOwnRows ? "qv1_n12" : "qv1", pairsOnOwnRows ? "qv2_n12" : "qv2",
                    cellOrDash(row, "interaction"), stands(row));
  };
  {
    // The q that chance alone gives a pair's cells stands beside its type,
    // where the run wrote it: a type reached within it is no finding. Where
    // the run wrote q12's test and its rows, q(X1) and q(X2) are the
    // factors' q on those rows, the ones its type compares it with.
    const auto has = [&](const char* column) {
      return std::any_of(rankedInteractions.begin(), rankedInteractions.end(),
                         [&](const CSVRow& row) { return row.x(column).has_value(); });
    };
    const bool withChance = has("chance12"), withRows = pairsOnOwnRows;
    // Pairs that cannot be ranked are listed in the order of their factors,
    // not by a q12 the text says cannot order them.
    const bool unranked = pairs.support == morvex::cmp::Support::kOtherRows;
    const std::vector<CSVRow> listed = unranked ? records(interaction) : rankedInteractions;
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : listed) {
      const char* q1 = withRows ? "qv1_n12" : "qv1";
      const char* q2 = withRows ? "qv2_n12" : "qv2";
      rows.push_back({cellOrDash(row, "var1"), cellOrDash(row, "var2"), Fmt::q(row.x(q1)), Fmt::q(row.x(q2)),
                      Fmt::q(row.x("qv12")), shownType(row)});
      if (withChance) rows.back().push_back(Fmt::q(row.x("chance12")));
      if (withRows) {
        rows.back().push_back(Fmt::p(row.x("p12")));
        rows.back().push_back(cellOrDash(row, "n12"));
      }
    }
    std::vector<std::string> header = {T("report.reportbuilder.factor_1.00f54b"),
                                       T("report.reportbuilder.factor_2.c58ab5"),
                                       "q(X1)",
                                       "q(X2)",
                                       "q(X1\u2229X2)",
                                       T("report.reportbuilder.type.bbff57")};
    if (withChance) header.push_back(T("report.reportbuilder.q_by_chance_alone.4d2c71"));
    if (withRows) {
      header.push_back("p");
      header.push_back(T("report.reportbuilder.rows_of_the_pair.5e1c07"));
    }
    // Every q of the table, and the q chance alone gives, is printed as
    // Table 1 prints a q, the printing its type is judged at. A pair carries
    // a value of its own only in q(X1∩X2) or its type. Pairs on other rows are listed,
    // not ranked.
    const char* title = pairs.support == morvex::cmp::Support::kOtherRows
                            ? "report.reportbuilder.interactions_each_on_its_own_rows.9d41a2"
                            : "report.reportbuilder.interactions_by_q12.5439df";
    // The first few pairs with a value, every pair that stands out wherever
    // it falls (the sentences below count and name those, and each must be
    // found in the table), and every pair of a factor that leads Table 1
    // with others: where the first few hold the pairs of one co-leader, the
    // others' pairs stand beside them.
    constexpr std::size_t kShown = 5;
    const auto ofCoLeader = [&](const CSVRow& row) {
      return std::any_of(coLeaders.begin(), coLeaders.end(), [&](const std::string& name) {
        return cellOrDash(row, "var1") == name || cellOrDash(row, "var2") == name;
      });
    };
    bool coLeadersBeyond = false;
    const auto carries = [](const std::vector<std::string>& row) {
      return (!row[4].empty() && row[4] != kDash) || (!row[5].empty() && row[5] != kDash);
    };
    std::vector<std::vector<std::string>> shown;
    // Which of the listed pairs the table shows: the note under it speaks
    // of those alone.
    std::vector<bool> inTable(listed.size(), false);
    std::size_t carrying = 0, shownNotStanding = 0, allShownNotStanding = 0;
    bool standingBeyond = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A row without a value stays for the table to leave out, and to say
      // so where no row holds one.
      if (!carries(rows[i])) {
        shown.push_back(std::move(rows[i]));
        continue;
      }
      ++carrying;
      // Where the run wrote no test of q12 (an older table), the text counts
      // no pair beyond the strongest, and the first few stand for the rest.
      const bool standing = withRows && stands(listed[i]);
      const bool ofLeader = ofCoLeader(listed[i]);
      if (carrying > kShown && !standing && !ofLeader) continue;
      standingBeyond = standingBeyond || (carrying > kShown && standing);
      coLeadersBeyond = coLeadersBeyond || (carrying > kShown && ofLeader);
      inTable[i] = true;
      shownNotStanding += withRows && !standing && carrying <= kShown ? 1 : 0;
      allShownNotStanding += withRows && !standing ? 1 : 0;
      shown.push_back(std::move(rows[i]));
    }
    const std::size_t showing = static_cast<std::size_t>(std::count_if(shown.begin(), shown.end(), carries));
    // Where no row shown stands out, the note counts every row shown, those
    // of co-leaders past the first few among them, never the first few alone.
    const bool noneShownStanding = allShownNotStanding == showing && showing > std::min(kShown, carrying);
    if (d.table(T(title), std::move(header), std::move(shown), {4, 5}) && carrying > showing)
      d.blocks.emplace_back(Report::Note{T(unranked ? "report.reportbuilder.pairs_shown_in_factor_order.99f5b7"
                                                    : "report.reportbuilder.pairs_shown_largest_first.026b03",
                                           {{"shown", std::to_string(showing)},
                                            {"count", std::to_string(carrying)},
                                            {"first", std::to_string(std::min(kShown, carrying))}}) +
                                         (standingBeyond ? T("report.reportbuilder.every_standing_pair_shown.c9f50b")
                                                         : std::string()) +
                                         (coLeadersBeyond ? T("report.reportbuilder.every_coleader_pair_shown.664571",
                                                              {{"names", Fmt::and_(coLeaders)}})
                                                          : std::string()) +
                                         // Rows shown for their place, not as findings, say so:
                                         // the reader asks why a row within chance is there.
                                         (noneShownStanding
                                              ? T("report.reportbuilder.shown_pairs_none_standing.598ecd",
                                                  {{"shown", std::to_string(showing)}})
                                          : shownNotStanding == 0 ? std::string()
                                          : T(shownNotStanding == std::min(kShown, carrying)
                                                  ? "report.reportbuilder.first_pairs_none_standing.8a170f"
                                              : shownNotStanding == 1 ? "report.reportbuilder.first_pairs_one_not_standing.2732a8"
                                                                      : "report.reportbuilder.first_pairs_some_not_standing.ec4b4b",
                                              {{"n", std::to_string(shownNotStanding)},
                                               {"first", std::to_string(std::min(kShown, carrying))}}))});
    // A pair whose q12 is significant taken alone yet labelled within chance
    // owes the label to tests the table does not show: the note shows them,
    // and the count of pairs they are taken over. One that adds nothing is
    // among them.
    const std::string none = T("report.reportbuilder.none_beyond_its_factors.8ab3bd");
    std::vector<std::string> owedToCount;
    for (std::size_t i = 0; i < listed.size(); ++i)
      if (const CSVRow& row = listed[i]; inTable[i] && withRows && !stands(row) && row.x("qv12") && row.cell("interaction") &&
          typeText(row, "qv1_n12", "qv2_n12", cellOrDash(row, "interaction"), false) !=
              typeText(row, "qv1_n12", "qv2_n12", cellOrDash(row, "interaction"), true)) {
        const morvex::cmp::Figure joint = pairFigure(row);
        if (!(joint.p >= 0 && morvex::cmp::significant(joint.p))) continue;
        const morvex::cmp::Figure gain = gainFigure(row);
        const std::string pair = cellOrDash(row, "var1") + " \u2229 " + cellOrDash(row, "var2");
        // One that adds nothing owes its label to q printed alike, not to a
        // gain's test: its q is what the note shows.
        if (typeText(row, "qv1_n12", "qv2_n12", cellOrDash(row, "interaction"), true) == none) {
          owedToCount.push_back(T("report.reportbuilder.adds_nothing_and_its_q.790b43",
                                  {{"pair", pair}, {"q", Fmt::q(row.x("qv12"))}}));
          continue;
        }
        // A gain reads against its chance level: both print as q prints, so
        // that small ones keep their order ("0.0039" against "0.0047").
        owedToCount.push_back(T("report.reportbuilder.gain_and_its_p.fda3af",
                                {{"pair", pair},
                                 {"gain", Fmt::q(gain.value)},
                                 {"gainchance", gain.chance >= 0 ? Fmt::q(gain.chance) : kDash},
                                 {"gainp", Fmt::p(gain.p >= 0 ? std::optional<double>(gain.p) : std::nullopt)}}));
      }
    if (!owedToCount.empty())
      d.blocks.emplace_back(Report::Note{T(pairsTested == 1 ? "report.reportbuilder.within_chance_counted_for_one_pair.003781"
                                                            : "report.reportbuilder.within_chance_counted_for_pairs.9846b0",
                                           {{"tested", std::to_string(pairsTested)}, {"pairs", Fmt::and_(owedToCount)}})});
    // The table lists the pairs with a value; those whose q12 could not be
    // computed are named beside it, counted, never left to a dash.
    std::vector<std::string> undefined;
    for (const auto& row : records(interaction))
      if (!row.x("qv12") && row.x("n12")) undefined.push_back(cellOrDash(row, "var1") + " \u2229 " + cellOrDash(row, "var2"));
    if (!undefined.empty())
      d.blocks.emplace_back(Report::Note{T("report.reportbuilder.pairs_that_cannot_be_computed.1bb588",
                                           {{"pairs", Fmt::and_(undefined)},
                                            {"undefined", std::to_string(undefined.size())},
                                            {"count", std::to_string(interaction.rowCount())}})});
  }

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});

  // The factor with the largest q.
  // The factors Table 1 lists first that a reader cannot tell apart, in its
  // order: the same decision as the figure's and the table note's.
  // A row past the leaders that a reader cannot tell from the last of them is
  // said not to lead, and why: each leader is compared with the first alone.
  std::string pastLeaders;
  const std::optional<Top> strongest = [&]() -> std::optional<Top> {
    std::vector<double> q;
    for (const auto& f : rankedFactors) q.push_back(f.x("qv").value_or(std::nan("")));
    const std::vector<std::size_t> leaders = morvex::cmp::leading_run(q, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
    if (leaders.empty()) return std::nullopt;
    Top t;
    t.value = q[leaders.front()];
    for (const std::size_t i : leaders) t.names.push_back(cellOrDash(rankedFactors[i], "variable"));
    if (const auto next = morvex::cmp::linked_past_leaders(q, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale))
      pastLeaders = T("report.reportbuilder.row_past_the_leaders.1519ae",
                      {{"next", cellOrDash(rankedFactors[*next], "variable")},
                       {"q", Fmt::q(q[*next])},
                       {"last", t.names.back()},
                       {"first", t.names.front()},
                       {"qfirst", Fmt::q(t.value)}});
    return t;
  }();
  // The leaders' rows of the factor table, in their order: a sentence on
  // several leaders gives each one's p where those differ, never the first's
  // as theirs.
  std::vector<std::size_t> leaderRows;
  if (strongest)
    for (const std::string& name : strongest->names)
      for (std::size_t i = 0; i < factorRows.size(); ++i)
        if (cellOrDash(factorRows[i], "variable") == name) leaderRows.push_back(i);
  const auto eachP = [&](const std::function<std::string(std::size_t)>& printed) -> std::optional<std::string> {
    std::vector<std::string> ps;
    for (const std::size_t i : leaderRows) ps.push_back(printed(i));
    return Fmt::eachWhereApart(ps);
  };
  // Leaders a reader cannot tell apart may still print apart: each q is
  // given as Table 1 prints it, never the first's as theirs.
  const auto leadersQ = [&](double q) {
    std::vector<double> each;
    for (const std::size_t i : leaderRows) each.push_back(factorRows[i].x("qv").value_or(q));
    return each.empty() ? Fmt::q(q) : Fmt::qTogether(each);
  };
  // A leader's p is the one Table 1 gives it for the classings tried, as the
  // figure's caption gives it; its own classing's p (tried false) only where
  // the sentence itself takes it times the classings tried.
  const auto pOf = [&](std::size_t i, bool tried) -> std::optional<double> {
    if (!tried) return factorRows[i].x("sig");
    const double p = i < figures.size() ? figures[i].p : std::nan("");
    return std::isnan(p) || p < 0 ? std::nullopt : std::optional<double>(p);
  };
  const auto withP = [&](double q, bool tried) {
    const std::optional<double> p = leaderRows.empty() ? std::nullopt : pOf(leaderRows.front(), tried);
    if (!p) return T("report.reportbuilder.p_not_available.6cf86f", {{"q", leadersQ(q)}});
    // The p for the classings tried was taken times their count: one that
    // reached 1 was capped there and reads "p × 15 ≥ 1", never "p = 1.000"
    // beside Table 1's own 0.382.
    const auto clause = [&](std::size_t i, double sig) {
      if (!tried || sig < 1) return pClause(sig);
      return countedPClause(sig, classingsOf(factorRows[i], surfaceRows));
    };
    if (const auto each = eachP([&](std::size_t i) {
          const auto sig = pOf(i, tried);
          return sig ? clause(i, *sig) : T("report.reportbuilder.p_not_available.6cf86f", {{"q", kDash}});
        }))
      return leadersQ(q) + ", " + T("report.reportbuilder.p_of_each_leader.e7c585", {{"ps", *each}});
    return leadersQ(q) + ", " + clause(leaderRows.front(), *p);
  };
  // Leaders whose q print apart are said to stand out together, as the
  // figure's caption says, never to share one largest q.
  const auto leadersPrintApart = [&] {
    std::vector<std::string> printed;
    for (const std::size_t i : leaderRows) printed.push_back(Fmt::q(factorRows[i].x("qv")));
    return Fmt::eachWhereApart(printed).has_value();
  };
  if (!strongest) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.q_could_not_be_computed.d63d40")});
  } else {
    // The largest q is named as explaining the most only where its test is
    // significant and it lies beyond the q that chance alone gives its
    // strata on its rows, as the run's own warning states that level.
    // The one said to explain the most is chosen among the factors: its
    // test counts them (family), beside its classings (figures).
    std::size_t extreme = s.index.value_or(0);
    bool supported = s.stands_out();
    if (s.support == morvex::cmp::Support::kTied)
      supported = std::all_of(s.tied.begin(), s.tied.end(),
                              [&](std::size_t i) { return morvex::cmp::beyond_chance(family[i], morvex::cmp::kRatioScale); });
    const toolkit::TextArguments args = {
        {"names", Fmt::and_(strongest->names)}, {"x", withP(strongest->value, true)}, {"y", y},
        {"count", std::to_string(s.compared)}, {"beyond", std::to_string(s.beyond_chance)},
        {"fewest", std::to_string(s.fewest_rows)}, {"most", std::to_string(s.most_rows)}};
    const char* key = nullptr;
    if (factor.rowCount() == 1) {
      key = "report.reportbuilder.is_the_only_factor_q.4f77d9";
    } else if (s.support == morvex::cmp::Support::kOtherRows) {
      key = "report.reportbuilder.q_values_rest_on_other_rows.3d81f5";
    } else if (supported) {
      key = strongest->names.size() < 2 ? "report.reportbuilder.has_the_largest_q_it.204c65"
            : leadersPrintApart()       ? "report.reportbuilder.stand_out_together_largest_q.f4495a"
                                        : "report.reportbuilder.have_the_largest_q_they.778a11";
    } else {
      const morvex::cmp::Figure& f = figures[extreme];
      const morvex::cmp::Figure raw = factorFigure(factorRows[extreme], riskRows);
      const bool significant = !std::isnan(f.p) && (f.p < 0 || morvex::cmp::significant(f.p));
      const bool rawSignificant = raw.p >= 0 && morvex::cmp::significant(raw.p);
      const bool alone = morvex::cmp::beyond_chance(f, morvex::cmp::kRatioScale);
      key = alone            ? "report.reportbuilder.largest_q_not_significant_among_factors.f24f28"
            : significant    ? "report.reportbuilder.largest_q_within_chance.7c90d2"
            : rawSignificant ? "report.reportbuilder.largest_q_not_significant_of_classings.12c075"
                             : "report.reportbuilder.largest_q_not_significant.5b2e41";
    }
    toolkit::TextArguments all = args;
    if (key == std::string_view("report.reportbuilder.largest_q_not_significant_of_classings.12c075"))
      for (auto& [name, value] : all)
        if (name == "x") value = withP(strongest->value, false);
    if (!figures.empty()) {
      const morvex::cmp::Figure& f = figures[extreme];
      all.push_back({"tried", std::to_string(classingsOf(factorRows[extreme], surfaceRows))});
      const auto tried = [&](std::size_t i) { return classingsOf(factorRows[i], surfaceRows); };
      all.push_back({"chance", f.chance >= 0 ? Fmt::q(f.chance) : kDash});
      // Each leader stands out beyond its own strata's chance level.
      std::vector<std::string> chances;
      for (const std::size_t i : leaderRows)
        chances.push_back(i < figures.size() && figures[i].chance >= 0 ? Fmt::q(figures[i].chance) : kDash);
      all.push_back({"chances", chances.empty() ? kDash : Fmt::eachWhereApart(chances).value_or(chances.front())});
      all.push_back({"rows", std::to_string(f.rows)});
      all.push_back({"strata", std::to_string(strataOf(factorRows[extreme], riskRows))});
      // A sentence gives a counted p as the clause every other sentence
      // gives it ("p × 26 ≥ 1"), each leader's where theirs differ.
      const auto clauses = [&](const std::function<std::string(std::size_t)>& clause) {
        return eachP(clause).value_or(clause(extreme));
      };
      all.push_back({"padjclause", clauses([&](std::size_t i) { return countedPClause(figures[i].p, tried(i)); })});
      all.push_back({"pfamclause", clauses([&](std::size_t i) { return countedPClause(family[i].p, family.size()); })});
    }
    // Where the largest q is no finding, a smaller one may be: it is named,
    // and the sentence that says the largest does not stand out counts the
    // ones that do by the same rule, never "no factor stands out" beside them.
    std::vector<std::string> others;
    if (!supported && s.support != morvex::cmp::Support::kOtherRows && factor.rowCount() > 1)
      for (std::size_t i = 0; i < family.size(); ++i)
        if (i != extreme && morvex::cmp::beyond_chance(family[i], morvex::cmp::kRatioScale))
          others.push_back(cellOrDash(factorRows[i], "variable") + " (q = " + Fmt::q(family[i].value) + ", " +
                           countedPClause(family[i].p, family.size()) + ")");
    // Leaders a reader cannot tell apart, some of which stand out and some
    // not: the lead is shared, so none explains the most, and no sentence
    // says of them all a p that one of them beats.
    const bool tiedSomeStanding =
        !supported && s.support == morvex::cmp::Support::kTied && factor.rowCount() > 1 &&
        std::any_of(leaderRows.begin(), leaderRows.end(),
                    [&](std::size_t i) { return morvex::cmp::beyond_chance(family[i], morvex::cmp::kRatioScale); });
    if (tiedSomeStanding) {
      others.clear();
      for (std::size_t i = 0; i < family.size(); ++i)
        if (morvex::cmp::beyond_chance(family[i], morvex::cmp::kRatioScale))
          others.push_back(cellOrDash(factorRows[i], "variable") + " (q = " + Fmt::q(family[i].value) + ", " +
                           countedPClause(family[i].p, family.size()) + ")");
    }
    if (!others.empty()) {
      all.push_back({"others", Fmt::and_(others)});
      all.push_back({"standing", std::to_string(others.size())});
      const bool one = others.size() == 1;
      key = !tiedSomeStanding ? (one ? "report.reportbuilder.largest_q_no_finding_beside_one.e0ad65"
                                     : "report.reportbuilder.largest_q_no_finding_beside_others.9a9193")
            : one             ? "report.reportbuilder.largest_q_shared_one_standing.c88342"
                              : "report.reportbuilder.largest_q_shared_some_standing.3fa0c8";
    }
    std::string sentence = T(key, all);
    // q values on different rows are not ranked, yet each factor's own test
    // still holds: those that stand out alone are named.
    if (s.support == morvex::cmp::Support::kOtherRows) {
      std::vector<std::string> alone;
      for (std::size_t i = 0; i < family.size(); ++i)
        if (morvex::cmp::beyond_chance(family[i], morvex::cmp::kRatioScale))
          alone.push_back(cellOrDash(factorRows[i], "variable") + " (q = " + Fmt::q(family[i].value) + ", " +
                          countedPClause(family[i].p, family.size()) + ", " + std::to_string(family[i].rows) +
                          " rows)");
      if (!alone.empty())
        sentence += T(alone.size() == 1 ? "report.reportbuilder.factor_standing_out_alone.9b2c9a"
                                        : "report.reportbuilder.factors_standing_out_alone.27669d",
                      {{"others", Fmt::and_(alone)}, {"count", std::to_string(factorRows.size())}});
    }
    if (s.support != morvex::cmp::Support::kOtherRows && factor.rowCount() > 1) sentence += pastLeaders;
    d.blocks.emplace_back(Report::Bullet{std::move(sentence)});
  }

  // Significance, a chosen classing's p counted for the classings tried.
  {
    // Beside the count, the count after allowing for the factors compared,
    // as the sentence above tests the largest: the two never disagree.
    // A chosen classing's own p, the factor table's first p column, is
    // counted too: where its count differs from that of the p for the
    // classings tried, the sentence gives both, so that no row of the table
    // reads against it.
    std::size_t significant = 0, tested = 0, afterFamily = 0, alone = 0;
    std::vector<std::string> chosen;
    for (const auto& f : factorRows)
      if (f.x("sig")) {
        ++tested;
        if (morvex::cmp::significant(*f.x("sig"))) ++alone;
        const morvex::cmp::Figure figure = factorFigure(f, riskRows, surfaceRows);
        const auto counted = [](double p) { return p < 0 || morvex::cmp::significant(p); };
        if (counted(figure.p)) ++significant;
        if (counted(morvex::cmp::chosen_among(figure, factorRows.size()).p)) ++afterFamily;
        if (const std::size_t tried = classingsOf(f, surfaceRows); tried > 1)
          chosen.push_back(cellOrDash(f, "variable") + ": " + std::to_string(tried));
      }
    const std::size_t count = factorRows.size();
    const toolkit::TextArguments counts = {{"sig", std::to_string(significant)},
                                           {"alone", std::to_string(alone)},
                                           {"count", std::to_string(count)},
                                           {"after", std::to_string(afterFamily)},
                                           {"are", significant == 1 ? "is" : "are"},
                                           {"tried", Fmt::and_(chosen)}};
    std::string sentence;
    if (!chosen.empty() && alone != significant)
      sentence = T(count == 1 ? "report.reportbuilder.significant_by_own_p_not_classings_one.9af685"
                              : "report.reportbuilder.significant_by_own_p_not_classings.ae9371",
                   counts);
    else {
      sentence = count == 1 ? T("report.reportbuilder.of_1_factor_is_significant.c919b8", counts)
                            : T(afterFamily == significant
                                    ? "report.reportbuilder.of_factors_significant_at_the.69265a"
                                    : "report.reportbuilder.significant_before_and_after_allowing.d86417",
                                counts);
      if (!chosen.empty()) sentence += T("report.reportbuilder.p_of_a_chosen_classing.2031c8", counts);
    }
    if (count > tested)
      sentence += T("report.reportbuilder.without_a_p_value_not.15e9dc",
                    {{"tested", std::to_string(count - tested)}, {"are", count - tested == 1 ? "is" : "are"}});
    d.blocks.emplace_back(Report::Bullet{std::move(sentence)});
  }

  // The strongest interaction: named only where its q12 is significant and
  // beyond the q chance alone gives its cells, against pairs on the same rows.
  if (pairs.index) {
    const CSVRow& first = rankedInteractions[*pairs.index];
    const morvex::cmp::Figure& f = pairFigures[*pairs.index];
    const morvex::cmp::Figure gain = gainFigure(first);
    const std::size_t standing = static_cast<std::size_t>(
        std::count_if(rankedInteractions.begin(), rankedInteractions.end(), stands));
    const std::string withP =
        f.p >= 0 ? Fmt::q(f.value) + ", " + pClause(f.p) : Fmt::q(f.value);
    toolkit::TextArguments args = {{"var1", cellOrDash(first, "var1")},
                                         {"var2", cellOrDash(first, "var2")},
                                         {"q", Fmt::q(f.value)},
                                         {"p", Fmt::p(f.p >= 0 ? std::optional<double>(f.p) : std::nullopt)},
                                         {"interaction", shownType(first)},
                                         {"chance", f.chance >= 0 ? Fmt::q(f.chance) : kDash},
                                         {"rows", std::to_string(f.rows)},
                                         {"count", std::to_string(pairs.compared)},
                                         {"beyond", std::to_string(standing)},
                                         {"fewest", std::to_string(pairs.fewest_rows)},
                                         {"most", std::to_string(pairs.most_rows)}};
    const bool tiedStand = pairs.support == morvex::cmp::Support::kTied &&
                           std::all_of(pairs.tied.begin(), pairs.tied.end(),
                                       [&](std::size_t i) { return stands(rankedInteractions[i]); });
    // A q12 that stands out on its own (or ties that all do) may owe it all
    // to its stronger factor: only a gain beyond what the extra cells add by
    // chance names it.
    const bool tiedQ12 = pairs.support == morvex::cmp::Support::kTied &&
                         std::all_of(pairs.tied.begin(), pairs.tied.end(), [&](std::size_t i) {
                           return morvex::cmp::beyond_chance(pairFigures[i], morvex::cmp::kRatioScale);
                         });
    const bool gainWithin = (pairs.stands_out() && !stands(first)) || (tiedQ12 && !tiedStand);
    // The largest q12 as a sentence names it: every pair within rounding of
    // it, where there are several, never one of them alone.
    const auto pairName = [&](const CSVRow& row) {
      return cellOrDash(row, "var1") + " \u2229 " + cellOrDash(row, "var2") + " (" + shownType(row) + ")";
    };
    const bool tiedLargest = pairs.tied.size() > 1;
    std::string largest = pairName(first);
    // The figures a sentence on the largest states of it (its test, rows and
    // chance level, its gain and the gain's test) as printed: where the tied
    // pairs share them, one sentence serves them all.
    const auto stated = [&](std::size_t i) {
      const morvex::cmp::Figure joint = pairFigures[i], added = gainFigure(rankedInteractions[i]);
      return Fmt::p(joint.p >= 0 ? std::optional<double>(joint.p) : std::nullopt) + "|" + Fmt::q(joint.chance) + "|" +
             std::to_string(joint.rows) + "|" + Fmt::f3(added.value) + "|" + Fmt::f3(added.chance) + "|" +
             Fmt::p(added.p >= 0 ? std::optional<double>(added.p) : std::nullopt);
    };
    const bool tiedAlike = std::all_of(pairs.tied.begin(), pairs.tied.end(),
                                       [&](std::size_t i) { return stated(i) == stated(*pairs.index); });
    if (tiedLargest) {
      std::vector<std::string> names;
      for (const std::size_t i : pairs.tied) names.push_back(pairName(rankedInteractions[i]));
      largest = T("report.reportbuilder.pairs_alike_within_rounding.a9fe0d",
                  {{"count", std::to_string(pairs.tied.size())}, {"pairs", Fmt::and_(names)}});
    }
    args.push_back({"largest", largest});
    std::vector<const CSVRow*> named;
    if (pairs.stands_out() && !gainWithin) named.push_back(&first);
    if (tiedStand)
      for (const std::size_t i : pairs.tied) named.push_back(&rankedInteractions[i]);
    // Where the largest q12 is no finding, a smaller one may be: those that
    // are, as the chart draws them, are named rather than said to be none.
    std::vector<const CSVRow*> beside;
    if (named.empty())
      for (const auto& row : rankedInteractions)
        if (stands(row)) beside.push_back(&row);
    if (pairs.support == morvex::cmp::Support::kOtherRows) {
      // Both row counts, why they differ and how many pairs rest on fewer,
      // and the count standing out by the rule the chart colours by.
      // Fewer than the rows the run used, the one reference every sentence
      // counts rows against, not the largest pair's.
      const std::optional<RowUse> use = r.rowUse(kRowsUsedLine);
      const std::int64_t used = use && use->used ? *use->used : pairs.most_rows;
      std::size_t fewer = 0;
      for (const morvex::cmp::Figure& figure : pairFigures)
        if (figure.rows >= 0 && figure.rows < used) ++fewer;
      args.push_back({"fewer", std::to_string(fewer)});
      args.push_back({"used", std::to_string(used)});
      args.push_back({"tested", std::to_string(pairsTested)});
      std::string sentence = T(standing == 0   ? "report.reportbuilder.q12_values_rest_on_rows_none_standing.da1989"
                               : standing == 1 ? "report.reportbuilder.q12_values_rest_on_rows_one_standing.ae04b0"
                                               : "report.reportbuilder.q12_values_rest_on_rows_single_cells.8c2def",
                               args);
      // The pairs counted as standing out are named, each on its own rows,
      // in the order of their factors as the table, the chart and the
      // figure list them: a q12 order would rank what cannot be ranked.
      std::vector<std::string> standingNames;
      for (const auto& row : records(interaction))
        if (stands(row))
          standingNames.push_back(cellOrDash(row, "var1") + " \u2229 " + cellOrDash(row, "var2") + " (q = " +
                                  Fmt::q(row.x("qv12")) + ", " +
                                  cellOrDash(row, "n12") + " rows)");
      if (!standingNames.empty())
        sentence += T(standingNames.size() == 1 ? "report.reportbuilder.pair_that_stands_out.27cf32"
                                                : "report.reportbuilder.pairs_that_stand_out.6ef670",
                      {{"pairs", Fmt::and_(standingNames)}});
      d.blocks.emplace_back(Report::Bullet{std::move(sentence)});
    } else if (!beside.empty()) {
      std::vector<std::string> names;
      for (const auto* row : beside)
        names.push_back(cellOrDash(*row, "var1") + " \u2229 " + cellOrDash(*row, "var2") + " (q = " +
                        Fmt::q(row->x("qv12")) + ")");
      args.push_back({"pairs", Fmt::and_(names)});
      args.push_back({"tested", std::to_string(pairsTested)});
      d.blocks.emplace_back(Report::Bullet{T(beside.size() == 1 ? "report.reportbuilder.pair_beside_the_largest.67aea9"
                                                                : "report.reportbuilder.pairs_beside_the_largest.a009f1",
                                             args)});
      named = beside;
    } else if (tiedLargest && !tiedStand && !tiedAlike) {
      // No single pair holds the largest q12 where others equal it within
      // rounding: they are named together, none of them standing out.
      std::vector<std::string> names;
      for (const std::size_t i : pairs.tied) names.push_back(pairName(rankedInteractions[i]));
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.largest_q12_tied_none_stands.b32e85",
                                             {{"q", Fmt::q(f.value)},
                                              {"count", std::to_string(pairs.tied.size())},
                                              {"pairs", Fmt::and_(names)},
                                              {"tested", std::to_string(pairsTested)}})});
    } else if (gainWithin) {
      args.push_back({"gain", Fmt::q(gain.value)});
      args.push_back({"gainchance", gain.chance >= 0 ? Fmt::q(gain.chance) : kDash});
      args.push_back({"gainp", Fmt::p(gain.p >= 0 ? std::optional<double>(gain.p) : std::nullopt)});
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.largest_q12_gain_within_chance.896448", args)});
    } else if (pairs.stands_out()) {
      args[2].second = withP;
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.the_strongest_interaction_is_q.8fa3f7", args)});
    } else if (tiedStand) {
      std::vector<std::string> names;
      for (const auto* row : named) names.push_back(cellOrDash(*row, "var1") + " \u2229 " + cellOrDash(*row, "var2"));
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.the_strongest_interactions_are_q.0fbbd7",
                                             {{"pairs", Fmt::and_(names)}, {"q", Fmt::q(f.value)}})});
    } else if (pairs.support == morvex::cmp::Support::kNotSignificant) {
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.largest_q12_not_significant.2c7d15", args)});
    } else {
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.no_interaction_stands_out.81c5e2", args)});
    }
    // The overlay's extra strata raise q12 by chance alone, so the type read
    // as synergy is often reached by factors that do not act together.
    const bool nonlinear = std::any_of(named.begin(), named.end(), [](const CSVRow* row) {
      return row->cell("interaction") == std::optional<std::string_view>("Enhance, nonlinear");
    });
    if (nonlinear)
      d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.enhance_nonlinear_is_no_evidence.4e7a0c")});
  } else if (factor.rowCount() < 2) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.with_one_factor_there_is.3c8bf5")});
  }

  Report report;
  report.fileStem = "Kestrow-report-OPGD";
  report.title = "OPGD report";
  report.subtitle = T("report.reportbuilder.optimal_parameters_based_geographical_de.de55c8");
  report.method = {T("report.reportbuilder.opgd_measures_how_much_of.eb4f41")};
  const auto cont = r.strings("cont");
  report.steps = {
      T("report.reportbuilder.data_choose_the_layer_and.f5f57b"),
      T("report.reportbuilder.factors_choose_continuous_and_categorica.8a7ec9"),
      cont.empty() ? T("report.reportbuilder.discretization_not_needed_as_all.e4ceb1")
                   : T("report.reportbuilder.discretization_try_breaks_with_intervals.b1cc89",
                       {{"discmethod", Fmt::and_(r.strings("discmethod"))}, {"interval", intervalText(r.numbers("itv"))}}),
      T("report.reportbuilder.run_factor_interaction_risk_and.863a2f"),
  };
  std::vector<std::string> factors = cont;
  for (auto& c : r.strings("cat")) factors.push_back(std::move(c));
  std::string factorList;
  for (std::size_t i = 0; i < factors.size(); ++i) factorList += (i ? ", " : "") + factors[i];
  report.info = info(sources, {
      {T("report.reportbuilder.data.c53747"),
       described(sources, r.input("layer"), r.rowUse(kRowsUsedLine))
           .value_or("")},
      {T("report.reportbuilder.response_y.875829"), y},
      {T("report.reportbuilder.factors.f79e14"), factorList},
  }, {"y", "cont", "cat"});
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
