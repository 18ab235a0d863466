// Generated data through the real worker and the report: on a response that
// no factor explains, no sentence names a factor as explaining the most or a
// pair as the strongest interaction unless the run's own figures bear it out
// (a significant q beyond the q chance gives its strata, a q12 beyond the q
// chance gives its cells); on a planted effect the planted factor is named.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/comparisons.h"
#include "property.h"
#include "report/testing_runs.h"

namespace kestrow::report {
namespace {

// A model worse than the mean over the folds, as the report says it: its
// fold R² measures it against each fold's own mean.
constexpr const char* kWorseWithinTheFolds = "worse, within the folds, than each fold’s own mean of the observations (";

using namespace testing;

struct NoiseCase {
  int rows = 0;
  std::vector<int> levels;    // per factor
  std::vector<int> codes;     // factor-major, rows per factor
  std::vector<double> y;
};

std::string csvOf(const NoiseCase& c) {
  std::string csv = "x,y,resp";
  for (std::size_t f = 0; f < c.levels.size(); ++f) csv += ",f" + std::to_string(f + 1);
  csv += "\n";
  for (int i = 0; i < c.rows; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d,%d,%.17g", 1000 + (i * 37) % 911, 2000 + (i * 53) % 977, c.y[static_cast<std::size_t>(i)]);
    csv += buf;
    for (std::size_t f = 0; f < c.levels.size(); ++f)
      csv += ",c" + std::to_string(c.codes[f * static_cast<std::size_t>(c.rows) + static_cast<std::size_t>(i)]);
    csv += "\n";
  }
  return csv;
}

// Categorical factors of 2 to 300 levels (at most half the rows) drawn apart
// from a response of uniform noise; the draws come from a generated seed, so
// that even the smallest case holds noise rather than zeros.
NoiseCase noiseCase(int rows, std::vector<int> levels, std::uint32_t seed) {
  NoiseCase c;
  c.rows = rows;
  for (int& l : levels) l = std::max(2, std::min(l, rows / 2));
  c.levels = levels;
  std::mt19937_64 draw(seed);
  for (std::size_t f = 0; f < levels.size(); ++f)
    for (int i = 0; i < rows; ++i)  // every level at least once, the rest drawn
      c.codes.push_back(i < levels[f] ? i : static_cast<int>(draw() % static_cast<std::uint64_t>(levels[f])));
  for (int i = 0; i < rows; ++i) c.y.push_back(static_cast<double>(draw() % 100000) / 1000.0);
  return c;
}

rc::Gen<int> noiseRows() { return rc::gen::inRange(30, 121); }
rc::Gen<std::vector<int>> noiseLevels() { return rc::gen::container<std::vector<int>>(2, rc::gen::inRange(2, 301)); }

rc::Gen<NoiseCase> noiseCases() {
  return rc::gen::apply(noiseCase, noiseRows(), noiseLevels(), rc::gen::arbitrary<std::uint32_t>());
}

// A property's body run on each of its shrunk cases, each failure the test's.
template <typename Case, std::size_t N>
void holdOnShrunkCases(const Case (&cases)[N], void (*body)(const Case&)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    try {
      body(c);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << result.description;
    }
  }
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The report of a generated run, which says each thing once: a run's notice
// that the narrative says already, or one sentence in two sections, says it
// twice.
Report builtOnce(const ReportSources& s) {
  Report report = ReportBuilder::build(s);
  if (const std::string twice = saidTwice(report); !twice.empty()) RC_FAIL("Said twice:\n" + twice);
  return report;
}

// The figures of a factor as the run's own tables state them.
morvex::cmp::Figure factorFigure(const ReportRun& run, const std::string& name) {
  morvex::cmp::Figure f;
  const auto factor = *run.table("factor");
  for (std::size_t i = 0; i < factor.rowCount(); ++i)
    if (factor.cell(i, "variable") == std::optional<std::string_view>(name)) {
      f.value = CSVTable::number(factor.cell(i, "qv")).value_or(NAN);
      f.p = CSVTable::number(factor.cell(i, "sig")).value_or(NAN);
    }
  const auto risk = *run.table("riskmean");
  std::int64_t strata = 0, rows = 0;
  for (std::size_t i = 0; i < risk.rowCount(); ++i)
    if (risk.cell(i, "variable") == std::optional<std::string_view>(name)) {
      const double n = CSVTable::number(risk.cell(i, "n")).value_or(0);
      strata += n > 0 ? 1 : 0;
      rows += static_cast<std::int64_t>(n);
    }
  f.chance = morvex::cmp::chance_q(strata, rows);
  f.rows = rows;
  return f;
}

// The q chance alone gives a factor's strata of two rows or more on their
// rows: q leaves single-row strata out, and so does its chance level.
double keptChance(const ReportRun& run, const std::string& name) {
  const auto risk = *run.table("riskmean");
  std::int64_t strata = 0, rows = 0;
  for (std::size_t i = 0; i < risk.rowCount(); ++i)
    if (risk.cell(i, "variable") == std::optional<std::string_view>(name)) {
      const double n = CSVTable::number(risk.cell(i, "n")).value_or(0);
      if (n < 2) continue;
      ++strata;
      rows += static_cast<std::int64_t>(n);
    }
  return morvex::cmp::chance_q(strata, rows);
}

// The classings a factor's best was chosen among, as the run's q surface
// lists those it computed.
std::size_t classingsTried(const ReportRun& run, const std::string& name) {
  const auto surface = run.table("qsurface");
  std::size_t tried = 0;
  if (surface)
    for (std::size_t i = 0; i < surface->rowCount(); ++i)
      if (surface->cell(i, "variable") == std::optional<std::string_view>(name) &&
          CSVTable::number(surface->cell(i, "qv")))
        ++tried;
  return tried;
}

// The CSV with a column of continuous noise, c1, which the run classes by
// each method and count and keeps the best of by q.
std::string withContinuousNoise(const std::string& csv, std::uint32_t seed) {
  std::mt19937_64 draw(seed ^ 0x9e3779b9u);
  std::string out;
  std::size_t line = 0, start = 0;
  while (start < csv.size()) {
    const std::size_t end = csv.find('\n', start);
    out += csv.substr(start, end - start);
    out += line++ == 0 ? std::string(",c1") : "," + std::to_string(static_cast<double>(draw() % 1000000) / 1000.0);
    out += "\n";
    start = end + 1;
  }
  return out;
}

// The spec a run wrote for one of its charts.
nlohmann::json runChart(const ReportRun& run, const std::string& id) {
  for (const auto& o : run.record.outputs)
    if (o.id == id && o.path) {
      std::ifstream in(run.folder / *o.path, std::ios::binary);
      return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  return nullptr;
}

std::int64_t keptRows(const ReportRun& run, const std::string& name);

// The values of a chart's data column (its "numbers" or "strings"); null
// where the chart has no such column.
nlohmann::json chartColumn(const nlohmann::json& chart, const char* name, const char* kind) {
  for (const auto& col : chart["data"]["columns"])
    if (col["name"] == name) return col[kind];
  return nullptr;
}

// The figure's bars stand in the order of the report's Table 1 (a shown
// subset of it), whose order the run's q bear out; the count of significant
// factors says what the tests counted for the factors compared say; and a
// pair labelled within chance while its q12 is significant taken alone has
// the test it owes its label to shown beside the table.
template <class FigureOf>
void expectOneFactorOrderAndCountsThatAgree(const ReportRun& run, const Report& report,
                                            const std::vector<std::string>& names, const FigureOf& figure) {
  std::vector<std::string> table, notes;
  const Report::Table* pairs = nullptr;
  for (const auto& b : report.results) {
    if (const auto* t = std::get_if<Report::Table>(&b)) {
      if (table.empty() && t->header.size() >= 2 && t->header[1] == "q")
        for (const auto& row : t->rows) table.push_back(row[0]);
      if (t->header.size() >= 6 && t->header[4] == "q(X1\u2229X2)") pairs = t;
    }
    if (const auto* n = std::get_if<Report::Note>(&b)) notes.push_back(n->text);
  }
  RC_ASSERT(table.size() == names.size());
  const nlohmann::json bars = runChart(run, "factorplot");
  RC_ASSERT(!bars.is_null());
  const auto drawn = bars.at("x").at("order").get<std::vector<std::string>>();
  std::size_t at = 0;
  for (const std::string& name : drawn) {
    while (at < table.size() && table[at] != name) ++at;
    RC_ASSERT(at < table.size());
  }
  // Where the table ranks, a later factor never has a q beyond rounding
  // above an earlier one's; where values are one, the order given stands.
  // Values the table prints alike are one value too.
  const auto q = [&](const std::string& name) { return factorFigure(run, name).value; };
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    const double a = q(table[i]), b = q(table[i + 1]);
    if (std::isnan(a) || std::isnan(b)) continue;
    // As Table 1 prints q: three decimals, two significant digits below.
    const int order =
        morvex::cmp::alike_as_printed(a, b, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale) ? 0 : a < b ? -1 : 1;
    if (order < 0) {
      // Only a table of factors on different rows keeps the order given.
      RC_ASSERT(std::find(names.begin(), names.end(), table[i]) < std::find(names.begin(), names.end(), table[i + 1]));
    }
    if (order == 0)
      RC_ASSERT(std::find(names.begin(), names.end(), table[i]) < std::find(names.begin(), names.end(), table[i + 1]));
  }
  // Three counts, one for each p the table prints or the text judges by: a
  // chosen classing's own (Table 1's p), counted for its classings, and
  // counted for the factors too. The sentence says each count that differs,
  // so that no row of the table reads against it.
  std::size_t own = 0, before = 0, after = 0;
  bool chosenAmong = false;
  for (const std::string& name : names) {
    const morvex::cmp::Figure raw = factorFigure(run, name);
    own += raw.p >= 0 && raw.p < 0.05 ? 1 : 0;
    chosenAmong = chosenAmong || classingsTried(run, name) > 1;
    const morvex::cmp::Figure alone = morvex::cmp::chosen_among(raw, classingsTried(run, name));
    before += alone.p >= 0 && alone.p < 0.05 ? 1 : 0;
    const morvex::cmp::Figure counted = figure(name);
    after += counted.p >= 0 && counted.p < 0.05 ? 1 : 0;
  }
  const std::string n = std::to_string(names.size());
  const std::string count = "Significant at the 0.05 level: " + std::to_string(before) + " of " + n + " factors";
  const std::string both = "Significant at the 0.05 level: " + std::to_string(own) + " of " + n +
                           " factors by the p of the chosen classing alone, " + std::to_string(before) +
                           " by the p for the classings tried (";
  bool counted = false;
  for (const std::string& bullet : bulletsOf(report))
    if (contains(bullet, "Significant at the 0.05 level:")) {
      counted = true;
      if (chosenAmong && own != before) {
        RC_ASSERT(contains(bullet, both));
        RC_ASSERT(contains(bullet, "), " + std::to_string(after) + " after allowing also for the " + n + " factors compared."));
      } else {
        RC_ASSERT(contains(bullet, before == after ? count + "." :
                                       count + " before allowing for the " + n + " compared, " + std::to_string(after) + " after."));
      }
    }
  RC_ASSERT(counted);
  // The factor the table lists first carries the word of chance wherever its
  // q is at or below the q chance alone gives its strata and the table ranks
  // the factors (their q on the same rows), and only there;
  // every factor whose q reads as its where the table prints it is named
  // with it, in the table's note, the log, the factor chart and the feature
  // figure alike.
  const auto first = std::find_if(table.begin(), table.end(),
                                  [&](const std::string& name) { return !std::isnan(factorFigure(run, name).value); });
  const std::string leader = first == table.end() ? std::string() : *first;
  // The leaders are the rows the table lists first, up to the first a
  // reader tells from the first row; a q printed as its chance level is
  // within it.
  std::vector<std::string> leaders;
  for (auto it = first; it != table.end(); ++it) {
    if (std::isnan(factorFigure(run, *it).value)) continue;
    if (!morvex::cmp::indistinct_as_printed(factorFigure(run, *it).value, factorFigure(run, leader).value,
                                            morvex::cmp::kQPrinting, morvex::cmp::kRatioScale))
      break;
    leaders.push_back(*it);
  }
  // Leaders named together each carry their own q, as the table prints it;
  // one leader is named with its q after the verb.
  std::vector<std::string> withQ;
  for (const std::string& name : leaders) withQ.push_back(name + " (q = " + Fmt::q(factorFigure(run, name).value) + ")");
  const auto leads = [&](const std::string& what) {
    return leaders.size() > 1 ? Fmt::and_(withQ) + " lead " + what + ", at or below the q of "
                              : Fmt::and_(leaders) + " leads " + what + " with q = ";
  };
  const double leadingChance = leader.empty() ? NAN : keptChance(run, leader);
  bool ranked = true;
  for (const std::string& name : names) ranked = ranked && keptRows(run, name) == keptRows(run, names.front());
  const bool withinChance =
      ranked && !std::isnan(leadingChance) && morvex::cmp::at_or_below_as_printed(factorFigure(run, leader).value, leadingChance,
                                                                        morvex::cmp::kQPrinting,
                                                                        morvex::cmp::kRatioScale);
  const std::string word = leads("the table");
  RC_ASSERT(std::any_of(notes.begin(), notes.end(), [&](const std::string& t) { return contains(t, word); }) ==
            withinChance);
  const std::string detector = leads("the factor detector");
  const nlohmann::json feature = runChart(run, "feature");
  RC_ASSERT(feature.is_object());
  RC_ASSERT(contains(feature.at("caption").at("en").get<std::string>(), detector) == withinChance);
  const nlohmann::json factorChart = runChart(run, "factorplot");
  if (withinChance && factorChart.is_object() && factorChart.contains("caption"))
    RC_ASSERT(contains(factorChart.at("caption").at("en").get<std::string>(), detector));
  std::string log;
  for (const std::string& line : run.logLines()) log += line + "\n";
  RC_ASSERT(contains(log, detector) == withinChance);
  if (pairs == nullptr) return;
  const auto interaction = *run.table("interaction");
  for (const auto& row : pairs->rows) {
    // A pair that adds nothing as printed owes its label to its gain's
    // digits, which the table shows, not to tests it leaves out.
    if (!contains(row[5], ", within chance") || row[5].starts_with("Adds nothing")) continue;
    for (std::size_t i = 0; i < interaction.rowCount(); ++i) {
      if (interaction.cell(i, "var1") != std::optional<std::string_view>(row[0]) ||
          interaction.cell(i, "var2") != std::optional<std::string_view>(row[1]))
        continue;
      const double p12 = CSVTable::number(interaction.cell(i, "p12")).value_or(NAN);
      if (!(p12 < 0.05)) continue;
      const std::string named = row[0] + " \u2229 " + row[1] + " (gain ";
      RC_ASSERT(std::any_of(notes.begin(), notes.end(), [&](const std::string& t) { return contains(t, named); }));
    }
  }
}

// The rows a factor's q rests on: its strata of two rows or more.
std::int64_t keptRows(const ReportRun& run, const std::string& name) {
  const auto risk = *run.table("riskmean");
  std::int64_t rows = 0;
  for (std::size_t i = 0; i < risk.rowCount(); ++i)
    if (const double n = CSVTable::number(risk.cell(i, "n")).value_or(0);
        n >= 2 && risk.cell(i, "variable") == std::optional<std::string_view>(name))
      rows += static_cast<std::int64_t>(n);
  return rows;
}

// Whether a sentence names something as explaining the most; "so none of
// them is said to explain the most" says the opposite.
bool claimsTheMost(const std::string& bullet) {
  return (contains(bullet, "explains the most") || contains(bullet, "explain the most")) &&
         !contains(bullet, " is said to explain the most");
}

// The q a text prints after a factor's name, at each place: "f5 (q = 0.031"
// gives 0.031, but in "f1 \u2229 f5 (q = 0.680" the q is the pair's, and a
// longer name ending in f5 is another factor.
std::vector<std::string> qsPrintedFor(const std::string& text, const std::string& name) {
  static const std::string kPair = "\u2229 ";
  const std::string at = name + " (q = ";
  std::vector<std::string> printed;
  for (std::size_t k = text.find(at); k != std::string::npos; k = text.find(at, k + 1)) {
    if (k > 0 && std::isalnum(static_cast<unsigned char>(text[k - 1]))) continue;
    if (k >= kPair.size() && text.compare(k - kPair.size(), kPair.size(), kPair) == 0) continue;
    const std::size_t from = k + at.size();
    printed.push_back(text.substr(from, text.find_first_of(",)", from) - from));
  }
  return printed;
}

// One tie rule for every place: the factors a reader cannot tell from the
// one Table 1 lists first lead together, and only they. The feature figure
// names no factor beside the one it singles out that a reader can tell from
// it, and Table 2 shows every pair of each factor that leads with others,
// not only those of the first one given.
void expectCoLeadersLeadEverywhere(const ReportRun& run, const Report& report, const std::vector<std::string>& names) {
  const auto q = [&](const std::string& name) { return factorFigure(run, name).value; };
  const auto indistinct = [&](const std::string& a, const std::string& b) {
    return morvex::cmp::indistinct_as_printed(q(a), q(b), morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
  };
  const nlohmann::json feature = runChart(run, "feature");
  RC_ASSERT(feature.is_object());
  const std::string caption = feature.at("caption").at("en").get<std::string>();
  for (const char* start : {"Factor that stands out: ", "Factors that stand out: ", "Factors that stand out alike: "}) {
    if (caption.rfind(start, 0) != 0) continue;
    const std::string lead = caption.substr(0, caption.find(")."));
    const std::string first = lead.substr(std::strlen(start), lead.find(" (q = ") - std::strlen(start));
    for (const std::string& name : names)
      if (contains(lead, name + " (q = ")) RC_ASSERT(indistinct(name, first));
  }
  std::vector<std::string> table1, table1Q;
  const Report::Table* pairs = nullptr;
  for (const auto& b : report.results)
    if (const auto* t = std::get_if<Report::Table>(&b)) {
      if (table1.empty() && t->header.size() >= 2 && t->header[1] == "q")
        for (const auto& row : t->rows) {
          table1.push_back(row[0]);
          table1Q.push_back(row[1]);
        }
      if (t->header.size() >= 6 && t->header[4] == "q(X1\u2229X2)") pairs = t;
    }
  // Small q a fifth or more apart print apart: a reader must tell them
  // apart, and the tie rule reads what is printed.
  for (std::size_t i = 0; i < table1.size(); ++i)
    for (std::size_t j = i + 1; j < table1.size(); ++j) {
      const double a = q(table1[i]), b = q(table1[j]);
      if (std::isnan(a) || std::isnan(b) || std::max(a, b) >= 0.0095 || std::min(a, b) <= 0) continue;
      if (std::fabs(a - b) > 0.2 * std::max(a, b)) RC_ASSERT(table1Q[i] != table1Q[j]);
    }
  // Every text that prints a factor's q prints it as Table 1 does, so that
  // what it calls alike or apart holds for the digits it shows.
  std::vector<std::string> texts = bulletsOf(report);
  texts.push_back(caption);
  for (const std::string& text : texts)
    for (std::size_t i = 0; i < table1.size(); ++i)
      for (const std::string& printed : qsPrintedFor(text, table1[i])) RC_ASSERT(printed == table1Q[i]);
  // Table 2's q(X1) and q(X2) print as a q, on the pair's rows where it
  // gives them.
  if (pairs != nullptr) {
    const auto interaction = *run.table("interaction");
    for (const auto& row : pairs->rows)
      for (std::size_t i = 0; i < interaction.rowCount(); ++i) {
        if (*interaction.cell(i, "var1") != row[0] || *interaction.cell(i, "var2") != row[1]) continue;
        for (const char* column : {"qv1", "qv2"}) {
          const std::string own = std::string(column) + "_n12";
          const auto value = CSVTable::number(interaction.cell(i, own).has_value() ? interaction.cell(i, own)
                                                                                   : interaction.cell(i, column));
          if (value) RC_ASSERT(row[column[2] == '1' ? 2 : 3] == morvex::cmp::printed(*value, morvex::cmp::kQPrinting));
        }
      }
  }
  if (pairs == nullptr || table1.empty() || std::isnan(q(table1.front()))) return;
  // Factors on different rows are listed, not ranked: none leads.
  for (const std::string& name : names)
    if (keptRows(run, name) != keptRows(run, table1.front())) return;
  std::vector<std::string> coLeaders;
  for (const std::string& name : table1)
    if (indistinct(name, table1.front())) coLeaders.push_back(name);
  if (coLeaders.size() < 2) return;
  const auto interaction = *run.table("interaction");
  for (std::size_t i = 0; i < interaction.rowCount(); ++i) {
    const std::string var1(*interaction.cell(i, "var1")), var2(*interaction.cell(i, "var2"));
    if (!CSVTable::number(interaction.cell(i, "qv12"))) continue;
    if (std::find(coLeaders.begin(), coLeaders.end(), var1) == coLeaders.end() &&
        std::find(coLeaders.begin(), coLeaders.end(), var2) == coLeaders.end())
      continue;
    RC_ASSERT(std::any_of(pairs->rows.begin(), pairs->rows.end(),
                          [&](const std::vector<std::string>& row) { return row[0] == var1 && row[1] == var2; }));
  }
}

// The risk detector singles out a pair of strata only by its own test: a
// pair is marked Y, and coloured, exactly where its Welch p is significant
// as the table prints it; a triangle with no such pair says none stands out,
// in both languages, and one with a pair does not.
void expectRiskEmphasisByItsTests(const ReportRun& run) {
  const auto risk = *run.table("risk");
  for (std::size_t i = 0; i < risk.rowCount(); ++i) {
    const auto p = CSVTable::number(risk.cell(i, "sig"));
    const std::string verdict(risk.cell(i, "risk").value_or(""));
    RC_ASSERT((verdict == "Y") == (p && morvex::cmp::significant(*p)));
  }
  std::size_t charts = 0;
  for (const auto& o : run.record.outputs) {
    if (o.id.rfind("riskplot_", 0) != 0) continue;
    ++charts;
    const nlohmann::json chart = runChart(run, o.id);
    RC_ASSERT(chart.is_object());
    const nlohmann::json p = chartColumn(chart, "p", "numbers"), sig = chartColumn(chart, "sig", "strings"),
                         drawn = chartColumn(chart, "p_drawn", "numbers");
    RC_ASSERT(p.size() == sig.size() && p.size() == drawn.size());
    bool any = false;
    for (std::size_t k = 0; k < p.size(); ++k) {
      const bool significant = p[k].is_number() && morvex::cmp::significant(p[k].get<double>());
      RC_ASSERT((sig[k] == "Y") == significant);
      RC_ASSERT(drawn[k].is_number() == significant);
      any = any || significant;
    }
    if (p.empty()) continue;
    RC_ASSERT(contains(chart["caption"]["en"].get<std::string>(), "No two strata stand out") == !any);
    RC_ASSERT(contains(chart["caption"]["zh"].get<std::string>(), "没有突出的层对") == !any);
  }
  RC_TAG(charts == 0 ? "no risk chart" : "risk charts");
}

// The feature figure's Chinese caption singles out a factor exactly where
// its English one does, in the same words' sense.
void expectFeatureCaptionsClaimAlike(const nlohmann::json& feature) {
  const std::string en = feature.at("caption").at("en").get<std::string>();
  const std::string zh = feature.at("caption").at("zh").get<std::string>();
  const std::pair<const char*, const char*> starts[] = {
      {"Factor with the largest q: ", "q 最大的因子："},
      {"Factor that stands out: ", "突出的因子："},
      {"Factors that stand out alike: ", "同样突出的因子："},
      {"Factors that stand out together: ", "并列突出的因子："},
      {"No factor stands out", "没有突出的因子"},
  };
  for (const auto& [inEn, inZh] : starts) RC_ASSERT((en.rfind(inEn, 0) == 0) == (zh.rfind(inZh, 0) == 0));
}

// The factors a sentence names before `verb` ("f1 and f3 lead the factor
// detector"), from the start of its sentence: the words that are factors'
// names.
std::vector<std::string> namedBefore(const std::string& text, std::size_t verb, const std::vector<std::string>& names) {
  const std::size_t stop = text.rfind(". ", verb);
  const std::size_t from = stop == std::string::npos ? 0 : stop + 2;
  std::string words = text.substr(from, verb - from);
  for (char& ch : words)
    if (ch == ',' || ch == '(' || ch == ')') ch = ' ';
  std::vector<std::string> named;
  std::size_t k = 0;
  while (k < words.size()) {
    const std::size_t end = std::min(words.find(' ', k), words.size());
    const std::string word = words.substr(k, end - k);
    if (std::find(names.begin(), names.end(), word) != names.end()) named.push_back(word);
    k = end + 1;
  }
  return named;
}

// A factor is said to lead the factor detector, in a note or the feature
// figure's caption, in either language, only where the factors' q rest on
// the same rows and so are ranked at all, and only of factors whose q a
// reader cannot tell from the largest: on other rows the first given is no
// leader, whatever its q.
void expectLeadersSaidOnlyWhereRanked(const ReportRun& run, const std::vector<std::string>& names) {
  bool sameRows = true;
  for (const std::string& name : names) sameRows = sameRows && keptRows(run, name) == keptRows(run, names.front());
  double largest = NAN;
  for (const std::string& name : names)
    if (const double q = factorFigure(run, name).value; !std::isnan(q) && !(q <= largest)) largest = q;
  std::vector<std::string> en, zh;
  for (const auto& notice : run.notices()) {
    en.push_back(notice.en());
    zh.push_back(notice.zh());
  }
  const nlohmann::json feature = runChart(run, "feature");
  RC_ASSERT(feature.is_object());
  en.push_back(feature.at("caption").at("en").get<std::string>());
  zh.push_back(feature.at("caption").at("zh").get<std::string>());
  for (const std::string& text : en)
    for (const char* verb : {" leads the factor detector", " lead the factor detector"})
      if (const std::size_t at = text.find(verb); at != std::string::npos) {
        RC_ASSERT(sameRows);
        const std::vector<std::string> named = namedBefore(text, at, names);
        RC_ASSERT(!named.empty());
        for (const std::string& name : named)
          RC_ASSERT(morvex::cmp::indistinct_as_printed(factorFigure(run, name).value, largest, morvex::cmp::kQPrinting,
                                                       morvex::cmp::kRatioScale));
      }
  for (const std::string& text : zh)
    if (contains(text, "在因子探测中居首")) RC_ASSERT(sameRows);
  // The caption that gives one factor the largest q gives it to a factor
  // that alone leads: on the same rows, and told from every other as printed.
  static const std::string kLargest = "Factor with the largest q: ";
  const std::string caption = feature.at("caption").at("en").get<std::string>();
  if (caption.rfind(kLargest, 0) == 0) {
    RC_ASSERT(sameRows);
    const std::string one = caption.substr(kLargest.size(), caption.find(" (q = ") - kLargest.size());
    RC_ASSERT(std::find(names.begin(), names.end(), one) != names.end());
    for (const std::string& name : names)
      if (name != one)
        RC_ASSERT(!morvex::cmp::indistinct_as_printed(factorFigure(run, name).value, factorFigure(run, one).value,
                                                      morvex::cmp::kQPrinting, morvex::cmp::kRatioScale));
  }
}

// Noise factors, categorical and continuous: a factor is named as explaining
// the most only where its figure stands out, a continuous one's test counted
// for the classings its best was chosen among; the count of factors beyond
// chance that a sentence gives is the one those figures give.
struct OpgdNoiseCase {
  int rows = 0;
  std::vector<int> levels;
  std::uint32_t draw = 0;
  bool continuous = false;
  bool leading = false;
  bool relabelled = false;
  bool nearCopy = false;
  int moved = 0;
  int extra = 0;
  std::uint32_t seed = 0;
  // Where positive, the response takes only this many values: ties in every
  // stratum, strata of one value, pairs of strata whose means are equal.
  int distinct = 0;
};

void opgdNamesNoFactorOrPairTheNumbersDoNotBearOut(const OpgdNoiseCase& o);
void opgdDrawsNoPairOfNoiseAsAFinding(NoiseCase c, bool planted, bool tied);

KESTROW_PROPERTY(ReportNullProperty, OpgdNamesNoFactorOrPairTheNumbersDoNotBearOut, 12, ()) {
  OpgdNoiseCase o;
  o.rows = *noiseRows();
  o.levels = *noiseLevels();
  o.draw = *rc::gen::arbitrary<std::uint32_t>();
  o.continuous = *rc::gen::arbitrary<bool>();
  o.leading = *rc::gen::resize(100, rc::gen::inRange(0, 2)) == 1;
  o.relabelled = *rc::gen::arbitrary<bool>();
  o.nearCopy = *rc::gen::arbitrary<bool>();
  o.moved = *rc::gen::inRange(0, 4);
  o.extra = *rc::gen::resize(100, rc::gen::inRange(0, 5));
  o.seed = *rc::gen::arbitrary<std::uint32_t>();
  opgdNamesNoFactorOrPairTheNumbersDoNotBearOut(o);
}

// The property's shrunk cases. 30 rows, f1 of 8 levels, f2 of 2 and f3 a
// near copy of f1: f1 and f3 lead together at q = 0.215, below the 0.241
// chance gives f1's 8 strata on 30 rows; the report names both, each with
// its q, and says their lead is no finding, where the property had looked
// for the one-leader sentence's words.
TEST(ReportNullProperty, OpgdShrunkCasesHoldTheRule) {
  const OpgdNoiseCase cases[] = {
      {30, {8, 2}, 1, false, false, false, true, 0, 0, 0},
      // 45 rows, f1 of 13 levels and f2 of 2: f1's single-row strata leave
      // its q on fewer rows than f2's, so the two are not ranked, yet a note
      // and the feature caption said "f1 leads the factor detector", the
      // first given taken for the first ranked.
      {45, {13, 2}, 166454, false, false, false, false, 0, 0, 0},
  };
  holdOnShrunkCases(cases, opgdNamesNoFactorOrPairTheNumbersDoNotBearOut);
}

void opgdNamesNoFactorOrPairTheNumbersDoNotBearOut(const OpgdNoiseCase& o) {
  NoiseCase c = noiseCase(o.rows, o.levels, o.draw);
  if (o.distinct > 0)
    for (double& y : c.y) y = std::floor(y * o.distinct / 100.0);
  const bool continuous = o.continuous;
  // A share of the response set by f1, so that f1 and its copies lead
  // together, and further noise factors beside them, so that their pairs
  // are more than Table 2 shows of the first few. f1 is then of 4 levels and
  // f2 of 3, none of a single row, so that the factors rest on the same rows
  // and Table 1 ranks them. Drawn at full size, so that the first cases hold
  // them too.
  const bool leading = o.leading;
  if (leading) {
    c.levels[0] = 4;
    c.levels[1] = 3;
    for (int i = 0; i < c.rows; ++i) {
      for (int f = 0; f < 2; ++f) {
        int& code = c.codes[static_cast<std::size_t>(f * c.rows + i)];
        code = i < c.levels[static_cast<std::size_t>(f)] ? i : code % c.levels[static_cast<std::size_t>(f)];
      }
      c.y[static_cast<std::size_t>(i)] += 40.0 * (c.codes[static_cast<std::size_t>(i)] % 2);
    }
  }
  // f1 relabelled as a third factor: its q is f1's but for the last bits
  // that the strata's order leaves, one value wherever the two are ordered.
  const bool relabelled = o.relabelled;
  if (relabelled) {
    c.levels.push_back(c.levels[0]);
    for (int i = 0; i < c.rows; ++i)
      c.codes.push_back(c.levels[0] - 1 - c.codes[static_cast<std::size_t>(i)]);
  }
  // f1 with rows 0 and 1 (strata 0 and 1) swapped, their responses 1e-6
  // apart: a near copy whose q differs from f1's far below the printed
  // digits, yet beyond rounding.
  const bool nearCopy = o.nearCopy;
  if (nearCopy) {
    c.levels.push_back(c.levels[0]);
    c.y[1] = c.y[0] + 1e-6;
    for (int i = 0; i < c.rows; ++i) c.codes.push_back(c.codes[static_cast<std::size_t>(i < 2 ? 1 - i : i)]);
  }
  // f1 with a few rows given another level: a copy whose q lies near f1's,
  // now and then on the other side of a printed digit (0.293 and 0.292).
  const int moved = o.moved;
  if (moved > 0) {
    c.levels.push_back(c.levels[0]);
    for (int i = 0; i < c.rows; ++i) {
      const int code = c.codes[static_cast<std::size_t>(i)];
      c.codes.push_back(i >= c.levels[0] && i < c.levels[0] + moved ? (code + 1) % c.levels[0] : code);
    }
  }
  // Of two levels, their q on noise is mostly below 0.01: small q beside
  // each other, where three decimals would print values a fifth apart alike.
  const int extra = o.extra;
  std::mt19937_64 extraDraw(static_cast<std::uint64_t>(c.rows) * 7919u + static_cast<std::uint64_t>(extra));
  std::vector<int> extraCodes;
  for (int e = 0; e < extra; ++e)
    for (int i = 0; i < c.rows; ++i) extraCodes.push_back(i < 2 ? i : static_cast<int>(extraDraw() % 2));
  const std::uint32_t seed = o.seed;
  WorkerRuns runs;
  std::vector<std::string> categorical = {"f1", "f2"};
  if (relabelled) categorical.push_back("f3");
  if (nearCopy) categorical.push_back("f" + std::to_string(categorical.size() + 1));
  if (moved > 0) categorical.push_back("f" + std::to_string(categorical.size() + 1));
  for (int e = 0; e < extra; ++e) {
    c.levels.push_back(2);
    c.codes.insert(c.codes.end(), extraCodes.begin() + e * c.rows, extraCodes.begin() + (e + 1) * c.rows);
    categorical.push_back("f" + std::to_string(categorical.size() + 1));
  }
  std::string cat = R"("cat":[)";
  for (std::size_t i = 0; i < categorical.size(); ++i) cat += (i ? ",\"" : "\"") + categorical[i] + "\"";
  cat += "]";
  const ReportSources s =
      workerRun(runs, "opgd", continuous ? withContinuousNoise(csvOf(c), seed) : csvOf(c), {"x", "y", "EPSG:28992"},
                R"("y":"resp",)" + cat + (continuous ? R"(,"cont":["c1"])" : ""));
  const ReportRun& run = s.runs.at("opgd");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  // The factors in the order the run takes them: continuous ones first.
  std::vector<std::string> names;
  if (continuous) names.push_back("c1");
  names.insert(names.end(), categorical.begin(), categorical.end());
  // Each factor's test counts its classings, and the factors it is chosen
  // among as the one that explains the most.
  const auto figure = [&](const std::string& name) {
    return morvex::cmp::chosen_among(morvex::cmp::chosen_among(factorFigure(run, name), classingsTried(run, name)),
                                     names.size());
  };
  std::size_t beyond = 0;
  for (const std::string& name : names) beyond += morvex::cmp::beyond_chance(figure(name), morvex::cmp::kRatioScale) ? 1 : 0;
  const Report report = builtOnce(s);
  expectOneFactorOrderAndCountsThatAgree(run, report, names, figure);
  double largest = NAN;
  for (const std::string& name : names)
    if (const double q = factorFigure(run, name).value; !std::isnan(q) && !(q <= largest)) largest = q;
  for (const std::string& bullet : bulletsOf(report)) {
    // A factor whose q a reader cannot tell from the largest's where it is
    // printed leads with it, never set apart as merely near it.
    if (const std::size_t near = bullet.find("of it as printed: "); near != std::string::npos)
      for (const std::string& name : names)
        if (morvex::cmp::indistinct_as_printed(factorFigure(run, name).value, largest, morvex::cmp::kQPrinting,
                                               morvex::cmp::kRatioScale))
          RC_ASSERT(!contains(bullet.substr(near), name + " (q = "));
    if (claimsTheMost(bullet)) {
      for (const std::string& name : names) {
        if (bullet.rfind(name + " ", 0) != 0 && !contains(bullet, "and " + name)) continue;
        RC_ASSERT(morvex::cmp::beyond_chance(figure(name), morvex::cmp::kRatioScale));
      }
    }
    // "No factor stands out" only where none does, by the count it gives;
    // where the largest does not and others do, each of them is named.
    if (contains(bullet, "no factor stands out")) {
      RC_ASSERT(beyond == 0u);
      RC_ASSERT(contains(bullet, ": 0 of the " + std::to_string(names.size()) + " factors"));
    }
    if (contains(bullet, "does not stand out")) {
      std::size_t named = 0;
      for (const std::string& name : names)
        if (bullet.rfind("The largest q is that of " + name + " ", 0) != 0 &&
            morvex::cmp::beyond_chance(figure(name), morvex::cmp::kRatioScale)) {
          RC_ASSERT(contains(bullet, name + " (q = "));
          ++named;
        }
      RC_ASSERT(named > 0u);
      // One that stands out is counted in the singular.
      const bool counted = named == 1u ? contains(bullet, "alone stands out") && !contains(bullet, "factors stand out")
                                       : contains(bullet, std::to_string(named) + " of the " +
                                                              std::to_string(names.size()) + " factors stand out");
      RC_ASSERT(counted);
    }
    if (contains(bullet, "The strongest interaction is")) {
      const auto interaction = *run.table("interaction");
      const double q12 = CSVTable::number(interaction.cell(0, "qv12")).value_or(NAN);
      const double chance = CSVTable::number(interaction.cell(0, "chance12")).value_or(NAN);
      RC_ASSERT(q12 > chance);
    }
  }
  expectCoLeadersLeadEverywhere(run, report, names);
  expectFeatureCaptionsClaimAlike(runChart(run, "feature"));
  expectRiskEmphasisByItsTests(run);
  expectLeadersSaidOnlyWhereRanked(run, names);
}

// The same rules on many rows and many levels (up to 300 strata, the
// hundreds of thousands of risk pairs they hold, an interaction's thousands
// of cells) and on responses of a few values, tied in every stratum. A few
// cases: each run is large.
KESTROW_PROPERTY(ReportNullProperty, OpgdOnManyRowsLevelsAndTiesNamesNothingTheNumbersDoNotBearOut, 3, ()) {
  OpgdNoiseCase o;
  o.rows = *rc::gen::inRange(200, 3001);
  o.levels = *rc::gen::container<std::vector<int>>(2, rc::gen::inRange(2, 301));
  o.draw = *rc::gen::arbitrary<std::uint32_t>();
  o.continuous = *rc::gen::arbitrary<bool>();
  o.relabelled = *rc::gen::arbitrary<bool>();
  o.nearCopy = *rc::gen::arbitrary<bool>();
  o.seed = *rc::gen::arbitrary<std::uint32_t>();
  o.distinct = *rc::gen::weightedOneOf<int>({{1, rc::gen::just(0)}, {1, rc::gen::inRange(2, 12)}});
  opgdNamesNoFactorOrPairTheNumbersDoNotBearOut(o);
}

KESTROW_PROPERTY(ReportNullProperty, OpgdOnManyRowsLevelsAndTiesDrawsNoPairOfNoiseAsAFinding, 2, ()) {
  const int rows = *rc::gen::inRange(200, 1501);
  const std::vector<int> levels = *rc::gen::container<std::vector<int>>(3, rc::gen::inRange(2, 301));
  NoiseCase c = noiseCase(rows, levels, *rc::gen::arbitrary<std::uint32_t>());
  if (const int distinct = *rc::gen::weightedOneOf<int>({{1, rc::gen::just(0)}, {1, rc::gen::inRange(2, 12)}}); distinct > 0)
    for (double& y : c.y) y = std::floor(y * distinct / 100.0);
  const bool planted = *rc::gen::arbitrary<bool>();
  opgdDrawsNoPairOfNoiseAsAFinding(c, planted, planted && *rc::gen::arbitrary<bool>());
}

// The property's shrunk case at ten times its count (36 rows, f1 of one
// level per row pair, five factors): the report's true sentence on the one
// pair that stands out, "It is f1 \u2229 f5 (q = 0.680, 35 rows).", had been
// read as giving f5 a q of 0.680 beside Table 1's 0.031.
TEST(ReportNullProperty, APairsQIsNotReadAsAFactorsQ) {
  const struct {
    const char* text;
    const char* name;
    std::vector<std::string> printed;
  } cases[] = {
      {"1 of them stands out, significant and beyond chance both in q(X1\u2229X2) and in its gain over the stronger "
       "factor, each p counted for the 10 pairs. It is f1 \u2229 f5 (q = 0.680, 35 rows).",
       "f5", {}},
      {"It is f1 \u2229 f5 (q = 0.680, 35 rows).", "f1", {}},
      {"Factors that stand out together: f1 (q = 0.301), f5 (q = 0.300).", "f5", {"0.300"}},
      {"The largest q is that of f15 (q = 0.120, p = 0.030); f5 (q = 0.031) alone", "f5", {"0.031"}},
      {"f5 (q = 0.031) and f1 \u2229 f5 (q = 0.680)", "f5", {"0.031"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qsPrintedFor(c.text, c.name), c.printed) << c.text;
}

// The shrunk case of the opgd property at ten times its count, seed
// 20270105 (f1 leading, a continuous c1 at 0.279 beside it): the true
// sentence that none of the tied leaders is said to explain the most had
// been read as naming c1, whose q is within chance, as explaining the most.
TEST(ReportNullProperty, ASentenceThatNamesNoneAsExplainingTheMostClaimsNothing) {
  const struct {
    const char* bullet;
    bool claims;
  } cases[] = {
      {"The largest q is that of f1 and c1 (0.280 and 0.279, p < 0.001 and p = 0.045 in that order), which the "
       "printed digits cannot tell apart, so none of them is said to explain the most of the spatial variation of "
       "resp. Of the 3 factors, f1 (q = 0.280, p \u00d7 3 < 0.001) alone stands out, significant and beyond the q "
       "that chance alone gives its strata, its p taken times the 3 factors.",
       false},
      {"E says little on these data, as the note on its bias below says, so no model is said to explain the most.",
       false},
      {"f1 has the largest q (0.280, p < 0.001): it explains the most of the spatial variation of resp.", true},
      {"f1 and f3 explain the most of the spatial variation of resp.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(claimsTheMost(c.bullet), c.claims) << c.bullet;
}

// The cells of two factors as one categorical factor: its q and p are the
// pair's q12 and its test, by the factor detector's own path.
std::vector<int> overlayCodes(const NoiseCase& c) {
  std::vector<int> out;
  for (int i = 0; i < c.rows; ++i)
    out.push_back(c.codes[static_cast<std::size_t>(i)] * 1000 + c.codes[static_cast<std::size_t>(c.rows + i)]);
  return out;
}


// Three noise factors and the overlay of the first two as a fourth: the
// pairs (f1, f2), (f1, f12) and (f2, f12) hold the same cells, so their q12
// are one value within rounding, computed in three orders. No pair of noise
// is drawn as a finding or labelled unless its q12 is significant and beyond
// the q its cells give by chance, and its gain over its stronger factor
// likewise, as the run's table states them; q12's test is the factor
// detector's on the same cells; and no sentence names a strongest pair the
// table does not bear out.
//
// Where f3 sets the response, its pairs with noise pass q12's own test on
// f3's strength alone: they are findings only where their gain over f3 is
// significant and beyond the q the extra cells add by chance. The pairs
// (f1, f4) and (f2, f4), whose cells are f4's strata, add nothing to f4:
// no finding, and the report's table never reads their equal q as a
// weakening.
KESTROW_PROPERTY(ReportNullProperty, OpgdDrawsAndNamesNoPairOfNoiseAsAFinding, 8, ()) {
  const NoiseCase c = *noiseCases();
  const bool planted = *rc::gen::arbitrary<bool>();
  // f1 a near-copy of the planted f3: two findings whose q lie within a
  // hair of each other, their F near 1.
  const bool tied = planted && *rc::gen::arbitrary<bool>();
  opgdDrawsNoPairOfNoiseAsAFinding(c, planted, tied);
}

void opgdDrawsNoPairOfNoiseAsAFinding(NoiseCase c, bool planted, bool tied) {
  while (c.levels.size() < 3) {
    c.levels.push_back(2);
    for (int i = 0; i < c.rows; ++i) c.codes.push_back(i % 2);
  }
  c.levels.resize(3);
  c.codes.resize(3 * static_cast<std::size_t>(c.rows));
  if (planted) {
    c.levels[2] = std::min(c.levels[2], 6);
    for (int i = 0; i < c.rows; ++i) {
      int& code = c.codes[2 * static_cast<std::size_t>(c.rows) + static_cast<std::size_t>(i)];
      code %= c.levels[2];
      c.y[static_cast<std::size_t>(i)] = 100.0 * code + c.y[static_cast<std::size_t>(i)];
    }
    if (tied) {
      c.levels[0] = c.levels[2];
      for (int i = 0; i < c.rows; ++i) {
        const int code = c.codes[2 * static_cast<std::size_t>(c.rows) + static_cast<std::size_t>(i)];
        c.codes[static_cast<std::size_t>(i)] = i % 29 == 3 ? (code + 1) % c.levels[2] : code;
      }
    }
  }
  const std::vector<int> overlay = overlayCodes(c);
  c.levels.push_back(1);
  c.codes.insert(c.codes.end(), overlay.begin(), overlay.end());
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "opgd", csvOf(c), {"x", "y", "EPSG:28992"},
                                    R"("y":"resp","cat":["f1","f2","f3","f4"],"fct_sig":false)");
  const ReportRun& run = s.runs.at("opgd");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  const CSVTable interaction = *run.table("interaction");
  RC_ASSERT(interaction.rowCount() == 6u);
  const auto figureOf = [&](std::size_t i) {
    morvex::cmp::Figure f;
    f.value = CSVTable::number(interaction.cell(i, "qv12")).value_or(NAN);
    f.p = CSVTable::number(interaction.cell(i, "p12")).value_or(NAN);
    f.chance = CSVTable::number(interaction.cell(i, "chance12")).value_or(-1);
    f.rows = static_cast<std::int64_t>(CSVTable::number(interaction.cell(i, "n12")).value_or(-1));
    return f;
  };
  const auto gainOf = [&](std::size_t i) {
    morvex::cmp::Figure f;
    f.value = CSVTable::number(interaction.cell(i, "gain12")).value_or(NAN);
    f.p = CSVTable::number(interaction.cell(i, "gain_p12")).value_or(NAN);
    f.chance = CSVTable::number(interaction.cell(i, "gain_chance12")).value_or(NAN);
    return f;
  };
  // Each pair is one of those whose q12 the run computed: both its tests
  // count them.
  std::size_t tested = 0;
  for (std::size_t i = 0; i < interaction.rowCount(); ++i) tested += std::isnan(figureOf(i).value) ? 0 : 1;
  const auto stands = [&](std::size_t i) {
    return interaction.cell(i, "interaction").has_value() &&
           morvex::cmp::interaction_beyond_chance_among(figureOf(i), gainOf(i), tested, morvex::cmp::kRatioScale);
  };
  // The gain is q12 over the stronger factor's q on the pair's rows.
  for (std::size_t i = 0; i < 6; ++i) {
    const double q1 = CSVTable::number(interaction.cell(i, "qv1_n12")).value_or(NAN);
    const double q2 = CSVTable::number(interaction.cell(i, "qv2_n12")).value_or(NAN);
    const double gain = figureOf(i).value - std::max(q1, q2);
    if (!std::isnan(gain)) RC_ASSERT(morvex::cmp::equal_within_rounding(gainOf(i).value, gain, morvex::cmp::kRatioScale));
  }
  // (f1, f4) and (f2, f4): f4's own strata, nothing added, and the table
  // calls that no weakening.
  for (const std::size_t i : {std::size_t{2}, std::size_t{4}}) {
    RC_ASSERT(!stands(i));
    if (!std::isnan(gainOf(i).value)) {
      RC_ASSERT(morvex::cmp::within_rounding_of_zero(gainOf(i).value, morvex::cmp::kRatioScale));
      if (interaction.cell(i, "interaction"))
        RC_ASSERT(*interaction.cell(i, "interaction") == std::string_view("Adds nothing"));
    }
  }
  // q12 of f1 and f2 is f4's q, and its p f4's p.
  const CSVTable factor = *run.table("factor");
  const double q4 = CSVTable::number(factor.cell(3, "qv")).value_or(NAN), p4 = CSVTable::number(factor.cell(3, "sig")).value_or(NAN);
  const morvex::cmp::Figure pair = figureOf(0);
  RC_ASSERT(factor.cell(3, "variable") == std::optional<std::string_view>("f4"));
  RC_ASSERT(std::isnan(pair.value) == std::isnan(q4));
  if (!std::isnan(q4)) RC_ASSERT(morvex::cmp::equal_within_rounding(pair.value, q4, morvex::cmp::kRatioScale));
  RC_ASSERT(std::isnan(pair.p) == std::isnan(p4));
  if (!std::isnan(p4)) RC_ASSERT(std::fabs(pair.p - p4) <= 1e-9 * std::max(1.0, std::fabs(p4)));

  const nlohmann::json chart = runChart(run, "interactionplot");
  RC_ASSERT(chart.is_object());
  const auto& columns = chart["data"]["columns"];
  nlohmann::json drawn;
  for (const auto& col : columns)
    if (col["name"] == "interaction") drawn = col["strings"];
  RC_ASSERT(drawn.size() == 6u);
  // Each tip states the gain's chance level and p the colour is judged by,
  // the table's own figures.
  for (const char* name : {"gain", "gain_chance12", "gain_p12"}) {
    nlohmann::json tipped;
    for (const auto& col : columns)
      if (col["name"] == name) tipped = col["numbers"];
    RC_ASSERT(tipped.size() == 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      const morvex::cmp::Figure gain = gainOf(i);
      const double want = std::string_view(name) == "gain" ? gain.value
                          : std::string_view(name) == "gain_p12" ? gain.p
                                                                  : gain.chance;
      RC_ASSERT(tipped[i].is_null() == std::isnan(want));
      if (!std::isnan(want)) RC_ASSERT(morvex::cmp::equal_within_rounding(tipped[i].get<double>(), want, morvex::cmp::kRatioScale));
    }
  }
  std::optional<std::size_t> strongest;
  for (std::size_t i = 0; i < 6; ++i) {
    // Pale states: within chance, adding nothing to its factors, or no q12.
    const bool finding = drawn[i].is_string() && drawn[i] != "Within chance" && drawn[i] != "Adds nothing" &&
                         drawn[i] != "Cannot be computed";
    RC_ASSERT(finding == stands(i));
    RC_ASSERT((drawn[i] == "Cannot be computed") == std::isnan(figureOf(i).value));
    if (finding && (!strongest || morvex::cmp::compare_within_rounding(figureOf(i).value, figureOf(*strongest).value,
                                                                       morvex::cmp::kRatioScale) > 0))
      strongest = i;
  }
  // The pairs of one overlay: (f1, f2), (f1, f4), (f2, f4). The last two
  // add nothing to f4 and are drawn alike; the first is judged on its gain
  // over the stronger of f1 and f2.
  RC_ASSERT(drawn[2] == drawn[4]);
  // Pairs whose q12 rest on different rows have no largest: none is labelled
  // or named as such, in the chart's caption as in the report.
  std::vector<morvex::cmp::Figure> pairFigures;
  for (std::size_t i = 0; i < 6; ++i) pairFigures.push_back(figureOf(i));
  const bool ranked =
      morvex::cmp::superlative(pairFigures, morvex::cmp::kRatioScale).support != morvex::cmp::Support::kOtherRows;
  const std::string caption = chart["caption"]["en"].get<std::string>();
  RC_ASSERT(contains(caption, "cannot be ranked against each other") == !ranked);
  if (!ranked) RC_ASSERT(!contains(caption, "the largest such"));
  // The Chinese caption claims what the English one does, and no more.
  const std::string captionZh = chart["caption"]["zh"].get<std::string>();
  RC_ASSERT(contains(captionZh, "不能相互排序") == !ranked);
  RC_ASSERT(contains(captionZh, "其中最大的是") == contains(caption, "the largest such"));
  if (!ranked) strongest.reset();
  RC_ASSERT(chart.contains("annotations") == strongest.has_value());
  if (strongest) {
    // Every finding equal to the strongest within rounding is labelled alike.
    char label[32];
    std::snprintf(label, sizeof label, "%.4f", figureOf(*strongest).value);
    std::size_t equal = 0;
    for (std::size_t i = 0; i < 6; ++i)
      equal += stands(i) && morvex::cmp::equal_within_rounding(figureOf(i).value, figureOf(*strongest).value,
                                                               morvex::cmp::kRatioScale)
                   ? 1
                   : 0;
    RC_ASSERT(chart["annotations"].size() == equal);
    for (const auto& a : chart["annotations"]) RC_ASSERT(a["text"]["en"] == label);
  }
  // The ecological chart colours an F only between two findings: a pair
  // holding a factor whose test is not significant is drawn grey, whatever
  // its ratio; an F drawn is the pair's own, 1 where its two q are one.
  const nlohmann::json eco = runChart(run, "ecologicalplot");
  RC_ASSERT(eco.is_object());
  const nlohmann::json ratio = chartColumn(eco, "F", "numbers"), colour = chartColumn(eco, "F_drawn", "numbers"),
                       marked = chartColumn(eco, "eco", "strings");
  RC_ASSERT(eco["series"][0]["fill"] == "F_drawn");
  RC_ASSERT(ratio.size() == 6u && colour.size() == 6u && marked.size() == 6u);
  const auto significantFactor = [&](std::string_view name) {
    for (std::size_t f = 0; f < factor.rowCount(); ++f)
      if (factor.cell(f, "variable") == std::optional<std::string_view>(name))
        return morvex::cmp::significant(CSVTable::number(factor.cell(f, "sig")).value_or(NAN));
    return false;
  };
  for (std::size_t i = 0; i < 6; ++i) {
    if (!significantFactor(*interaction.cell(i, "var1")) || !significantFactor(*interaction.cell(i, "var2")))
      RC_ASSERT(colour[i].is_null());
    // A pair its own rule marks N is no difference found, nor are two q
    // alike within rounding, whatever the colour their F would take.
    if (marked[i] != "Y") RC_ASSERT(colour[i].is_null());
    const double q1 = CSVTable::number(interaction.cell(i, "qv1")).value_or(NAN);
    const double q2 = CSVTable::number(interaction.cell(i, "qv2")).value_or(NAN);
    if (morvex::cmp::equal_within_rounding(q1, q2, morvex::cmp::kRatioScale)) RC_ASSERT(colour[i].is_null());
    if (colour[i].is_null()) continue;
    RC_ASSERT(morvex::cmp::equal_within_rounding(colour[i].get<double>(), ratio[i].get<double>(), morvex::cmp::kRatioScale));
  }
  // A chart of no finding says none stands out, in both languages, and one
  // of a finding does not.
  const bool none = std::all_of(colour.begin(), colour.end(), [](const nlohmann::json& v) { return v.is_null(); });
  RC_ASSERT(contains(eco["caption"]["en"].get<std::string>(), "No pair stands out") == none);
  RC_ASSERT(contains(eco["caption"]["zh"].get<std::string>(), "没有突出的组合") == none);
  RC_TAG(none ? "no ecological pair coloured"
              : std::any_of(colour.begin(), colour.end(), [](const nlohmann::json& v) { return v.is_null(); })
                  ? "an ecological pair drawn grey"
                  : "every ecological pair coloured");
  RC_TAG(tied ? "a near-copy of the planted factor" : planted ? "a planted factor" : "noise alone");
  expectRiskEmphasisByItsTests(run);
  const Report report = builtOnce(s);
  for (const auto& block : report.results)
    if (const auto* t = std::get_if<Report::Table>(&block))
      for (const auto& row : t->rows)
        if (row.size() >= 6 && row[1] == "f4") RC_ASSERT(row[5] != "Weaken, uni-");
  // Table 2 gives an enhancement as a finding, its type without a word of
  // chance, only to a pair the run's own tests bear out.
  for (const auto& block : report.results)
    if (const auto* t = std::get_if<Report::Table>(&block); t && t->header.size() >= 6 && t->header[5] == "Type")
      for (const auto& row : t->rows) {
        if (row[5] != "Enhance, nonlinear" && row[5] != "Enhance, bi-") continue;
        bool found = false;
        for (std::size_t i = 0; i < interaction.rowCount(); ++i)
          if (*interaction.cell(i, "var1") == row[0] && *interaction.cell(i, "var2") == row[1]) {
            found = true;
            RC_ASSERT(stands(i));
          }
        RC_ASSERT(found);
      }
  // The report says no pair stands out only where the chart draws none as a
  // finding, and names every pair it draws so.
  std::size_t standing = 0;
  for (std::size_t i = 0; i < 6; ++i) standing += stands(i) ? 1 : 0;
  const std::vector<std::string> bullets = bulletsOf(report);
  for (const std::string& bullet : bullets)
    if (bullet.rfind("No interaction stands out", 0) == 0) RC_ASSERT(standing == 0u);
  // Pairs within rounding of the largest q12 hold it together: no sentence
  // gives it to one of them alone. (f1, f2), (f1, f4) and (f2, f4) hold one
  // set of cells.
  std::optional<std::size_t> largest;
  for (std::size_t i = 0; i < 6; ++i)
    if (!std::isnan(figureOf(i).value) && (!largest || figureOf(i).value > figureOf(*largest).value)) largest = i;
  if (largest) {
    std::vector<std::size_t> tied;
    for (std::size_t i = 0; i < 6; ++i)
      if (morvex::cmp::equal_within_rounding(figureOf(i).value, figureOf(*largest).value, morvex::cmp::kRatioScale))
        tied.push_back(i);
    if (tied.size() > 1)
      for (const std::string& bullet : bullets)
        for (const std::size_t i : tied) {
          const std::string one = std::string(*interaction.cell(i, "var1")) + " \u2229 " +
                                  std::string(*interaction.cell(i, "var2")) + " (";
          RC_ASSERT(!contains(bullet, "the largest q of a pair, " + morvex::cmp::printed_fixed(figureOf(*largest).value, 3) +
                                          " for " + one));
          RC_ASSERT(!contains(bullet, "The largest q of a pair, " + morvex::cmp::printed_fixed(figureOf(*largest).value, 3) +
                                          " for " + one));
        }
  }
  if (standing > 0) {
    const bool unranked = std::any_of(bullets.begin(), bullets.end(),
                                      [](const std::string& b) { return contains(b, "cannot be ranked"); });
    // Ranked or not, every pair counted as standing out is named.
    (void)unranked;
    for (std::size_t i = 0; i < 6; ++i) {
      if (!stands(i)) continue;
      const std::string name = std::string(*interaction.cell(i, "var1")) + " \u2229 " + std::string(*interaction.cell(i, "var2"));
      RC_ASSERT(std::any_of(bullets.begin(), bullets.end(), [&](const std::string& b) { return contains(b, name); }));
    }
  }
  for (const std::string& bullet : bullets) {
    if (!contains(bullet, "The strongest interaction")) continue;
    bool borne = false;
    for (std::size_t i = 0; i < 6; ++i) {
      const std::string name = std::string(*interaction.cell(i, "var1")) + " \u2229 " + std::string(*interaction.cell(i, "var2"));
      if (contains(bullet, name)) borne = borne || stands(i);
    }
    RC_ASSERT(borne);
  }
}

// A factor that sets the response is named as explaining the most, whatever
// its number of levels and the noise beside it. Beside it f2 may be the same
// factor relabelled, or that with a few rows changed: the feature figure's
// caption and the report never single out one of the factors standing out
// whose q a reader cannot tell apart where the report prints them. Or f2
// may be a near copy, two rows of nearly one response swapped,
// whose q differs far below the printed digits: the two lead together,
// never one of them with the other merely near it.
KESTROW_PROPERTY(ReportNullProperty, OpgdNamesThePlantedFactor, 16, ()) {
  NoiseCase c = *noiseCases();
  c.levels[0] = std::min(c.levels[0], 6);
  // 0: noise, 1: relabelled, 2: a few rows changed, 3: a near copy
  const int copy = *rc::gen::inRange(0, 4);
  // One changed row of a hundred moves q by a few thousandths: a near copy.
  const int changed = *rc::gen::inRange(1, 3);
  for (int i = 0; i < c.rows; ++i) {
    int& code = c.codes[static_cast<std::size_t>(i)];
    code %= c.levels[0];
    c.y[static_cast<std::size_t>(i)] = 10.0 * code + c.y[static_cast<std::size_t>(i)] / 1000.0;
    if (copy > 0)
      c.codes[static_cast<std::size_t>(c.rows + i)] =
          copy == 2 && i % 29 == 7 && i / 29 < changed ? c.levels[0] - 1 - (code == 0 ? 1 : code - 1) : c.levels[0] - 1 - code;
  }
  if (copy == 3) {
    // Rows 0 and 1 lie in strata 0 and 1; with responses 1e-6 apart, their
    // swap moves q by about 1e-9.
    c.y[1] = c.y[0] + 1e-6;
    std::swap(c.codes[static_cast<std::size_t>(c.rows)], c.codes[static_cast<std::size_t>(c.rows) + 1]);
  }
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "opgd", csvOf(c), {"x", "y", "EPSG:28992"},
                                    R"("y":"resp","cat":["f1","f2"])");
  const ReportRun& run = s.runs.at("opgd");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  const nlohmann::json feature = runChart(run, "feature");
  RC_ASSERT(feature.is_object());
  const std::string caption = feature.at("caption").at("en");
  const auto figure = [&](const std::string& name) { return morvex::cmp::chosen_among(factorFigure(run, name), 2); };
  // One that stands out and that a reader cannot tell from the other as
  // printed is no lesser one: the two lead together.
  const auto near = [&](const std::string& one, const std::string& other) {
    return morvex::cmp::beyond_chance(figure(other), morvex::cmp::kRatioScale) &&
           morvex::cmp::indistinct_as_printed(figure(one).value, figure(other).value, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
  };
  for (const auto& [one, other] : {std::pair<std::string, std::string>{"f1", "f2"}, {"f2", "f1"}}) {
    if (caption.rfind("Factor that stands out: " + one + " (", 0) != 0 &&
        caption.rfind("Factor with the largest q: " + one + " (", 0) != 0)
      continue;
    RC_ASSERT(!near(one, other));
  }
  if (copy == 1) RC_ASSERT(contains(caption, "Factors that stand out alike: f1 (q = ") || !contains(caption, "stands out"));
  // Factors whose q print alike are one value: neither leads alone, and the
  // table keeps them in the order given.
  const bool alike = morvex::cmp::alike_as_printed(figure("f1").value, figure("f2").value, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
  if (alike) {
    RC_ASSERT(caption.rfind("Factor with the largest q: ", 0) != 0);
    RC_ASSERT(caption.rfind("Factor that stands out: ", 0) != 0);
  }
  const Report report = builtOnce(s);
  if (alike)
    for (const auto& b : report.results)
      if (const auto* t = std::get_if<Report::Table>(&b); t && t->header.size() >= 2 && t->header[1] == "q") {
        RC_ASSERT(t->rows.size() == 2u);
        RC_ASSERT(t->rows[0][0] == "f1");
        break;
      }
  bool named = false;
  // Where the factors' q rest on different rows (q leaves out f2's
  // single-row strata), none is the largest, and f1 is named as standing out.
  for (const std::string& bullet : bulletsOf(report)) {
    named = named || bullet.rfind("f1 has the largest q", 0) == 0 || bullet.rfind("f1 and f2 have the largest q", 0) == 0 ||
            (contains(bullet, "cannot be ranked against each other") && contains(bullet, ": f1 (q = ")) ||
            bullet.rfind("f2 and f1 have the largest q", 0) == 0 ||
            bullet.rfind("f1 and f2 stand out together with the largest q", 0) == 0 ||
            bullet.rfind("f2 and f1 stand out together with the largest q", 0) == 0;
    for (const auto& [one, other] : {std::pair<std::string, std::string>{"f1", "f2"}, {"f2", "f1"}}) {
      if (bullet.rfind(one + " has the largest q", 0) == 0) RC_ASSERT(!near(one, other));
      if (alike) {
        RC_ASSERT(bullet.rfind(one + " has the largest q", 0) != 0);
        RC_ASSERT(bullet.rfind("The largest q is that of " + one + " (", 0) != 0);
        RC_ASSERT(!contains(bullet, "of it as printed: " + one + " (q = "));
      }
    }
    // A p that rounds to zero reads as the table prints it.
    RC_ASSERT(!contains(bullet, "p = 0.000"));
    RC_ASSERT(!contains(bullet, "p is 0.000"));
  }
  RC_ASSERT(named);
}

// Two factors that set the response only together (its mean flips with
// the parity of their codes), beside a third apart from it: their pair adds to
// either factor far beyond chance, is drawn by its type and is named as the
// strongest interaction.
KESTROW_PROPERTY(ReportNullProperty, OpgdNamesThePlantedInteraction, 6, ()) {
  NoiseCase c = *noiseCases();
  while (c.levels.size() < 3) {
    c.levels.push_back(2);
    for (int i = 0; i < c.rows; ++i) c.codes.push_back(i % 2);
  }
  c.levels.resize(3);
  c.codes.resize(3 * static_cast<std::size_t>(c.rows));
  for (int i = 0; i < c.rows; ++i) {
    const std::size_t r = static_cast<std::size_t>(i);
    int& a = c.codes[r];
    int& b = c.codes[static_cast<std::size_t>(c.rows) + r];
    a = (i / 2) % 2;
    b = i % 2;
    // A third factor apart from the response, whose cells with either hold
    // rows enough that every pair rests on all rows.
    c.codes[2 * static_cast<std::size_t>(c.rows) + r] = (i / 4) % 2;
    c.y[r] = 100.0 * ((a + b) % 2) + c.y[r] / 1000.0;
  }
  c.levels[0] = c.levels[1] = c.levels[2] = 2;
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "opgd", csvOf(c), {"x", "y", "EPSG:28992"},
                                    R"("y":"resp","cat":["f1","f2","f3"],"fct_sig":false)");
  const ReportRun& run = s.runs.at("opgd");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  const nlohmann::json chart = runChart(run, "interactionplot");
  RC_ASSERT(chart.is_object());
  for (const auto& col : chart["data"]["columns"])
    if (col["name"] == "interaction") RC_ASSERT(col["strings"][0] == "Enhance, nonlinear");
  bool named = false;
  for (const std::string& bullet : bulletsOf(builtOnce(s)))
    named = named || bullet.rfind("The strongest interaction is f1 \u2229 f2 ", 0) == 0;
  RC_ASSERT(named);
}

// The header of a table of points x, y with the response z, the models m1 to
// m`models` and, where `exact`, the model "exact"; without its line break.
std::string sieHeader(int models, bool exact) {
  std::string header = "x,y,z";
  for (int m = 1; m <= models; ++m) header += ",m" + std::to_string(m);
  return exact ? header + ",exact" : header;
}

// sie run by the worker on such a table (EPSG:2157), with `more` parameters
// beside the response, the models and the coordinates; the run succeeded.
ReportSources sieRun(WorkerRuns& runs, const std::string& csv, int models, bool exact, const std::string& more = "") {
  std::string pred;
  for (int m = 1; m <= models; ++m) pred += std::string(m > 1 ? "," : "") + "\"m" + std::to_string(m) + "\"";
  if (exact) pred += ",\"exact\"";
  ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                              R"("y":"z","pred":[)" + pred + R"(],"coord_x":"x","coord_y":"y")" + more);
  RC_ASSERT(s.runs.at("sie").record.status == RunRecord::Status::ok);
  return s;
}

// Models whose residuals are one model's, turned over or scaled, up to a few
// units in the last place: their E differ by rounding alone. The report names none as
// explaining the most or the least, its table keeps their given order, and
// the chart spreads no axis over the rounding noise.
KESTROW_PROPERTY(ReportNullProperty, SieRanksNoModelsEqualUpToRounding, 8, ()) {
  const int rows = *rc::gen::inRange(20, 61);
  const int models = *rc::gen::inRange(2, 5);
  // Beside them, where drawn, a model that reproduces z: it has no E, and the
  // others are no longer all the models.
  const bool exact = *rc::gen::arbitrary<bool>();
  const std::uint32_t seed = *rc::gen::arbitrary<std::uint32_t>();
  // Folds, where drawn: E recomputed within each fold and a paired test over
  // them, whose tie must hold as the models' own does.
  const int folds = *rc::gen::weightedOneOf<int>({{1, rc::gen::just(0)}, {1, rc::gen::inRange(2, 6)}});
  // Residuals far wider than the response's own spread, where drawn: models
  // that hold almost no information, whose E lie near zero and print with
  // their small digits.
  const double spread = *rc::gen::element(3.0, 300.0);
  std::mt19937_64 draw(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::string csv = sieHeader(models, exact) + (folds > 0 ? ",fold\n" : "\n");
  for (int i = 0; i < rows; ++i) {
    const double x = 500000 + 40000 * unit(draw), y = 600000 + 60000 * unit(draw);
    const double z = 10 + (x - 500000) / 4000 + 5 * unit(draw);
    const double residual = spread * (unit(draw) - 0.5);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.17g", x, y, z);
    csv += buf;
    for (int m = 0; m < models; ++m) {
      // One model's residuals, turned over or scaled: the same bins and the
      // same information, reached through other roundings.
      static constexpr double kScales[] = {1, -1, 3, -0.7};
      double v = z + kScales[m] * residual;
      for (int u = static_cast<int>(draw() % 5); u > 0; --u) v = std::nextafter(v, draw() % 2 ? INFINITY : -INFINITY);
      std::snprintf(buf, sizeof buf, ",%.17g", v);
      csv += buf;
    }
    if (exact) {
      std::snprintf(buf, sizeof buf, ",%.17g", z);
      csv += buf;
    }
    if (folds > 0) csv += "," + std::to_string(1 + i % folds);
    csv += "\n";
  }
  WorkerRuns runs;
  const ReportSources s = sieRun(runs, csv, models, exact, folds > 0 ? R"(,"fold":"fold")" : "");
  const ReportRun& run = s.runs.at("sie");
  const auto sie = *run.table("sie");
  std::vector<double> e;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sie.rowCount(); ++i) {
    e.push_back(CSVTable::number(sie.cell(i, "E")).value_or(NAN));
    names.emplace_back(*sie.cell(i, "model"));
  }
  if (exact) {
    RC_ASSERT(std::isnan(e.back()));
    e.pop_back();
  }
  bool allEqual = true;
  for (double v : e) allEqual = allEqual && morvex::cmp::equal_within_rounding(v, e.front(), morvex::cmp::kRatioScale);
  RC_PRE(allEqual);  // a few ulps of the predictions move E by rounding alone

  const Report report = builtOnce(s);
  for (const std::string& bullet : bulletsOf(report)) {
    RC_ASSERT(!contains(bullet, "the most spatial information"));
    RC_ASSERT(!contains(bullet, "the least"));
    if (exact) RC_ASSERT(!contains(bullet, "All the prediction models"));
  }
  // The table keeps the models' own order: no difference within rounding orders it.
  const Report::Table* table = nullptr;
  for (const auto& b : report.results)
    if (const auto* t = std::get_if<Report::Table>(&b)) table = table ? table : t;
  RC_ASSERT(table != nullptr);
  RC_ASSERT(table->rows.size() == names.size());
  for (std::size_t i = 0; i < names.size(); ++i) RC_ASSERT(table->rows[i][0] == names[i]);

  // No axis of the chart spans less than rounding at its scale.
  const auto& outputs = run.record.outputs;
  const auto chart = std::find_if(outputs.begin(), outputs.end(), [](const auto& o) { return o.id == "sier2" && o.path; });
  RC_ASSERT(chart != outputs.end());
  std::ifstream in(run.folder / *chart->path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // Nor does the chart's panel of E by model order them, and its caption,
  // where it speaks of their order, says so in both languages.
  const nlohmann::json figure = nlohmann::json::parse(text);
  const nlohmann::json& order = figure["panels"][0]["y"]["order"];
  RC_ASSERT(order.size() == names.size());
  for (std::size_t i = 0; i < names.size(); ++i) RC_ASSERT(order[i] == names[i]);
  if (figure.contains("caption")) {
    const std::string en = figure["caption"]["en"].get<std::string>(), zh = figure["caption"]["zh"].get<std::string>();
    RC_ASSERT(contains(en, "In a the models are in the order given") == contains(zh, "a 中模型按给定顺序排列"));
    RC_ASSERT(contains(en, "share the largest E") == contains(zh, "的 E 并列最大"));
  }
  for (std::size_t at = text.find("\"min\":"); at != std::string::npos; at = text.find("\"min\":", at + 1)) {
    const double lo = std::strtod(text.c_str() + at + 6, nullptr);
    const std::size_t maxAt = text.find("\"max\":", at);
    if (maxAt == std::string::npos || maxAt > text.find('}', at)) continue;
    const double hi = std::strtod(text.c_str() + maxAt + 6, nullptr);
    RC_ASSERT(!(hi > lo && morvex::cmp::equal_within_rounding(lo, hi, morvex::cmp::kRatioScale)));
  }
}

// Models of a response with a spatial trend, each its own share of noise,
// one of them (where drawn) reproducing the response exactly or up to a
// constant (within rounding), on few or many rows, bins and grids: the exact model's E is NA
// with its name and why, the others are computed and reported; the run's
// profile says where E says little (a grid's bias at half its information or
// more, or more bins × cells than rows); and where the largest E does not lie
// above the chance level the run states beside it, where a model's missing
// predictions leave it on fewer rows than the others, or where another
// model's E lies above that level too (a near-copy of the first, say) with
// no folds to test their gap, no model is said to explain the most, whatever
// their E.
struct SieNullCase {
  int rows = 0;
  int models = 0;
  int bins = 0;
  bool exact = false;
  // The exact model reproduces z as it is, shifted by a constant that adds
  // no rounding, or shifted by one that leaves residuals equal only within
  // rounding.
  int shift = 0;
  // The default grids, or coarse ones on which many rows make E meaningful.
  bool coarse = false;
  // Rows where the first model's prediction is missing: that model then
  // rests on fewer rows than the others, and no figure ranks them.
  int gaps = 0;
  // The second model, where drawn, is the first with a little noise of its
  // own: their E differ by that noise alone, and no test tells them apart.
  bool nearCopy = false;
  std::uint32_t seed = 0;
  // The last model, of three or more, is the one before it moved by 1e-9:
  // the two tie on the rows they share, within a row group where m1 has gaps.
  bool copyInGroup = false;
  // The model before the last predicts well (R² far above 0): with the copy
  // after it, two tied leaders by R² with no folds to test them.
  bool sharp = false;
};

void sieNamesNoModelWhereESaysLittle(const SieNullCase& c);

KESTROW_PROPERTY(ReportNullProperty, SieNamesNoModelWhereESaysLittleAndComputesBesideAnExactOne, 10, ()) {
  SieNullCase c;
  c.rows = *rc::gen::inRange(40, 401);
  c.models = *rc::gen::inRange(2, 5);
  c.bins = *rc::gen::inRange(3, 21);
  c.exact = *rc::gen::arbitrary<bool>();
  c.shift = *rc::gen::inRange(0, 3);
  c.coarse = *rc::gen::arbitrary<bool>();
  c.gaps = *rc::gen::weightedOneOf<int>({{3, rc::gen::just(0)}, {1, rc::gen::inRange(1, 11)}});
  c.nearCopy = *rc::gen::arbitrary<bool>();
  c.seed = *rc::gen::arbitrary<std::uint32_t>();
  c.copyInGroup = *rc::gen::arbitrary<bool>();
  c.sharp = *rc::gen::arbitrary<bool>();
  sieNamesNoModelWhereESaysLittle(c);
}

// The property's shrunk cases. 77 rows, a near-copy and E of 0.172, 0.172,
// 0.172 and 0.173, all below their chance level: the report said "All the
// prediction models explain the same spatial information (E = 0.173)"
// beside a table printing 0.172 three times, and the property, taking a
// gap of 0.0013 for one clearly ahead, asked for the within-chance sentence
// of values a reader cannot tell apart.
TEST(ReportNullProperty, SieShrunkCasesHoldTheRule) {
  const SieNullCase cases[] = {
      {77, 4, 6, false, 0, false, 0, true, 14117934},
      // 90 rows, m1 on 89 of them: its 10 bins × 9 cells outnumber its own
      // rows, so E says little, as the report says; the property had
      // counted all 90 rows for every model.
      {90, 2, 10, false, 0, true, 1, false, 0},
      // m1 on fewer rows; m2 predicting well and m3 its copy, tied leaders
      // by R² with no folds, beside a noise model or none.
      {300, 3, 5, false, 0, true, 5, false, 7, true, true},
      {300, 4, 5, false, 0, true, 5, false, 7, true, true},
      // E of 0.2330 and 0.2325 beside a chance level of 0.2312: m2 and m3
      // print one unit apart and lead together, ranked above m1 and m4
      // within chance; the property had taken m3 for a rival of m2.
      {183, 4, 10, false, 0, false, 0, false, 41463676},
      // 40 rows, 2 models on 3 bins: m2's E of 0.324 lies above its chance
      // level of 0.311 and clearly ahead of m1's 0.250, but the bias is 75 %
      // of I(Y; S), so the report rightly names no model as explaining the
      // most; the property had asked for it there too.
      {40, 2, 3, false, 0, false, 0, false, 0},
      // 46 rows, the same draw: E of 0.192 and 0.171 below their chance level
      // of 0.210 where E says little; the report says none lies above it,
      // which the property had not read as the within-chance finding.
      {46, 2, 3, false, 0, false, 0, false, 0},
      // 83 rows, m2 predicting well: E of 0.128, 0.146 and 0.160 beside a
      // chance level of 0.146. m2's 0.14602 prints alike to its level of
      // 0.14563, so the report counts m3 alone above it (1 of 3) and ranks
      // Table 1 by E; the property had taken m2 for m3's untested rival by
      // digits the report does not print, and asked for the given order.
      {83, 3, 6, false, 0, false, 0, false, 753, false, true},
      // 40 rows, m1 on 39 of them: E says little on the rows of each model,
      // and both notes ended with the same advice on bins, grids and rows.
      {40, 2, 3, false, 0, false, 1, false, 0, false, false},
  };
  holdOnShrunkCases(cases, sieNamesNoModelWhereESaysLittle);
}

void sieNamesNoModelWhereESaysLittle(const SieNullCase& c) {
  const auto [rows, models, bins, exact, shift, coarse, gaps, nearCopy, seed, copyInGroup, sharp] = c;
  std::mt19937_64 draw(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> noise(static_cast<std::size_t>(models));
  for (double& k : noise) k = 20 * unit(draw);
  if (sharp && models >= 3) noise[static_cast<std::size_t>(models - 2)] = 0.5;
  std::string csv = sieHeader(models, exact) + "\n";
  for (int i = 0; i < rows; ++i) {
    const double x = 500000 + 40000 * unit(draw), y = 600000 + 60000 * unit(draw);
    // A response on a grid of 2^-10, so that z + 8 is exact.
    const double z = std::round((10 + (x - 500000) / 4000 + 5 * unit(draw)) * 1024) / 1024;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.17g", x, y, z);
    csv += buf;
    double first = 0, previous = 0;
    for (int m = 0; m < models; ++m) {
      const double v = nearCopy && m == 1                        ? first + 0.002 * normal(draw)
                       : copyInGroup && models >= 3 && m == models - 1 ? previous + 1e-9
                                                                  : z + noise[static_cast<std::size_t>(m)] * (unit(draw) - 0.5);
      if (m == 0) first = v;
      previous = v;
      std::snprintf(buf, sizeof buf, ",%.17g", v);
      csv += m == 0 && i < gaps ? std::string(",") : std::string(buf);
    }
    if (exact) {
      static constexpr double kShifts[] = {0, 8, 3.1};
      std::snprintf(buf, sizeof buf, ",%.17g", z + kShifts[shift]);
      csv += buf;
    }
    csv += "\n";
  }
  WorkerRuns runs;
  const ReportSources s =
      sieRun(runs, csv, models, exact, R"(,"nbins":)" + std::to_string(bins) + (coarse ? R"(,"scales":[2,3])" : ""));
  const ReportRun& run = s.runs.at("sie");
  const auto sie = *run.table("sie");
  RC_ASSERT(sie.rowCount() == static_cast<std::size_t>(models + (exact ? 1 : 0)));
  // An E lies above its chance level only where a reader of the two printed
  // sees it there: an E printed alike to its level is no more than chance,
  // as the report's own count of the models above it reads them.
  const auto aboveChance = [](double e, double chance) {
    return !std::isnan(e) && !std::isnan(chance) &&
           !morvex::cmp::at_or_below_as_printed(e, chance, morvex::cmp::kQPrinting, morvex::cmp::kRatioScale);
  };
  const auto rowAboveChance = [&](std::size_t i) {
    return aboveChance(CSVTable::number(sie.cell(i, "E")).value_or(NAN),
                       CSVTable::number(sie.cell(i, "E_chance")).value_or(NAN));
  };
  double best = -INFINITY, second = -INFINITY, bestChance = NAN;
  for (std::size_t i = 0; i < sie.rowCount(); ++i) {
    const std::optional<double> e = CSVTable::number(sie.cell(i, "E"));
    const bool isExact = *sie.cell(i, "model") == "exact";
    RC_ASSERT((isExact ? !e || std::isnan(*e) : e && std::isfinite(*e)));
    if (isExact) continue;
    second = std::max(second, std::min(best, *e));
    if (*e > best) bestChance = CSVTable::number(sie.cell(i, "E_chance")).value_or(NAN);
    best = std::max(best, *e);
  }
  const bool withinChance = !aboveChance(best, bestChance);
  // Models other than those printed as the largest, or one printed unit from
  // it, whose E lies above its chance level: without folds, nothing tells
  // the largest from them.
  int rivals = 0;
  for (std::size_t i = 0; i < sie.rowCount(); ++i) {
    const double e = CSVTable::number(sie.cell(i, "E")).value_or(NAN);
    rivals += rowAboveChance(i) && !morvex::cmp::indistinct_as_printed(e, best, 3, morvex::cmp::kRatioScale) ? 1 : 0;
  }
  // Noise of a wide spread lies farther from the response than its mean does.
  double bestR2 = -INFINITY, secondR2 = -INFINITY;
  for (std::size_t i = 0; i < sie.rowCount(); ++i) {
    const double r2 = CSVTable::number(sie.cell(i, "R2")).value_or(-INFINITY);
    secondR2 = std::max(secondR2, std::min(bestR2, r2));
    bestR2 = std::max(bestR2, r2);
  }
  if (exact) {
    std::size_t said = 0;
    for (const auto& notice : run.notices())
      said += contains(notice.en(), "Model \u2018exact\u2019: its residuals y − prediction all have the same value");
    RC_ASSERT(said == 1u);
  }

  // E says little where any grid's bias is half its information or more, or
  // its bins and cells outnumber the rows its model rests on (m1 lacks the
  // gaps' rows).
  // Each set of rows says little or not by its own grids: with gaps, m1 rests
  // on its own set and every other model on all the rows.
  bool saysLittle = false, m1Little = false, othersLittle = false;
  const auto profile = *run.table("profile");
  for (std::size_t i = 0; i < profile.rowCount(); ++i) {
    const double bias = CSVTable::number(profile.cell(i, "bias")).value_or(NAN);
    const double information = CSVTable::number(profile.cell(i, "I_Y_S")).value_or(NAN);
    const double cells = CSVTable::number(profile.cell(i, "cells")).value_or(NAN);
    const bool isM1 = profile.cell(i, "model") == std::optional<std::string_view>("m1");
    const int own = isM1 ? rows - gaps : rows;
    const bool little = (information > 0 && bias >= 0.5 * information) || bins * cells > own;
    saysLittle = saysLittle || little;
    (isM1 && gaps > 0 ? m1Little : othersLittle) |= little;
  }
  // Where the models rest on two sets of rows, each set that says little has
  // its own note naming its models, and only those.
  std::vector<std::string> littleRows;
  if (gaps > 0)
    for (const bool ofM1 : {true, false}) {
      if (!(ofM1 ? m1Little : othersLittle)) continue;
      std::vector<std::string> of;
      for (std::size_t i = 0; i < sie.rowCount(); ++i)
        if ((*sie.cell(i, "model") == "m1") == ofM1) of.emplace_back(*sie.cell(i, "model"));
      littleRows.push_back("E says little on the rows of " + Fmt::and_(of) + ": ");
    }
  std::size_t saidRows = 0;
  const Report report = builtOnce(s);
  bool saidLittle = false, named = false, unranked = false, saidWithinChance = false, saidWorse = false;
  for (const std::string& bullet : bulletsOf(report)) {
    // No model is named by an R² that reads below 0.
    if (contains(bullet, "The highest R²")) RC_ASSERT(!(bestR2 < -0.0005));
    saidWorse = saidWorse || contains(bullet, "No model predicts better than the mean of the observations");
    if (gaps > 0) RC_ASSERT(!contains(bullet, "The highest"));
    // The rows each model rests on, as they are: the first model alone on fewer.
    unranked = unranked || (contains(bullet, "E cannot rank the models: they rest on different rows (") &&
                            contains(bullet, " on all " + std::to_string(rows) + " rows; m1 on " +
                                                 std::to_string(rows - gaps) + " rows)"));
    // The models on the same rows as each other are still compared, apart
    // from the first on fewer: only there, and only of models on all rows,
    // beyond the chance level the run states beside them.
    // So are they by R², a model named only where it predicts better than
    // the mean of the observations.
    if (bullet.rfind("On the same rows E compares ", 0) == 0 || bullet.rfind("On the same rows R² compares ", 0) == 0) {
      RC_ASSERT(gaps > 0);
      RC_ASSERT(contains(bullet, "(all " + std::to_string(rows) + " rows)"));
      RC_ASSERT(!contains(bullet, "m1"));
      // One leader or tied leaders named together ("of them m2 and m3
      // explain the most"): each beyond its level of no finding.
      // The names of a list as a sentence gives it ("m2, m3 and m4").
      const auto namesListed = [](std::string list) {
        for (const std::string sep : {", ", " and "})
          for (std::size_t k; (k = list.find(sep)) != std::string::npos;) list.replace(k, sep.size(), "|");
        std::vector<std::string> names;
        for (std::size_t k = 0; k <= list.size();) {
          const std::size_t end = std::min(list.find('|', k), list.size());
          names.push_back(list.substr(k, end - k));
          k = end + 1;
        }
        return names;
      };
      std::vector<std::string> leaders;
      if (const std::size_t at = bullet.find("of them "); at != std::string::npos) {
        const std::size_t from = at + 8;
        const std::size_t to = std::min({bullet.find(" explain", from), bullet.find(" has the highest", from),
                                         bullet.find(" have the highest", from)});
        leaders = namesListed(bullet.substr(from, to - from));
      }
      const bool byE = bullet.rfind("On the same rows E ", 0) == 0;
      for (std::size_t i = 0; i < sie.rowCount(); ++i) {
        const std::string model(*sie.cell(i, "model"));
        if (std::find(leaders.begin(), leaders.end(), model) == leaders.end()) continue;
        if (byE)
          RC_ASSERT(rowAboveChance(i));
        else
          RC_ASSERT(CSVTable::number(sie.cell(i, "R2")).value_or(NAN) > 0.0005);
      }
      // Leaders not named for another model beyond its level, which no test
      // tells from them, are given with that model: by E itself beyond E's
      // chance level; by R² any other model of the group, one at or below
      // the mean's 0 too, as among all the models, since without folds no
      // test measures the gap.
      // Every rival is named, one as "that of", several as "those of".
      const bool several = contains(bullet, ", lies above those of ");
      const std::string above = several ? ", lies above those of " : ", lies above that of ";
      if (const std::size_t at = bullet.find(" for "), by = bullet.find(above);
          contains(bullet, "none of them stands out by its") && by != std::string::npos) {
        const std::size_t from = by + above.size();
        std::string listed = bullet.substr(from, bullet.find(", but without folds", from) - from);
        // The names without their values: "a (0.980) and b (0.970)".
        for (std::size_t open = listed.find(" ("); open != std::string::npos; open = listed.find(" ("))
          listed.erase(open, listed.find(')', open) + 1 - open);
        const std::vector<std::string> others = namesListed(listed);
        RC_ASSERT(at < by);
        RC_ASSERT(several == (others.size() >= 2));
        RC_ASSERT(contains(bullet, several ? "whether those gaps are beyond chance" : "whether that gap is beyond chance"));
        std::size_t named = 0;
        for (std::size_t i = 0; i < sie.rowCount(); ++i) {
          if (std::find(others.begin(), others.end(), std::string(*sie.cell(i, "model"))) == others.end()) continue;
          ++named;
          if (byE)
            RC_ASSERT(rowAboveChance(i));
          else
            RC_ASSERT(!std::isnan(CSVTable::number(sie.cell(i, "R2")).value_or(NAN)));
        }
        const bool found = named == others.size();
        if (several) RC_TAG("several rivals of a row group's leaders named");
        RC_ASSERT(found);
        // The leaders it names are the largest, each beyond its level.
        if (leaders.empty()) {
          leaders = namesListed(bullet.substr(at + 5, by - at - 5));
          for (std::size_t i = 0; i < sie.rowCount(); ++i)
            if (std::find(leaders.begin(), leaders.end(), std::string(*sie.cell(i, "model"))) != leaders.end()) {
              if (byE)
                RC_ASSERT(rowAboveChance(i));
              else
                RC_ASSERT(CSVTable::number(sie.cell(i, "R2")).value_or(NAN) > 0.0005);
            }
        }
        RC_TAG("leaders of a row group not told from another");
      }
      // By R², leaders that print alike above 0, beside models of the group
      // all clearly worse than the mean, are named.
      if (!byE) {
        std::vector<double> group;
        for (std::size_t i = 0; i < sie.rowCount(); ++i)
          if (*sie.cell(i, "model") != "m1") group.push_back(CSVTable::number(sie.cell(i, "R2")).value_or(NAN));
        std::sort(group.rbegin(), group.rend());
        const std::size_t lead = static_cast<std::size_t>(std::count_if(group.begin(), group.end(), [&](double v) {
          return morvex::cmp::printed_fixed(v, 3) == morvex::cmp::printed_fixed(group.front(), 3);
        }));
        const bool clear = group.size() > lead && group.front() > 0.001 &&
                           std::all_of(group.begin() + static_cast<std::ptrdiff_t>(lead), group.end(),
                                       [](double v) { return v < -0.001; });
        if (clear) RC_ASSERT(leaders.size() >= lead);
        if (clear && lead > 1) RC_TAG("tied leaders by R² named in a row group");
      }
      RC_TAG(leaders.size() > 1 ? "tied leaders of a row group" : "one or no leader of a row group");
      continue;
    }
    named = named || contains(bullet, "the most spatial information");
    if (gaps == 0) saidLittle = saidLittle || contains(bullet, "E says little on these data");
    for (const std::string& note : littleRows) saidRows += contains(bullet, note) ? 1 : 0;
    if (gaps > 0) RC_ASSERT(!contains(bullet, "E says little on these data"));
    // Where E says little, the same finding reads "none lies above its chance level".
    saidWithinChance = saidWithinChance ||
                       (contains(bullet, "No model stands out by its E: the largest") &&
                        contains(bullet, "does not lie above its chance level")) ||
                       contains(bullet, "so no model is said to explain the most, and none lies above its chance level");
    if (exact) RC_ASSERT(!contains(bullet, "exact explains") && !contains(bullet, "exact the least"));
  }
  RC_ASSERT((gaps > 0 ? saidRows == littleRows.size() && (saidRows > 0) == saysLittle : saidLittle == saysLittle));
  // Where E says little, it measures the bias more than the models: none is said to explain the most.
  if (withinChance || gaps > 0 || saysLittle) RC_ASSERT(!named);
  // Where E cannot rank the models, the table does not order them by it.
  if (withinChance || gaps > 0 || rivals > 0) {
    const Report::Table* table = nullptr;
    for (const auto& b : report.results)
      if (const auto* t = std::get_if<Report::Table>(&b)) table = table ? table : t;
    RC_ASSERT(table != nullptr && table->rows.size() == sie.rowCount());
    for (std::size_t i = 0; i < sie.rowCount(); ++i) RC_ASSERT(table->rows[i][0] == std::string(*sie.cell(i, "model")));
    // Nor does the chart's panel of E by model, whose caption says why.
    const auto& outputs = run.record.outputs;
    const auto chart = std::find_if(outputs.begin(), outputs.end(), [](const auto& o) { return o.id == "sier2" && o.path; });
    RC_ASSERT(chart != outputs.end());
    std::ifstream in(run.folder / *chart->path, std::ios::binary);
    const nlohmann::json figure = nlohmann::json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
    const nlohmann::json& order = figure["panels"][0]["y"]["order"];
    RC_ASSERT(order.size() == sie.rowCount());
    for (std::size_t i = 0; i < sie.rowCount(); ++i) RC_ASSERT(order[i] == std::string(*sie.cell(i, "model")));
    RC_ASSERT(contains(figure["caption"]["en"].get<std::string>(), "In a the models are in the order given"));
    RC_ASSERT(contains(figure["caption"]["zh"].get<std::string>(), "a 中模型按给定顺序排列"));
  }
  RC_ASSERT(unranked == (gaps > 0));
  // Where the largest E, clearly ahead (its digits more than one unit
  // apart from the next's, as a reader tells them apart), lies within its
  // chance level on the same rows, the report says so.
  const bool clearlyAhead =
      best - second > 1e-3 && !morvex::cmp::indistinct_as_printed(best, second, 3, morvex::cmp::kRatioScale);
  if (gaps == 0 && withinChance && clearlyAhead) RC_ASSERT(saidWithinChance);
  if (saidWithinChance) RC_ASSERT(withinChance);
  // Where the largest E lies clearly above its chance level on the same rows,
  // and clearly ahead of the others, its model is named.
  if (named) RC_ASSERT(rivals == 0);
  // Where E says little, the model is said only to lie above that level.
  if (gaps == 0 && !withinChance && clearlyAhead && rivals == 0 && !saysLittle) RC_ASSERT(named);
  // A sentence that gives all the models one E gives the E each prints.
  for (const std::string& bullet : bulletsOf(report)) {
    static const std::string kSame = "explain the same spatial information (E = ";
    const std::size_t at = bullet.find(kSame);
    if (at == std::string::npos) continue;
    const std::size_t from = at + kSame.size();
    const std::string value = bullet.substr(from, bullet.find(')', from) - from);
    for (std::size_t i = 0; i < sie.rowCount(); ++i) {
      const double e = CSVTable::number(sie.cell(i, "E")).value_or(NAN);
      if (!std::isnan(e)) RC_ASSERT(morvex::cmp::printed_fixed(e, 3) == value);
    }
  }
  if (saidWorse) RC_ASSERT(bestR2 < -0.0005);
  if (gaps == 0 && bestR2 < -0.001 && bestR2 - secondR2 > 1e-3) RC_ASSERT(saidWorse);
  // On different rows too: every R² below 0 is said, though none is ranked.
  if (gaps > 0 && bestR2 < -0.001) RC_ASSERT(saidWorse);
  // Whatever the others' R², a model whose R² reads below 0 is said to
  // predict worse than the mean, by name or as one of all; without a fold
  // spread to test the gap by, less well on these rows, never worse.
  const std::vector<std::string> bullets = bulletsOf(report);
  for (std::size_t i = 0; i < sie.rowCount(); ++i) {
    if (!(CSVTable::number(sie.cell(i, "R2")).value_or(NAN) < -0.0005)) continue;
    const std::string model(*sie.cell(i, "model"));
    const bool spread = CSVTable::number(sie.cell(i, "R2_se")).value_or(NAN) >= 0;
    const std::string said = spread ? kWorseWithinTheFolds
                                    : "less well than the mean of the observations on these rows (";
    // Models on rows of their own are each said of their own rows.
    const std::string saidOwn = "less well than the mean of the observations on their own rows (";
    RC_ASSERT(std::any_of(bullets.begin(), bullets.end(), [&](const std::string& b) {
      return contains(b, "No model predicts better than the mean of the observations") ||
             ((contains(b, said) || (!spread && contains(b, saidOwn))) && contains(b, model));
    }));
    if (!spread)
      for (const std::string& b : bullets)
        RC_ASSERT(!(contains(b, kWorseWithinTheFolds) && contains(b, model)));
  }
  RC_TAG(withinChance ? "within chance" : "beyond chance");
  RC_TAG(bestR2 < 0 ? "R² below 0" : "R² from 0");
  RC_TAG(saysLittle ? "says little" : "meaningful");
}

// Points scattered over a square of `side` from (x0, y0), each with three
// columns of uniform noise, drawn from a generated seed.
// Where `distinct` is positive, the last column takes only that many values,
// tied across the points and constant in many windows.
std::string noisePoints(const std::string& header, int rows, double x0, double y0, double side, int distinct = 0) {
  std::mt19937_64 draw(*rc::gen::arbitrary<std::uint32_t>());
  std::uniform_real_distribution<double> unit(0, 1);
  std::string csv = header + "\n";
  for (int i = 0; i < rows; ++i) {
    char buf[160];
    const double x = x0 + side * unit(draw), y = y0 + side * unit(draw), a = unit(draw), b = unit(draw);
    const double c = distinct > 0 ? std::floor(distinct * unit(draw)) : unit(draw);
    std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, a, b, c);
    csv += buf;
  }
  return csv;
}

// Pure noise on lon/lat points, its kappa fitted by automap (which often
// cannot converge on it): no variable is called the strongest unless its
// mean local q lies beyond the q chance gives its classes in the run's
// windows (as the run's own layer of local values holds them) and its global
// test is significant.
KESTROW_PROPERTY(ReportNullProperty, LispNamesNoStrongestVariableOnNoise, 4, ()) {
  // Now and then many points, and n2 of a few values only.
  const int rows = *rc::gen::weightedOneOf<int>({{3, rc::gen::inRange(60, 141)}, {1, rc::gen::inRange(400, 1201)}});
  const int distinct = *rc::gen::weightedOneOf<int>({{2, rc::gen::just(0)}, {1, rc::gen::inRange(2, 6)}});
  const std::string csv = noisePoints("lon,lat,resp,n1,n2", rows, 5.72, 50.95, 0.04, distinct);
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "lisp", csv, {"lon", "lat", "EPSG:4326"},
                                    R"("lon":"lon","lat":"lat","y":"resp","x":["n1","n2"],"n_pairs":1)");
  const ReportRun& run = s.runs.at("lisp");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  double sum = 0;
  std::size_t windows = 0;
  const auto local = run.fieldTable("local");
  RC_ASSERT(local.has_value());
  for (const auto& row : records(*local))
    if (const auto m = row.x("n_window"); m && *m >= 2) {
      sum += morvex::cmp::chance_q(4, static_cast<std::int64_t>(*m));
      ++windows;
    }
  const double chance = windows ? sum / static_cast<double>(windows) : NAN;
  const auto comparison = *run.table("comparison");
  const Report report = builtOnce(s);
  bool strongestOrNone = false;
  // omega0's zones are fitted to the y they test: the whole-set sentence
  // says its p values are optimistic, and weighs its global q against the
  // chance level of the global tree's zones, as the run's note counts them.
  const auto zones = run.logNumbers(R"(Its global q rests on the tree's (\d+) zones of (\d+) points)");
  double omega0 = NAN;
  for (std::size_t i = 0; i < comparison.rowCount(); ++i)
    if (comparison.cell(i, "group") == std::optional<std::string_view>("all"))
      omega0 = CSVTable::number(comparison.cell(i, "global_q")).value_or(NAN);
  for (const std::string& bullet : bulletsOf(report)) {
    if (bullet.rfind("All variables together", 0) == 0) {
      RC_ASSERT(contains(bullet, "Their p values are optimistic") || contains(bullet, "this shows no effect by itself"));
      RC_ASSERT(!contains(bullet, "significant at"));
      if (contains(bullet, "lies beyond")) {
        RC_ASSERT(zones && zones->size() == 2u);
        RC_ASSERT(omega0 > morvex::cmp::chance_q((*zones)[0], (*zones)[1]));
      }
      continue;
    }
    if (bullet.rfind("No single variable stands out", 0) == 0) strongestOrNone = true;
    if (contains(bullet, "that chance alone gives")) {
      char text[32];
      std::snprintf(text, sizeof text, "the %.3f that chance", chance);
      RC_ASSERT(contains(bullet, text));
    }
    if (bullet.rfind("The strongest single variable", 0) != 0) continue;
    strongestOrNone = true;
    for (std::size_t i = 0; i < comparison.rowCount(); ++i) {
      const std::string name(comparison.cell(i, "variable").value_or(""));
      if (name != "n1" && name != "n2") continue;
      if (!contains(bullet, " " + name + " ") && !contains(bullet, " " + name + ":") && !contains(bullet, " " + name + ","))
        continue;
      morvex::cmp::Figure f;
      f.value = CSVTable::number(comparison.cell(i, "local_mean")).value_or(NAN);
      f.p = CSVTable::number(comparison.cell(i, "global_sig")).value_or(NAN);
      f.chance = chance;
      RC_ASSERT(morvex::cmp::beyond_chance(f, morvex::cmp::kRatioScale));
    }
  }
  RC_ASSERT(strongestOrNone);
}

// Whether every window of a lisp run holds all its `rows` points, as its
// layer of local values counts them.
bool windowsHoldEveryPoint(const ReportRun& run, int rows) {
  const auto local = run.fieldTable("local");
  if (!local) return false;
  const auto windows = records(*local);
  return !windows.empty() && std::all_of(windows.begin(), windows.end(), [&](const CSVRow& row) {
    return row.x("n_window") == std::optional<double>(rows);
  });
}

// A response set by steps of x1 alone beside two variables of noise (every
// pair then pairs x1 with noise), or set only by x1 and x2 together: a pair
// is called the strongest only where what its cells add to the stronger of
// its variables passes the interaction rule on the run's own table (its
// test and chance level, counted for the pairs), and a sentence that counts
// the pairs adding beyond chance counts them as the table does. x1 and x2
// together, with nothing of either alone, are named.
//
// Where a variable takes one value (x2 in a western strip of generated width,
// and x1 too in the north), its windows and its pairs' have no local q, so
// the pairs' means rest on different windows: a pair is ranked above another
// only where the order holds over the windows both have, a sentence says so
// with the counts where their windows differ, and says the pairs cannot be
// ranked only where the order does not hold there.
//
// Windows of 1000 km hold every point: each is the layer seen again, no
// paired test over them can be made, and neither a variable nor one of two
// pairs is called the strongest.
//
// x3 may be x1 in the western half and 0 in the eastern, with y set there by
// x1: its pairs' means lie close on the same windows, one may add beyond
// chance where the higher does not, and the pairs that add are named
// wherever they are counted.
KESTROW_PROPERTY(ReportNullProperty, LispNamesAPairOnlyWhereItsCellsAddBeyondChance, 8, ()) {
  const bool together = *rc::gen::arbitrary<bool>();
  const bool halfCopy = !together && *rc::gen::arbitrary<bool>();
  const int rows = *rc::gen::inRange(150, 301);
  const double strength = *rc::gen::element(0.5, 1.0, 3.0);
  const int blanks = *rc::gen::inRange(0, 3);
  const double west = *rc::gen::element(5000.0, 8000.0, 11000.0);
  const int kappa = *rc::gen::weightedElement<int>({{2, 3}, {2, 8}, {1, 1000}});
  // x3 of a few values only, where drawn: ties everywhere, and windows where
  // it takes one value.
  const int distinct = *rc::gen::weightedOneOf<int>({{2, rc::gen::just(0)}, {1, rc::gen::inRange(2, 5)}});
  std::mt19937_64 draw(*rc::gen::arbitrary<std::uint32_t>());
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> noise(0, 1);
  std::string csv = "x,y,resp,x1,x2,x3\n";
  for (int i = 0; i < rows; ++i) {
    const double x = 20000 * unit(draw), y = 20000 * unit(draw);
    double x1 = unit(draw), x2 = unit(draw);
    double x3 = unit(draw);
    if (blanks >= 1 && x < west) x2 = 0.25;
    if (blanks >= 2 && y > 16000) x1 = 0.75;
    if (halfCopy) x3 = x < 10000 ? x1 : 0;
    if (distinct > 0 && !halfCopy) x3 = std::floor(distinct * x3) / distinct;
    const double v = together   ? strength * 3 * ((x1 < 0.5) != (x2 < 0.5)) + noise(draw)
                     : halfCopy ? (x < 10000 ? strength * 3 * x1 * 10 : 0) + 3 * noise(draw)
                                : strength * std::floor(5 * x1) + noise(draw);
    char buf[200];
    std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += buf;
  }
  WorkerRuns runs;
  const std::string variables = together ? R"(["x1","x2"])" : R"(["x1","x2","x3"])";
  const ReportSources s = workerRun(runs, "lisp", csv, {"x", "y", "EPSG:32633"},
                                    R"("lon":".x","lat":".y","y":"resp","kappa_km":)" + std::to_string(kappa) +
                                        R"(,"x":)" + variables);
  const ReportRun& run = s.runs.at("lisp");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  const CSVTable comparison = *run.table("comparison");
  std::vector<std::string> names;
  std::vector<double> ownMeans;
  std::vector<morvex::cmp::Figure> joints, gains;
  std::size_t tested = 0;
  for (std::size_t i = 0; i < comparison.rowCount(); ++i) {
    if (comparison.cell(i, "group") != std::optional<std::string_view>("pair")) continue;
    const auto number = [&](const char* column) { return CSVTable::number(comparison.cell(i, column)).value_or(NAN); };
    morvex::cmp::Figure joint, gain;
    joint.value = number("global_q");
    joint.p = number("global_sig");
    joint.chance = number("chance12");
    joint.rows = static_cast<std::int64_t>(number("n12"));
    gain.value = number("gain12");
    gain.p = number("gain_p12");
    gain.chance = number("gain_chance12");
    names.emplace_back(comparison.cell(i, "variable").value_or(""));
    ownMeans.push_back(number("local_mean"));
    joints.push_back(joint);
    gains.push_back(gain);
    tested += std::isnan(joint.value) ? 0 : 1;
    // Every row has both values: the pair rests on all of them.
    if (!std::isnan(joint.value)) RC_ASSERT(joint.rows <= rows);
  }
  RC_ASSERT(names.size() == (together ? 1u : 2u));
  // On the rows of both members, the gain is the pair's global q over the
  // larger of its members' global q.
  const auto globalOf = [&](const std::string& name) {
    for (std::size_t i = 0; i < comparison.rowCount(); ++i)
      if (comparison.cell(i, "group") == std::optional<std::string_view>("variable") &&
          comparison.cell(i, "variable") == std::optional<std::string_view>(name))
        return CSVTable::number(comparison.cell(i, "global_q")).value_or(NAN);
    return static_cast<double>(NAN);
  };
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::size_t cap = names[k].find(" \u2229 ");
    RC_ASSERT(cap != std::string::npos);
    const double q1 = globalOf(names[k].substr(0, cap)), q2 = globalOf(names[k].substr(cap + 5));
    if (joints[k].rows == rows && !std::isnan(joints[k].value) && !std::isnan(q1) && !std::isnan(q2))
      RC_ASSERT(morvex::cmp::equal_within_rounding(gains[k].value, joints[k].value - std::max(q1, q2),
                                                   morvex::cmp::kRatioScale));
  }
  std::size_t adding = 0;
  const auto stands = [&](std::size_t k) {
    return morvex::cmp::interaction_beyond_chance_among(joints[k], gains[k], tested, morvex::cmp::kRatioScale);
  };
  std::vector<std::string> adders;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (stands(k)) {
      ++adding;
      adders.push_back(names[k]);
    }
  // Each pair's local q window by window, from the run's layer, as the pairs
  // table numbers its columns.
  const CSVTable local = *run.fieldTable("local");
  const CSVTable listed = *run.table("pairs");
  std::vector<std::vector<double>> windows(names.size());
  for (std::size_t k = 0; k < names.size(); ++k)
    for (std::size_t t = 0; t < listed.rowCount(); ++t)
      if (listed.cell(t, "label") == std::optional<std::string_view>(names[k]))
        for (std::size_t w = 0; w < local.rowCount(); ++w)
          windows[k].push_back(CSVTable::number(local.cell(w, "omega" + std::string(*listed.cell(t, "pair"))))
                                   .value_or(NAN));
  // Over the windows where both have a local q: whether the pairs' own means
  // order otherwise there, and whether their windows differ at all.
  const auto onShared = [&](std::size_t a, std::size_t b) {
    double sa = 0, sb = 0;
    std::size_t both = 0, differ = 0;
    for (std::size_t w = 0; w < windows[a].size() && w < windows[b].size(); ++w) {
      const bool ha = !std::isnan(windows[a][w]), hb = !std::isnan(windows[b][w]);
      differ += ha != hb ? 1 : 0;
      if (!ha || !hb) continue;
      sa += windows[a][w];
      sb += windows[b][w];
      ++both;
    }
    const int own = morvex::cmp::compare_within_rounding(ownMeans[a], ownMeans[b], morvex::cmp::kRatioScale);
    const bool reverses = differ > 0 && (both == 0 || morvex::cmp::compare_within_rounding(
                                                          sa / static_cast<double>(both), sb / static_cast<double>(both),
                                                          morvex::cmp::kRatioScale) != own);
    return std::make_pair(reverses, differ > 0);
  };
  // The single variables likewise, from their own columns of the layer.
  std::vector<std::string> singleNames;
  std::vector<double> singleMeans;
  std::vector<std::vector<double>> singleWindows;
  for (std::size_t i = 0; i < comparison.rowCount(); ++i) {
    if (comparison.cell(i, "group") != std::optional<std::string_view>("variable")) continue;
    singleNames.emplace_back(comparison.cell(i, "variable").value_or(""));
    singleMeans.push_back(CSVTable::number(comparison.cell(i, "local_mean")).value_or(NAN));
    singleWindows.emplace_back();
    for (std::size_t w = 0; w < local.rowCount(); ++w)
      singleWindows.back().push_back(CSVTable::number(local.cell(w, "q_" + singleNames.back())).value_or(NAN));
  }
  bool named = false;
  std::string pairHighest;
  const bool untestable = kappa == 1000;
  if (untestable) RC_ASSERT(windowsHoldEveryPoint(run, rows));
  for (const std::string& bullet : bulletsOf(builtOnce(s))) {
    if (untestable) {
      RC_ASSERT(bullet.rfind("The strongest single variable", 0) != 0);
      if (!together) RC_ASSERT(bullet.rfind("The strongest pair", 0) != 0);
    }
    // The single variable a sentence calls the strongest holds its order over
    // the windows it shares with each other, and says so where they differ.
    for (std::size_t k = 0; k < singleNames.size(); ++k) {
      if (bullet.rfind("The strongest single variable is " + singleNames[k] + ";", 0) != 0) continue;
      for (std::size_t j = 0; j < singleNames.size(); ++j) {
        if (j == k || std::isnan(singleMeans[j])) continue;
        double sa = 0, sb = 0;
        std::size_t both = 0, differ = 0;
        for (std::size_t w = 0; w < singleWindows[k].size(); ++w) {
          const bool ha = !std::isnan(singleWindows[k][w]), hb = !std::isnan(singleWindows[j][w]);
          differ += ha != hb ? 1 : 0;
          if (ha && hb) sa += singleWindows[k][w], sb += singleWindows[j][w], ++both;
        }
        if (differ == 0) continue;
        RC_ASSERT(both > 0u);
        RC_ASSERT(morvex::cmp::compare_within_rounding(sa / static_cast<double>(both), sb / static_cast<double>(both),
                                                       morvex::cmp::kRatioScale) > 0);
        RC_ASSERT(contains(bullet, " windows where both "));
      }
    }
    // The pair a sentence puts highest among the pairs, ranked against every other.
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (!contains(bullet, "for " + names[k] + " (") && !contains(bullet, "pair is " + names[k] + " (")) continue;
      bool reverses = false, differ = false;
      for (std::size_t j = 0; j < names.size(); ++j)
        if (j != k && !std::isnan(ownMeans[j])) {
          const auto [r, d] = onShared(k, j);
          reverses = reverses || r;
          differ = differ || d;
        }
      if (contains(bullet, "No pair is ranked against the strongest single variable")) continue;
      if (contains(bullet, "so the two pairs cannot be ranked")) {
        RC_ASSERT(reverses);
        continue;
      }
      RC_ASSERT(!reverses);
      if (differ && !contains(bullet, "No pair reaches the strongest single variable"))
        RC_ASSERT(contains(bullet, " windows where both "));
    }
    if (bullet.rfind("The strongest pair", 0) == 0) {
      named = true;
      for (std::size_t k = 0; k < names.size(); ++k)
        if (contains(bullet, names[k] + " (") || contains(bullet, names[k] + ",")) RC_ASSERT(stands(k));
    }
    if (contains(bullet, "pairs that add beyond chance:")) {
      RC_ASSERT(contains(bullet, "pairs that add beyond chance: " + std::to_string(adding) + " of " +
                                     std::to_string(tested) + ")"));
      RC_ASSERT(!named);
    }
    // Where no pair stands out, for whatever reason, the pairs that add are
    // named: their gain is a finding the ranking of local means does not undo.
    if (bullet.rfind("No pair stands out", 0) == 0)
      for (const std::string& adder : adders)
        RC_ASSERT(contains(bullet, adder + " (") || contains(bullet, adder + ",") || contains(bullet, adder + " and "));
    if (bullet.rfind("The highest mean local q of a pair is", 0) == 0) pairHighest = bullet;
  }
  // The pair of the two variables that set y together, strongly, is named.
  // (In windows of 8 km: at 3 km, 150 rows leave windows of ten points, where
  // even a strong pair's cells are within chance.)
  if (together && strength >= 3.0 && blanks == 0 && kappa == 8) RC_ASSERT(named);

  // One order of the pairs: comparison.csv's, that of the pairs table, the
  // pair maps, the local power chart (the whole set last) and Table 1.
  std::vector<std::string> numbered;
  for (std::size_t t = 0; t < listed.rowCount(); ++t) {
    RC_ASSERT(listed.cell(t, "label") == std::optional<std::string_view>(names[t]));
    numbered.push_back("\u03C9" + std::string(listed.cell(t, "pair").value_or("")));
  }
  RC_ASSERT(listed.rowCount() == names.size());
  const auto chartOf = [&](const std::string& id) {
    const auto& outputs = run.record.outputs;
    const auto chart = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.id == id && o.path; });
    RC_ASSERT(chart != outputs.end());
    std::ifstream in(run.folder / *chart->path, std::ios::binary);
    return nlohmann::json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
  };
  const nlohmann::json maps = chartOf("pairmaps");
  RC_ASSERT(maps["panels"].size() == 2 * names.size());
  for (std::size_t k = 0; k < names.size(); ++k)
    RC_ASSERT(maps["panels"][2 * k]["title"]["en"].get<std::string>().rfind(numbered[k], 0) == 0u);
  std::vector<std::string> items = numbered;
  items.push_back("\u03C90");
  RC_ASSERT(chartOf("localpower")["panels"][1]["x"]["order"] == nlohmann::json(items));
  std::vector<std::string> tabled;
  for (const auto& block : builtOnce(s).results)
    if (const auto* table = std::get_if<Report::Table>(&block); table && tabled.empty())
      for (const auto& row : table->rows)
        if (row.size() > 1 && row[0] == "pair") tabled.push_back(row[1]);
  RC_ASSERT(tabled == names);
  // A pair goes above one built before it, or has a rank, only where the
  // windows' paired test over the windows both have bears it out.
  std::vector<double> sizes;
  for (std::size_t w = 0; w < local.rowCount(); ++w)
    sizes.push_back(CSVTable::number(local.cell(w, "n_window")).value_or(NAN));
  const auto above = [&](std::size_t a, std::size_t b) {
    return !std::isnan(ownMeans[a]) &&
           (std::isnan(ownMeans[b]) ||
            morvex::cmp::order_window_means(windows[a], windows[b], ownMeans[a], ownMeans[b], sizes).above);
  };
  std::vector<std::optional<double>> ranks;
  for (std::size_t i = 0; i < comparison.rowCount(); ++i)
    if (comparison.cell(i, "group") == std::optional<std::string_view>("pair"))
      ranks.push_back(CSVTable::number(comparison.cell(i, "rank")));
  for (std::size_t a = 0; a < names.size(); ++a) {
    bool rankedAgainstAll = names.size() >= 2;
    for (std::size_t b = 0; b < names.size(); ++b) {
      if (a == b) continue;
      rankedAgainstAll = rankedAgainstAll && (above(a, b) || above(b, a));
      const auto built = [&](std::size_t t) { return CSVTable::number(listed.cell(t, "pair")).value_or(NAN); };
      if (b > a && built(b) < built(a)) RC_ASSERT(above(a, b));
    }
    RC_ASSERT(ranks[a].has_value() == rankedAgainstAll);
  }
  // "The highest" of a pair only where the windows' paired test puts it above every other.
  for (std::size_t k = 0; k < names.size() && !pairHighest.empty(); ++k)
    if (contains(pairHighest, "for " + names[k] + " ("))
      for (std::size_t j = 0; j < names.size(); ++j)
        if (j != k) RC_ASSERT(above(k, j));
}

// A response set by steps of x1 beside x3, a copy of x1 but for a few rows
// (0 to 3), or beside noise: the two copies' mean local q differ by what the
// windows holding those rows give, which overlapping windows repeat many
// times; neither alone is ever the strongest single variable. Beside noise, x1 set
// strongly is named. The test that decides it counts the windows' worth of
// points the windows rest on, from the layer's own window sizes.
KESTROW_PROPERTY(ReportNullProperty, LispRanksNoNearCopyAndNamesAPlantedVariable, 8, ()) {
  const bool copy = *rc::gen::arbitrary<bool>();
  const int rows = *rc::gen::inRange(200, 401);
  const int changed = *rc::gen::inRange(0, 4);
  // Windows of 1000 km each hold every point, and count as one.
  const int kappa = *rc::gen::weightedElement<int>({{1, 2}, {1, 3}, {1, 5}, {2, 1000}});
  // x2 takes one value in a western strip, so its windows differ from the others'.
  const bool strip = *rc::gen::arbitrary<bool>();
  std::mt19937_64 draw(*rc::gen::arbitrary<std::uint32_t>());
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> noise(0, 1);
  std::string csv = "x,y,resp,x1,x2,x3\n";
  for (int i = 0; i < rows; ++i) {
    const double x = 20000 * unit(draw), y = 20000 * unit(draw), x1 = unit(draw);
    const double x2 = strip && x < 6000 ? 0.25 : unit(draw);
    const double x3 = !copy || i < changed ? unit(draw) : x1;
    const double v = 3 * std::floor(5 * x1) + noise(draw);
    char buf[200];
    std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += buf;
  }
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "lisp", csv, {"x", "y", "EPSG:32633"},
                                    R"("lon":".x","lat":".y","y":"resp","kappa_km":)" + std::to_string(kappa) +
                                        R"(,"x":["x1","x2","x3"])");
  const ReportRun& run = s.runs.at("lisp");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  bool named = false, copies = false, strongest = false, saidWhole = false, toldApart = false;
  const bool whole = kappa == 1000;
  if (whole) RC_ASSERT(windowsHoldEveryPoint(run, rows));
  for (const std::string& bullet : bulletsOf(builtOnce(s))) {
    if (bullet.rfind("The strongest single variable", 0) == 0) strongest = true;
    if (contains(bullet, "every window holds all " + std::to_string(rows) + " points, so each variable’s local q is one q "
                         "of the whole layer"))
      saidWhole = true;
    if (contains(bullet, "cannot be told apart")) toldApart = true;
    if (bullet.rfind("The strongest single variable is x1;", 0) == 0) named = true;
    // Exact copies tie, and are named together; one of two near copies alone ranks them.
    if (bullet.rfind("The strongest single variable is ", 0) == 0 && copy) copies = true;
    // Tied names read as several, wherever a sentence sets them beside another.
    RC_ASSERT(!contains(bullet, "both x1 and x3 and"));
    RC_ASSERT(!contains(bullet, "x1 and x3 has one"));
  }
  // Table 1 puts a variable above one given before it only where the
  // decision every sentence takes ranks it so: the two near copies the test
  // cannot tell apart keep the order given.
  const Report report = builtOnce(s);
  const CSVTable comparison = *run.table("comparison");
  const CSVTable local = *run.fieldTable("local");
  std::vector<double> sizes;
  for (const auto& row : records(local)) sizes.push_back(row.x("n_window").value_or(NAN));
  std::map<std::string, double> means;
  for (std::size_t i = 0; i < comparison.rowCount(); ++i)
    if (comparison.cell(i, "group") == std::optional<std::string_view>("variable"))
      means[std::string(comparison.cell(i, "variable").value_or(""))] =
          CSVTable::number(comparison.cell(i, "local_mean")).value_or(NAN);
  std::vector<std::string> listed;
  for (const auto& block : report.results)
    if (const auto* table = std::get_if<Report::Table>(&block); table && listed.empty())
      for (const auto& row : table->rows)
        if (row.size() > 1 && means.count(row[1])) listed.push_back(row[1]);
  RC_ASSERT(listed.size() == 3u);
  const auto windowsOf = [&](const std::string& name) {
    std::vector<double> q;
    for (const auto& row : records(local)) q.push_back(row.x("q_" + name).value_or(NAN));
    return q;
  };
  for (std::size_t i = 0; i < listed.size(); ++i)
    for (std::size_t j = i + 1; j < listed.size(); ++j)
      if (listed[i] > listed[j])
        RC_ASSERT(morvex::cmp::order_window_means(windowsOf(listed[i]), windowsOf(listed[j]), means[listed[i]],
                                                  means[listed[j]], sizes)
                      .above);
  RC_TAG(copy ? "near copy" : "beside noise", whole ? "windows of every point" : "local windows");
  RC_ASSERT(!copies);
  // Windows of every point are the whole layer again: none is named, and
  // the text says so rather than calling values apart by one amount in
  // every window ones that cannot be told apart.
  if (whole) RC_ASSERT(!strongest && saidWhole && !toldApart);
  if (!copy && !whole) RC_ASSERT(named);
}

// GC fields of noise, of smooth rises and of both mixed, 2 to 4 of them
// given in a generated order: each is scaled to 0–1 on its own, so neither
// the table nor the sentence ranks their means; both keep the order given.
KESTROW_PROPERTY(ReportNullProperty, GcListsTheMeansOfItsVariablesInTheOrderGiven, 4, ()) {
  const int count = *rc::gen::inRange(2, 5);
  const int rows = *rc::gen::inRange(60, 201);
  const auto smooth = *rc::gen::container<std::vector<double>>(static_cast<std::size_t>(count), rc::gen::element(0.0, 0.5, 1.0));
  std::mt19937_64 draw(*rc::gen::arbitrary<std::uint32_t>());
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::string> names;
  for (int v = 0; v < count; ++v) names.push_back("g" + std::to_string(v + 1));
  std::shuffle(names.begin(), names.end(), draw);
  std::string csv = "x,y,g1,g2,g3,g4\n";
  for (int i = 0; i < rows; ++i) {
    const double x = 20000 * unit(draw), y = 20000 * unit(draw);
    csv += std::to_string(x) + "," + std::to_string(y);
    for (int v = 0; v < 4; ++v) {
      const double w = v < count ? smooth[static_cast<std::size_t>(v)] : 0.0;
      csv += "," + std::to_string(w * x / 20000 + (1 - w) * unit(draw));
    }
    csv += "\n";
  }
  std::string vars;
  for (const auto& n : names) vars += (vars.empty() ? "\"" : ",\"") + n + "\"";
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "gc", csv, {"x", "y", "EPSG:32633"}, R"("vars":[)" + vars + R"(],"k":6)");
  RC_ASSERT(s.runs.at("gc").record.status == RunRecord::Status::ok);
  const Report report = builtOnce(s);
  std::vector<std::string> listed;
  for (const auto& block : report.results)
    if (const auto* table = std::get_if<Report::Table>(&block); table && listed.empty())
      for (const auto& row : table->rows) listed.push_back(row.at(0));
  RC_ASSERT(listed == names);
  for (const std::string& bullet : bulletsOf(report)) {
    if (!contains(bullet, " Mean GC is ") || contains(bullet, "for every variable")) continue;
    std::size_t at = 0;
    for (const auto& name : names) {
      at = bullet.find(" for " + name, at);
      RC_ASSERT(at != std::string::npos);
    }
  }
}

// A response of pure noise over noise covariates, where no κ should beat
// another: the report calls λ the lowest only where the run's own splits
// bear it out (its mean below every other κ's lowest split), as the κ–RMSE
// panel marks it, and otherwise says that no κ stands out.
KESTROW_PROPERTY(ReportNullProperty, GosCallsLambdaTheLowestOnlyBeyondTheSplitsSpread, 16, ()) {
  std::string csv = noisePoints("x,y,resp,c1,c2", *rc::gen::inRange(40, 121), 178000, 329000, 4000);
  // A skewed response puts its MAE well below its RMSE, where a gap in one
  // error read against a range in the other misjudges most.
  if (const int power = *rc::gen::element(1, 4, 8); power > 1) {
    std::string skewed;
    std::size_t at = 0;
    for (std::size_t line = 0; at < csv.size(); ++line) {
      const std::size_t end = csv.find('\n', at);
      std::string text = csv.substr(at, end - at);
      at = end + 1;
      if (line > 0) {
        const std::size_t a = text.find(',', text.find(',') + 1), b = text.find(',', a + 1);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", std::pow(std::stod(text.substr(a + 1, b - a - 1)), power));
        text = text.substr(0, a + 1) + buf + text.substr(b);
      }
      skewed += text + "\n";
    }
    csv = skewed;
  }
  // One split gives no spread to clear, and then no κ stands out.
  const int repeats_asked = *rc::gen::element(1, 3);
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "gos", csv, {"x", "y", "EPSG:28992"},
                                    R"("y":"resp","x":["c1","c2"],"kappas":[0.05,0.1,0.25,0.5,1],"nrepeat":)" +
                                        std::to_string(repeats_asked),
                                    "samples");
  const ReportRun& run = s.runs.at("gos");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  const auto kappa = *run.table("kappa_rmse");
  const auto repeats = *run.table("kappa_rmse_repeats");
  double lambda = NAN, mean = NAN;
  for (std::size_t i = 0; i < kappa.rowCount(); ++i)
    if (kappa.cell(i, "optimal") == std::optional<std::string_view>("TRUE")) {
      lambda = *CSVTable::number(kappa.cell(i, "kappa"));
      mean = *CSVTable::number(kappa.cell(i, "cv_rmse"));
    }
  RC_PRE(!std::isnan(lambda));
  bool reached = false;
  for (std::size_t j = 0; j < repeats.rowCount(); ++j) {
    const auto k = CSVTable::number(repeats.cell(j, "kappa"));
    const auto v = CSVTable::number(repeats.cell(j, "rmse"));
    if (k && v && std::isfinite(*v) && *k != lambda &&
        morvex::cmp::compare_within_rounding(mean, *v, std::fabs(*v)) >= 0)
      reached = true;
  }
  // A single split reaches nothing, and no κ stands out on it all the same.
  reached = reached || repeats_asked < 2;
  const Report report = builtOnce(s);
  std::size_t lowest = 0, within = 0;
  for (const std::string& bullet : bulletsOf(report)) {
    lowest += bullet.rfind("The cross-validation RMSE is lowest at", 0) == 0 ? 1 : 0;
    if (repeats_asked < 2)
      for (const char* change : {"reduces it by", "increases it by", "RMSE by"}) RC_ASSERT(!contains(bullet, change));
    within += bullet.rfind("The mean cross-validation RMSE is lowest at", 0) == 0 &&
                      contains(bullet, "no κ stands out as the optimum")
                  ? 1
                  : 0;
  }
  RC_ASSERT(lowest == (reached ? 0u : 1u));
  RC_ASSERT(within == (reached ? 1u : 0u));

  // A baseline's MAE or RMSE gap that GOS's own splits reach (their range, an
  // absolute RMSE gap) is never printed bare in the accuracy table as a
  // gain: it carries that word, or says no change where the two errors print
  // alike, or prints as nought.
  RC_PRE(repeats_asked >= 2);
  const auto accuracy = *run.table("accuracy");
  const auto [low, high] = gosSplitRange(run);
  const Report::Table* table = nullptr;
  for (const auto& b : report.results)
    if (const auto* t = std::get_if<Report::Table>(&b)) table = table ? table : t;
  RC_ASSERT(table != nullptr);
  std::optional<double> gosMAE, gosRMSE;
  std::size_t gosRow = 0;
  for (std::size_t i = 0; i < accuracy.rowCount(); ++i)
    if (accuracy.cell(i, "model") == std::optional<std::string_view>("GOS")) {
      gosMAE = CSVTable::number(accuracy.cell(i, "mae"));
      gosRMSE = CSVTable::number(accuracy.cell(i, "rmse"));
      gosRow = i;
    }
  RC_PRE(gosMAE && gosRMSE);
  for (std::size_t i = 0; i < accuracy.rowCount(); ++i) {
    if (accuracy.cell(i, "model") == std::optional<std::string_view>("GOS")) continue;
    for (const auto& [measure, own, cell] : {std::tuple{"mae", *gosMAE, 4u}, std::tuple{"rmse", *gosRMSE, 5u}}) {
      const auto base = CSVTable::number(accuracy.cell(i, measure));
      if (!base) continue;
      const double gap = std::fabs(*base - own);
      const std::string& shown = table->rows.at(i).at(cell);
      const bool alike = table->rows.at(i).at(cell - 2) == table->rows.at(gosRow).at(cell - 2) ||
                         morvex::cmp::equal_within_rounding(*base, own, 0);
      if (alike) RC_ASSERT(shown == "no change");
      // A gap clearly inside the range (rounding at its border aside).
      if (!alike && gap > 0 && gap < 0.999 * (high - low) && shown != "\u2013" &&
          shown.find_first_of("123456789") != std::string::npos)
        RC_ASSERT(contains(shown, ", within the spread of the splits"));
    }
  }
}

// A model and its copies, each moved by a few units in the last place or by
// up to 1e-12 of its size, beside (where drawn) a clearly worse model: their
// R² print alike, and R² has no test and (without folds) no spread, so
// neither sie's report nor dsi's names one of them the highest. Every
// sentence about the highest R² names them all, and never the worse model.
struct AlikeModelsCase {
  int rows = 0;
  // Copies of the base model, each off it by a few ulps or by 1e-12 of it.
  int copies = 0;
  bool byUlps = false;
  // A model clearly worse than the others beside them.
  bool worse = false;
  // Five folds give sie a paired test, which must not tell copies apart either.
  bool folded = false;
  std::uint32_t seed = 0;
  // Copies off by up to 1e-7 of the base instead of 1e-12: their θ₃ differ
  // in the seventh digit, as a new user's three models did.
  bool seventh = false;
};

void modelsThatPrintAlikeNameNoHighest(const AlikeModelsCase& c);

KESTROW_PROPERTY(ReportNullProperty, ModelsThatPrintAlikeNameNoHighestRSquared, 6, ()) {
  AlikeModelsCase c;
  c.rows = *rc::gen::inRange(40, 241);
  c.copies = *rc::gen::inRange(1, 4);
  c.byUlps = *rc::gen::arbitrary<bool>();
  c.worse = *rc::gen::arbitrary<bool>();
  c.folded = *rc::gen::arbitrary<bool>();
  c.seed = *rc::gen::arbitrary<std::uint32_t>();
  c.seventh = *rc::gen::arbitrary<bool>();
  modelsThatPrintAlikeNameNoHighest(c);
}

// The property's shrunk case at ten times its count: 40 rows on 5 folds, base
// and its copy beside a worse model. The report's "No model stands out by its
// mean fold R²: the highest, 0.970 for base and copy1, is not told from that
// of worse (-0.532) by a paired t test over the 5 folds (p = 0.088)." is
// true of folds of 8 rows; the property had taken any fold test's sentence
// for one telling the copies apart.
TEST(ReportNullProperty, ModelsThatPrintAlikeShrunkCasesHoldTheRule) {
  const AlikeModelsCase cases[] = {
      {40, 1, false, true, true, 5},
      // Found at ten times the count, seed 271828: 45 rows, base and one copy
      // off by a few ulps, whose windows overshoot alike. dsi said the same
      // overshooting sentence once for each of them, word for word.
      {45, 1, true, false, false, 37, false},
  };
  holdOnShrunkCases(cases, modelsThatPrintAlikeNameNoHighest);
}

void modelsThatPrintAlikeNameNoHighest(const AlikeModelsCase& c) {
  const auto [rows, copies, byUlps, worse, folded, seed, seventh] = c;
  std::mt19937_64 draw(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::string> names = {"base"};
  for (int c = 1; c <= copies; ++c) names.push_back("copy" + std::to_string(c));
  std::string header;
  for (const std::string& n : names) header += "," + n;
  if (worse) header += ",worse";
  std::string sieCsv = "x,y,z" + header + (folded ? ",fold\n" : "\n"), dsiCsv = "lon,lat,z" + header + "\n";
  for (int i = 0; i < rows; ++i) {
    const double u = unit(draw), v = unit(draw);
    const double trend = 3 * std::sin(6 * u) + 2 * std::cos(5 * v);
    const double z = trend + (unit(draw) - 0.5);
    const double base = trend + 0.6 * (unit(draw) - 0.5);
    std::string cells;
    char buf[64];
    std::snprintf(buf, sizeof buf, ",%.17g", base);
    cells += buf;
    for (int c = 0; c < copies; ++c) {
      double m = base;
      if (byUlps)
        for (int k = static_cast<int>(draw() % 6); k > 0; --k) m = std::nextafter(m, draw() % 2 ? INFINITY : -INFINITY);
      else
        m += std::fabs(base) * (seventh ? 1e-7 : 1e-12) * (2 * unit(draw) - 1);
      std::snprintf(buf, sizeof buf, ",%.17g", m);
      cells += buf;
    }
    if (worse) {
      std::snprintf(buf, sizeof buf, ",%.17g", 0.2 * trend + 6 * (unit(draw) - 0.5));
      cells += buf;
    }
    char head[160];
    std::snprintf(head, sizeof head, "%.3f,%.3f,%.17g", 500000 + 40000 * u, 600000 + 40000 * v, z);
    sieCsv += head + cells + (folded ? "," + std::string(1, "ABCDE"[i % 5]) + "\n" : "\n");
    std::snprintf(head, sizeof head, "%.6f,%.6f,%.17g", 5 + 0.4 * u, 50 + 0.4 * v, z);
    dsiCsv += head + cells + "\n";
  }
  std::string models;
  for (const std::string& n : names) models += std::string(models.empty() ? "" : ",") + "\"" + n + "\"";
  if (worse) models += ",\"worse\"";
  const auto check = [&](const Report& report, const std::string& tool) {
    // Figures said to print alike are given the reason a printed value may
    // hide a difference once, however many sentences say them alike (a
    // second time is a clause said twice, which builtOnce refuses).
    std::size_t alike = 0, reasons = 0;
    for (const std::string& bullet : bulletsOf(report)) {
      alike += contains(bullet, "three decimals do not tell apart") || contains(bullet, "not told apart by three decimals");
      reasons += contains(bullet, "a printed value may be off by up to half a unit of its last decimal");
    }
    RC_ASSERT(reasons == (alike > 0 ? 1u : 0u));
    for (const std::string& bullet : bulletsOf(report)) {
      RC_ASSERT(!contains(bullet, "has the highest R"));
      // The fold test's sentence names "the highest" before its value: the
      // copies lead together there, and the model it is not told from, or
      // that the test puts above them, is none of them.
      if (contains(bullet, "mean fold R") && contains(bullet, "the highest,") && contains(bullet, "paired t test")) {
        const std::size_t of = bullet.find("that of ");
        RC_ASSERT(of != std::string::npos);
        const std::string leaders = bullet.substr(0, of);
        const std::string other = bullet.substr(of + 8, bullet.find(" (", of) - of - 8);
        RC_ASSERT(other == "worse");
        for (const std::string& n : names) RC_ASSERT(contains(leaders, " " + n));
      }
      if (!contains(bullet, "highest R") && !contains(bullet, "same R")) continue;
      RC_TAG(tool + (contains(bullet, "that three decimals do not tell apart") ? ": alike as printed" : ": within rounding"));
      for (const std::string& n : names) RC_ASSERT(contains(bullet, n));
      RC_ASSERT(!contains(bullet, "worse"));
    }
  };
  {
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "sie", sieCsv, {"x", "y", "EPSG:2157"},
                                      R"("y":"z","pred":[)" + models + R"(],"coord_x":"x","coord_y":"y")" +
                                          (folded ? R"(,"fold":"fold")" : ""));
    RC_ASSERT(s.runs.at("sie").record.status == RunRecord::Status::ok);
    check(builtOnce(s), "sie");
  }
  {
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "dsi", dsiCsv, {"lon", "lat", "EPSG:4326"},
                                      R"("lon":"lon","lat":"lat","y":"z","models":[)" + models +
                                          R"(],"model_input":"predictions")");
    RC_ASSERT(s.runs.at("dsi").record.status == RunRecord::Status::ok);
    const Report report = builtOnce(s);
    check(report, "dsi");
    // θ₃ has no test: all the models are said to have one θ₃ only where
    // their θ₃ lie within rounding of each other, and to have θ₃ that may be
    // one where they only print alike.
    const auto accuracy = *s.runs.at("dsi").table("accuracy");
    std::vector<double> theta;
    for (std::size_t i = 0; i < accuracy.rowCount(); ++i)
      theta.push_back(CSVTable::number(accuracy.cell(i, "theta_max")).value_or(NAN));
    const auto [lo, hi] = std::minmax_element(theta.begin(), theta.end());
    const bool withinRounding = *hi - *lo <= 64 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(*hi));
    char printedLo[32], printedHi[32];
    std::snprintf(printedLo, sizeof printedLo, "%.3f", *lo);
    std::snprintf(printedHi, sizeof printedHi, "%.3f", *hi);
    const bool printAlike = std::string(printedLo) == printedHi;
    bool saidOne = false, saidMayBe = false;
    for (const std::string& bullet : bulletsOf(report)) {
      saidOne = saidOne || bullet.rfind("All the models remove the same share", 0) == 0 ||
                bullet.rfind("All the models have the same θ₃", 0) == 0;
      saidMayBe = saidMayBe || (bullet.rfind("All the models ", 0) == 0 &&
                                contains(bullet, "that three decimals do not tell apart") && contains(bullet, "θ₃"));
    }
    RC_TAG(saidOne ? "θ₃ one share" : saidMayBe ? "θ₃ alike as printed" : "θ₃ apart or not compared");
    RC_ASSERT(!(saidOne && saidMayBe));
    if (saidOne) RC_ASSERT(withinRounding);
    if (saidMayBe) RC_ASSERT(printAlike && !withinRounding);
    // Copies alone print alike: one of the two is said, as θ ranks them.
    if (!worse && printAlike && accuracy.column("theta_rank") && CSVTable::number(accuracy.cell(0, "theta_rank")))
      RC_ASSERT(saidOne || saidMayBe);
  }
}

// The two-sided p of the difference of two residual Moran's I on n points,
// each standard error recovered from its I, its expectation −1/(n − 1) and
// the upper-tail p the run states, written out here apart from the
// comparison module it checks; NaN where none can be recovered.
double moranDifferenceP(double ia, double pa, double ib, double pb, double n) {
  const boost::math::normal_distribution<double> normal;
  const auto se = [&](double i, double p) -> double {
    if (!(p > 0 && p < 1)) return NAN;
    const double s = (i + 1 / (n - 1)) / boost::math::quantile(boost::math::complement(normal, p));
    return std::isfinite(s) && s > 0 ? s : NAN;
  };
  const double sa = se(ia, pa), sb = se(ib, pb);
  if (std::isnan(sa) || std::isnan(sb)) return NAN;
  return 2 * boost::math::cdf(boost::math::complement(normal, std::fabs(ia - ib) / std::hypot(sa, sb)));
}

// A response with a smooth spatial trend and models that each predict the
// trend with noise of one size drawn apart, so that their residual Moran's I
// differ by chance alone; now and then a planted model that predicts only the
// response's mean and so keeps all its autocorrelation. θ₃ names a model as
// removing the most (or starting its order) only where that model's residual
// Moran's I differs from every other's beyond their standard errors; the
// one model that predicts the trend beside the planted one is named. No
// model's random errors are said to overshoot in its local windows.
KESTROW_PROPERTY(ReportNullProperty, DsiSinglesOutByThetaOnlyWhereResidualMoransIDiffer, 8, ()) {
  const int rows = *rc::gen::inRange(80, 601);
  const int models = *rc::gen::inRange(1, 4);
  const bool planted = models == 1 || *rc::gen::arbitrary<bool>();
  // A model that predicts the trend shrunk a little, so that its residuals
  // hold a little more structure than the response, within chance.
  const bool widens = *rc::gen::arbitrary<bool>();
  std::mt19937_64 draw(*rc::gen::arbitrary<std::uint32_t>());
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::string> names;
  for (int m = 1; m <= models; ++m) names.push_back("m" + std::to_string(m));
  if (planted) names.push_back("keeps");
  if (widens) names.push_back("wide");
  std::string csv = "lon,lat,z";
  for (const std::string& n : names) csv += "," + n;
  csv += "\n";
  for (int i = 0; i < rows; ++i) {
    const double u = unit(draw), v = unit(draw);
    const double trend = 3 * std::sin(6 * u) + 2 * std::cos(5 * v);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.6f,%.6f,%.17g", 5 + 0.4 * u, 50 + 0.4 * v, trend + (unit(draw) - 0.5));
    csv += buf;
    for (int m = 0; m < models; ++m) {
      std::snprintf(buf, sizeof buf, ",%.17g", trend + (unit(draw) - 0.5));
      csv += buf;
    }
    if (planted) csv += ",0.5";
    if (widens) {
      std::snprintf(buf, sizeof buf, ",%.17g", -0.03 * trend);
      csv += buf;
    }
    csv += "\n";
  }
  std::string list;
  for (const std::string& n : names) list += std::string(list.empty() ? "" : ",") + "\"" + n + "\"";
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "dsi", csv, {"lon", "lat", "EPSG:4326"},
                                    R"("lon":"lon","lat":"lat","y":"z","models":[)" + list +
                                        R"(],"model_input":"predictions")");
  const ReportRun& run = s.runs.at("dsi");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  const auto dsi = *run.table("dsi");
  std::map<std::string, std::pair<double, double>> moran;
  for (std::size_t i = 0; i < dsi.rowCount(); ++i)
    moran[std::string(*dsi.cell(i, "model"))] = {CSVTable::number(dsi.cell(i, "deltar_moran")).value_or(NAN),
                                                 CSVTable::number(dsi.cell(i, "moran_p_resid")).value_or(NAN)};
  const double n = CSVTable::number(run.table("summary")->cell(0, "n")).value_or(NAN);
  const auto apart = [&](const std::string& a, const std::string& b) {
    const double p = moranDifferenceP(moran.at(a).first, moran.at(a).second, moran.at(b).first, moran.at(b).second, n);
    return !(p >= morvex::cmp::kAlpha);
  };
  // One order in every table the run writes.
  const auto firstColumn = [&](const char* name) {
    std::vector<std::string> out;
    const auto t = *run.table(name);
    for (std::size_t i = 0; i < t.rowCount(); ++i) out.emplace_back(*t.cell(i, "model"));
    return out;
  };
  RC_ASSERT(firstColumn("dsi") == firstColumn("accuracy"));
  RC_ASSERT(firstColumn("delta_eta") == firstColumn("accuracy"));
  const double i0 = CSVTable::number(dsi.cell(0, "delta0_moran")).value_or(NAN);
  const double p0 = CSVTable::number(dsi.cell(0, "moran_p_data")).value_or(NAN);
  // More structure than the response holds is said only of residuals whose
  // I exceeds the response's beyond both standard errors.
  const auto adds = [&](const std::string& m) {
    const double p = moranDifferenceP(moran.at(m).first, moran.at(m).second, i0, p0, n);
    return moran.at(m).first > i0 && p < morvex::cmp::kAlpha;
  };
  const auto accuracy = *run.table("accuracy");
  std::map<std::string, std::optional<double>> rank, r2;
  for (std::size_t i = 0; i < accuracy.rowCount(); ++i) {
    rank[std::string(*accuracy.cell(i, "model"))] = CSVTable::number(accuracy.cell(i, "theta_rank"));
    r2[std::string(*accuracy.cell(i, "model"))] = CSVTable::number(accuracy.cell(i, "R2"));
  }
  std::optional<std::vector<std::string>> named;
  bool none = false, overshoots = false;
  for (const std::string& bullet : bulletsOf(builtOnce(s))) {
    RC_LOG() << bullet << "\n";
    overshoots = overshoots || bullet.rfind("m1 overshoots", 0) == 0;
    for (const std::string& m : names) {
      if (bullet.rfind(m + " leaves more structure than the response holds", 0) == 0) RC_ASSERT(adds(m));
      // A rank by θ₃ is the run's, tied models sharing it, and none for a
      // model the run does not rank.
      if (const std::string lead = m + " has the highest R² ("; bullet.rfind(lead, 0) == 0) {
        if (const std::size_t at = bullet.find(") and ranks "); at != std::string::npos) {
          RC_ASSERT(rank.at(m).has_value());
          RC_ASSERT(bullet.substr(at + 12, bullet.find(" of ", at + 12) - at - 12) ==
                    std::to_string(static_cast<int>(*rank.at(m))));
          bool tied = false;
          for (const auto& [other, k] : rank) tied = tied || (other != m && k && *k == *rank.at(m));
          RC_ASSERT(tied == (bullet.find(", tied with ") != std::string::npos));
        }
      }
      // A model named as removing the most while worse than the mean says so.
      if (bullet.rfind(m + " removes the most spatial structure", 0) == 0 && r2.at(m))
        RC_ASSERT(!(*r2.at(m) < -0.0005));
    }
    none = none || bullet.rfind("No model is singled out by θ₃", 0) == 0;
    std::size_t end = std::string::npos;
    if (const std::string lead = "By θ₃ the order runs from "; bullet.rfind(lead, 0) == 0) {
      end = bullet.find(" (");
      named = std::vector<std::string>{};
      for (const std::string& m : names)
        if (bullet.substr(lead.size(), end - lead.size()).find(m) != std::string::npos) named->push_back(m);
    } else if (end = bullet.find(" the most spatial structure"); end != std::string::npos) {
      named = std::vector<std::string>{};
      for (const std::string& m : names)
        if (bullet.substr(0, end).find(m) != std::string::npos) named->push_back(m);
    }
  }
  RC_ASSERT(!(named && none));
  if (named)
    for (const std::string& top : *named)
      for (const std::string& other : names)
        if (std::find(named->begin(), named->end(), other) == named->end()) RC_ASSERT(apart(top, other));
  // Random errors test significantly negative at the test's own level: m1
  // then overshoots, and θ₃ ranks it not.
  if (planted && models == 1 && !overshoots) RC_ASSERT(named == std::optional<std::vector<std::string>>({"m1"}));
  RC_TAG(named ? "named" : none ? "none singled out" : "no θ₃ sentence");
  // Random errors dip below 0 in many windows, and their local DSI above 1
  // there: no note calls that overshooting.
  std::string log;
  for (const std::string& line : run.logLines()) log += line + "\n";
  RC_ASSERT(contains(log, "Computed: "));
  if (contains(log, "Negative eta for: "))
    for (const std::string& m : names)
      if (contains(log, "Negative eta for: " + m) || contains(log, ", " + m + ".")) RC_ASSERT(adds(m));
  RC_ASSERT(!contains(log, "': above 1 in"));
}

// The two-sided p of Student's paired t test of a against b, written out
// here apart from the comparison module it checks.
double pairedP(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = a.size();
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += a[i] - b[i];
  mean /= static_cast<double>(n);
  double ss = 0;
  for (std::size_t i = 0; i < n; ++i) ss += (a[i] - b[i] - mean) * (a[i] - b[i] - mean);
  const double t = mean / std::sqrt(ss / static_cast<double>(n - 1) / static_cast<double>(n));
  return 2 * boost::math::cdf(boost::math::complement(
                 boost::math::students_t_distribution<double>(static_cast<double>(n - 1)), std::fabs(t)));
}

// Models of pure noise beside a response, in 3 to 8 folds the models share,
// and now and then a planted model (the response with a little noise): a
// model is said to have the highest mean fold R² only where a paired t test
// over the folds tells it from every other model at 0.05, so that on noise
// one is named no more often than the test's level allows; the planted one,
// far ahead in every fold, is named. E is compared on the same folds: on a
// response with a trend, read at 5 bins on coarse grids where E says
// something, models that each hold half the trend differ in E by their draws
// alone, and one explains the most only where the same test of E over the
// folds bears it out; the planted one does.
struct SieFoldCase {
  int rows = 0;
  int models = 0;
  int folds = 0;
  bool planted = false;  // a model that is the response with a little noise
  bool trended = false;
  std::uint32_t seed = 0;
};

void sieNamesAHighestOnlyWhereTheFoldsBearItOut(const SieFoldCase& c);

KESTROW_PROPERTY(ReportNullProperty, SieNamesAHighestMeanFoldR2OnlyWhereAPairedTestOverTheFoldsBearsItOut, 20, ()) {
  SieFoldCase c;
  c.rows = *rc::gen::inRange(60, 301);
  c.models = *rc::gen::inRange(2, 5);
  c.folds = *rc::gen::inRange(3, 9);
  c.planted = *rc::gen::weightedOneOf<bool>({{3, rc::gen::just(false)}, {1, rc::gen::just(true)}});
  c.trended = *rc::gen::arbitrary<bool>();
  c.seed = *rc::gen::arbitrary<std::uint32_t>();
  sieNamesAHighestOnlyWhereTheFoldsBearItOut(c);
}

// The property's shrunk cases: 202 rows in 5 folds, where the folds' test of
// E cannot tell the planted model from the other (p = 0.119); 198 rows in 3
// folds, where two tied leaders are not told from a third (p = 0.630), a
// sentence the property's reader had taken for one leader's; and rivals
// named together, below.
TEST(ReportNullProperty, SieFoldShrunkCasesHoldTheRule) {
  const SieFoldCase cases[] = {
      {202, 2, 5, true, true, 85748922},
      {198, 3, 3, false, true, 304171},
      // 128 rows in 3 folds: m3's E of 0.455 is not told from m1's and m2's,
      // which both print 0.340 and are named together ("those of m1 and m2
      // (0.340 each)"), a sentence the property's reader had known in its
      // singular form alone.
      {128, 3, 3, false, true, 13285869},
  };
  holdOnShrunkCases(cases, sieNamesAHighestOnlyWhereTheFoldsBearItOut);
}

void sieNamesAHighestOnlyWhereTheFoldsBearItOut(const SieFoldCase& c) {
  const auto [rows, models, folds, planted, trended, seed] = c;
  std::mt19937_64 draw(seed);
  std::normal_distribution<double> normal(0, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  std::string csv = "x,y,z,fold";
  for (int m = 1; m <= models; ++m) csv += ",m" + std::to_string(m);
  if (planted) csv += ",good";
  csv += "\n";
  for (int i = 0; i < rows; ++i) {
    char buf[160];
    const double u = unit(draw), v = unit(draw);
    const double trend = trended ? 3 * std::sin(6 * u) + 2 * std::cos(5 * v) : 0;
    const double z = 10 + trend + (trended ? 0.5 : 1) * normal(draw);
    std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.17g,%d", 500000 + 40000 * u, 600000 + 60000 * v, z, i % folds + 1);
    csv += buf;
    for (int m = 0; m < models; ++m) {
      std::snprintf(buf, sizeof buf, ",%.17g", 10 + 0.5 * trend + (trended ? 0.8 : 1) * normal(draw));
      csv += buf;
    }
    if (planted) {
      std::snprintf(buf, sizeof buf, ",%.17g", z + 0.2 * normal(draw));
      csv += buf;
    }
    csv += "\n";
  }
  std::string pred;
  for (int m = 1; m <= models; ++m) pred += std::string(m > 1 ? "," : "") + "\"m" + std::to_string(m) + "\"";
  if (planted) pred += ",\"good\"";
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                    R"("y":"z","pred":[)" + pred + R"(],"coord_x":"x","coord_y":"y","fold":"fold")" +
                                        (trended ? R"(,"nbins":5,"scales":[2,3])" : ""));
  const ReportRun& run = s.runs.at("sie");
  RC_ASSERT(run.record.status == RunRecord::Status::ok);
  // Each model's fold R² and E, fold by fold, from the run's own table.
  std::map<std::string, std::map<std::string, double>> byModel, eByModel;
  const auto table = *run.table("folds");
  for (std::size_t i = 0; i < table.rowCount(); ++i) {
    const std::string model(*table.cell(i, "model")), fold(*table.cell(i, "fold"));
    byModel[model][fold] = CSVTable::number(table.cell(i, "R2")).value_or(NAN);
    eByModel[model][fold] = CSVTable::number(table.cell(i, "E")).value_or(NAN);
  }
  const auto foldValues = [](const std::map<std::string, double>& ofModel) {
    std::vector<double> v;
    for (const auto& [fold, x] : ofModel) v.push_back(x);
    return v;
  };
  const auto values = [&](const std::string& model) { return foldValues(byModel.at(model)); };
  std::optional<std::string> named, namedByE;
  bool eSaysLittle = false, saidWorse = false;
  for (const std::string& bullet : bulletsOf(builtOnce(s))) {
    RC_LOG() << bullet << "\n";
    const std::string lead = "The highest mean fold R² is that of ";
    if (const auto at = bullet.find(lead); at != std::string::npos)
      named = bullet.substr(at + lead.size(), bullet.find(" (", at) - at - lead.size());
    if (const auto at = bullet.find(" explains the most spatial information"); at != std::string::npos)
      namedByE = bullet.substr(0, at);
    // A model named the least by E lies above its chance level, as the most does.
    if (const auto at = bullet.find(" the least ("); at != std::string::npos && contains(bullet, "spatial information")) {
      const std::size_t from = bullet.rfind("; ", at);
      RC_ASSERT(from != std::string::npos);
      const std::string least = bullet.substr(from + 2, at - from - 2);
      const auto sie = *run.table("sie");
      for (std::size_t i = 0; i < sie.rowCount(); ++i)
        if (sie.cell(i, "model") && std::string(*sie.cell(i, "model")) == least && sie.cell(i, "E_chance")) {
          const double e = CSVTable::number(sie.cell(i, "E")).value_or(NAN);
          const double chance = CSVTable::number(sie.cell(i, "E_chance")).value_or(NAN);
          RC_ASSERT(e > chance);
        }
    }
    eSaysLittle = eSaysLittle || contains(bullet, "E says little");
    saidWorse = saidWorse || contains(bullet, "No model predicts better than the mean of the observations: the "
                                              "highest mean fold R²");
  }
  // Named only where the test bears the claim out: significant, and in its
  // direction, the named model's fold values above every other's.
  const auto foldMeanOf = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  if (namedByE) {
    RC_ASSERT(eByModel.count(*namedByE) == 1u);
    const std::vector<double> mine = foldValues(eByModel.at(*namedByE));
    for (const auto& [other, e] : eByModel)
      if (other != *namedByE) {
        RC_ASSERT(pairedP(mine, foldValues(e)) < morvex::cmp::kAlpha);
        RC_ASSERT(foldMeanOf(mine) > foldMeanOf(foldValues(e)));
      }
  }
  // The planted model is named by E wherever the folds' paired test of its E
  // tells it from every other's; with few rows to a fold that test may not
  // (202 rows in 5 folds: good's fold E 0.467 beside 0.201, p = 0.119), and
  // then no other model is named in its place.
  if (trended && planted && folds >= 5 && rows >= 40 * folds) {
    RC_ASSERT(!eSaysLittle);
    bool toldApart = true;
    for (const auto& [other, e] : eByModel)
      if (other != "good") toldApart = toldApart && pairedP(foldValues(eByModel.at("good")), foldValues(e)) < morvex::cmp::kAlpha;
    RC_ASSERT(!namedByE || *namedByE == "good");
    if (toldApart) RC_ASSERT(namedByE == std::optional<std::string>("good"));
  }
  if (named) {
    RC_ASSERT(byModel.count(*named) == 1u);
    for (const auto& [other, r2] : byModel)
      if (other != *named) {
        RC_ASSERT(pairedP(values(*named), values(other)) < morvex::cmp::kAlpha);
        RC_ASSERT(foldMeanOf(values(*named)) > foldMeanOf(values(other)));
      }
  }
  // The highest mean, where the test tells it from every other, is named.
  const auto meanOf = [&](const std::string& model) {
    const std::vector<double> v = values(model);
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  std::string top = byModel.begin()->first;
  for (const auto& [model, r2] : byModel)
    if (meanOf(model) > meanOf(top)) top = model;
  bool supported = true;
  for (const auto& [other, r2] : byModel)
    if (other != top) supported = supported && pairedP(values(top), values(other)) < morvex::cmp::kAlpha;
  // Unless it reads below 0: then no model predicts better than the mean, and
  // the report says so.
  const bool belowZero = meanOf(top) < -0.0005;
  if (named) RC_ASSERT(!belowZero);
  if (saidWorse) RC_ASSERT(belowZero);
  if (supported && belowZero) RC_ASSERT(saidWorse);
  if (supported && !belowZero) RC_ASSERT(named == std::optional<std::string>(top));
  // Far ahead in every fold of 40 rows or more, the planted model always is.
  if (planted && folds >= 5 && rows >= 40 * folds) RC_ASSERT(named == std::optional<std::string>("good"));

  // E on all observations and E within the folds are on different scales:
  // the report says so beside the table's fold spread, and a sentence that
  // rests on the folds' test of E gives the folds' means it compares, as
  // folds.csv holds them, beside the values it names.
  const auto printed = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return std::string(buf);
  };
  const auto eMeanOf = [&](const std::string& model) {
    double sum = 0;
    for (const auto& [fold, e] : eByModel.at(model)) sum += e;
    return sum / static_cast<double>(eByModel.at(model).size());
  };
  const auto sie = *run.table("sie");
  std::vector<double> foldEs, wholeEs;
  std::map<std::string, double> r2Of, r2SpreadOf;
  for (std::size_t i = 0; i < sie.rowCount(); ++i) {
    const std::string model(*sie.cell(i, "model"));
    foldEs.push_back(eMeanOf(model));
    wholeEs.push_back(CSVTable::number(sie.cell(i, "E")).value_or(NAN));
    r2Of[model] = CSVTable::number(sie.cell(i, "R2")).value_or(NAN);
    r2SpreadOf[model] = CSVTable::number(sie.cell(i, "R2_se")).value_or(NAN);
  }
  const auto span = [&](const std::vector<double>& v) {
    const std::string a = printed(*std::min_element(v.begin(), v.end())), b = printed(*std::max_element(v.begin(), v.end()));
    return a == b ? a : a + " to " + b;
  };
  bool scalesSaid = false;
  const std::vector<std::string> bullets = bulletsOf(builtOnce(s));
  for (const std::string& bullet : bullets) {
    if (contains(bullet, "The table’s fold spread of E is that of E recomputed within each fold"))
      scalesSaid = contains(bullet, "whose mean over the folds is " + span(foldEs) + ", beside " + span(wholeEs) +
                                        " for E on all observations");
    const std::string lead = "No model stands out by its E: the largest, ";
    // Not told apart by the test, or put below another by it.
    const bool reversed = contains(bullet, "where a paired t test of E puts");
    if (bullet.rfind(lead, 0) != 0 || !(reversed || contains(bullet, "by a paired t test of E over the"))) continue;
    // Rivals printed alike are named together: "those of m1 and m2 (0.340 each)".
    const bool rivalsAlike = !reversed && contains(bullet, ", is not told from those of ");
    const std::string against = reversed      ? ", does not lie above that of "
                                : rivalsAlike ? ", is not told from those of "
                                              : ", is not told from that of ";
    const std::size_t forAt = bullet.find(" for ", lead.size()), fromAt = bullet.find(against);
    RC_ASSERT(forAt != std::string::npos && fromAt != std::string::npos);
    // Names listed as a sentence gives them ("m2 and m3", "m1, m2 and m4").
    const auto namesIn = [](std::string rest) {
      std::vector<std::string> names;
      while (!rest.empty()) {
        const std::size_t cut = std::min(rest.find(", "), rest.find(" and "));
        names.push_back(rest.substr(0, cut));
        rest = cut == std::string::npos ? std::string() : rest.substr(rest.find(' ', cut + 1) + 1);
      }
      return names;
    };
    // Tied leaders are named together ("m2 and m3"); the test's means are
    // those of one of them and of one model it is not told from.
    const std::vector<std::string> leaders = namesIn(bullet.substr(forAt + 5, fromAt - forAt - 5));
    const std::size_t otherAt = fromAt + against.size();
    const std::vector<std::string> others = namesIn(bullet.substr(otherAt, bullet.find(" (", otherAt) - otherAt));
    RC_ASSERT(others.size() >= (rivalsAlike ? 2u : 1u));
    if (!rivalsAlike) RC_ASSERT(others.size() == 1u);
    bool meansSaid = false;
    for (const std::string& other : others) {
      RC_ASSERT(eByModel.count(other) == 1u);
      for (const std::string& best : leaders) {
        RC_ASSERT(eByModel.count(best) == 1u);
        meansSaid = meansSaid || contains(bullet, "whose means are " + printed(eMeanOf(best)) + " and " +
                                                      printed(eMeanOf(other)) + ":");
        if (reversed) RC_ASSERT(eMeanOf(other) > eMeanOf(best));
      }
    }
    RC_ASSERT(meansSaid);
    if (leaders.size() > 1) RC_TAG("tied leaders not told from another over the folds");
    if (rivalsAlike) RC_TAG("rivals printed alike not told from the leader over the folds");
  }
  RC_ASSERT(scalesSaid);
  // Every model whose mean fold R² reads below 0 beyond its own fold spread
  // is said to predict worse than the mean, by name or as one of all; one
  // within that spread of 0 is at the mean's level, and never said worse.
  for (const auto& [model, r2] : r2Of) {
    if (!(r2 < -0.0005)) continue;
    if (const double spread = r2SpreadOf.at(model); spread >= 0 && !(r2 + spread < 0)) {
      for (const std::string& b : bullets)
        RC_ASSERT(!(contains(b, kWorseWithinTheFolds) && contains(b, model)));
      RC_TAG("R² below 0 within its fold spread");
      continue;
    }
    RC_ASSERT(std::any_of(bullets.begin(), bullets.end(), [&](const std::string& b) {
      return contains(b, "No model predicts better than the mean of the observations") ||
             (contains(b, kWorseWithinTheFolds) && contains(b, model));
    }));
  }
  RC_TAG(planted ? "planted" : named ? "noise, named" : "noise, none named");
  if (trended) RC_TAG(planted ? "trend, planted" : namedByE ? "trend, named by E" : "trend, none named by E");
}

}  // namespace
}  // namespace kestrow::report
