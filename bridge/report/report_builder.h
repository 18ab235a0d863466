#pragma once
// The report builder: turns the finished runs of one method into a Report,
// with one narrative per method. This header holds the frame every narrative
// shares: the figures a report asks the host for, the draft that numbers
// figures and tables, the run and table lookups, ranking, input descriptions,
// seeds, the information table and the references.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comparisons.h"
#include "report/report.h"
#include "report/report_sources.h"

namespace kestrow::report {

struct PlannedFigure {
  std::string tool;
  std::string output;
  friend bool operator==(const PlannedFigure&, const PlannedFigure&) = default;
};

using InfoRows = std::vector<std::pair<std::string, std::string>>;

struct ReportBuilder {
  static constexpr std::size_t maxRows = 30;

  // The result blocks of one report, with its figure and table numbers.
  class Draft {
   public:
    explicit Draft(const ReportSources& sources) : s(sources) {}
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    const ReportSources& s;
    std::vector<Report::Block> blocks;
    int figures = 0;
    int tables = 0;

    // True when the sources hold an image entry for the pair, available or not.
    bool figure(const std::string& tool, const std::string& output, const std::string& caption);
    bool figure(const std::string& tool, const std::string& output,
                const std::function<std::string(const ReportImage&)>& caption);
    // The table's number, or nothing for no rows.
    std::optional<int> table(const std::string& caption, std::vector<std::string> header,
                             std::vector<std::vector<std::string>> rows);
    // The same for a table whose rows carry their values in the `values`
    // columns: a row with none of them is left out, at most `keep` rows are
    // kept, and when rows were given but none carries a value, one note says
    // so in place of the table.
    std::optional<int> table(const std::string& caption, std::vector<std::string> header,
                             std::vector<std::vector<std::string>> rows, const std::vector<std::size_t>& values,
                             std::size_t keep = SIZE_MAX);

    // A sentence on figures that print alike, rendered from `key`: its
    // {why} says that a printed value may hide a difference the first time
    // the report needs it, and is left out of every later such sentence, so
    // that the report gives that reason once.
    std::string printedAlike(const std::string& key, toolkit::TextArguments arguments);

   private:
    bool printingSaid_ = false;
  };

  struct Top {
    std::vector<std::string> names;
    double value = 0;
  };

  // The three runs of a selection toolset and what their reports derive from
  // them (report/selection_steps.h).
  struct Steps;

  // ---- entry points ----
  static std::vector<PlannedFigure> plannedFigures(const toolkit::ToolManifest& method);
  // The chart outputs of `run` a planned figure stands for: the map pages
  // "selectedmaps_1" ... "selectedmaps_N" for "selectedmaps", else the output.
  static std::vector<std::string> figureOutputs(const PlannedFigure& planned, const ReportRun& run);
  // The map pages of a prediction run, numbered as the run counts them.
  static std::vector<std::string> selectedMapPages(const ReportRun& run);
  // The method's narrative followed by what its runs said beside their results.
  static Report build(const ReportSources& sources);
  static Report narrative(const ReportSources& sources);
  // Every warning and note of the method's runs, under a heading of their own
  // at the end of the results; nothing when the runs said none.
  static void addNotices(const ReportSources& sources, Report& report);
  // The claim a notice opens with, read from its English wording in every
  // language (its words before the first colon, three or more, each with a
  // letter); a notice whose claim the report's own sections open with is
  // left out. Empty where it opens with no claim.
  static std::string openingClaim(const toolkit::LocalizedText& text);

  // ---- narratives ----
  static Report sie(const ReportSources& sources);
  static Report opgd(const ReportSources& sources);
  static Report lisp(const ReportSources& sources);
  static Report gc(const ReportSources& sources);
  static Report gos(const ReportSources& sources);
  static Report dsi(const ReportSources& sources);
  // The decomposition table of a dsi run and its note; nothing without one.
  static void dsiDeltaEta(Draft& draft, const ReportRun& run);
  static Report gcf(const ReportSources& sources);
  static Report secondDimension(const ReportSources& sources, const std::string& short_, const std::string& subtitle);

  // ---- shared pieces ----
  static std::vector<std::string> toolIDs(const toolkit::ToolManifest& manifest);
  static const ReportRun& run(const ReportSources& sources, const std::string& tool);
  static CSVTable need(std::optional<CSVTable> table, const std::string& what);
  static CSVTable need(std::optional<CSVTable> table, const toolkit::LocalizedText& what);
  // The extreme of a column and every row holding it: values within rounding
  // of it, and, where `decimals` is given, values that print alike at that
  // many decimals (figures without a test, which a reader tells apart by
  // their digits alone).
  static std::optional<Top> top(const std::vector<CSVRow>& rows, std::string_view column, std::string_view name,
                                bool lowest = false, int decimals = -1);
  // Whether two figures of a report are one value within their rounding, or
  // alike at `decimals` decimals where that is given.
  static bool same(double a, double b, int decimals = -1);
  // Items from the largest key to the smallest, keys within rounding of
  // each other keeping the items' order, missing keys last.
  template <class T, class Key>
    requires std::invocable<Key&, const T&>
  static std::vector<T> ranked(std::vector<T> items, Key key);
  // By a column; where `decimals` is given, values that print alike at that
  // many decimals keep the rows' order too.
  static std::vector<CSVRow> ranked(const std::vector<CSVRow>& rows, std::string_view column, int decimals = -1);
  static std::vector<CSVRow> ranked(const std::vector<CSVRow>& rows, std::string_view column,
                                    morvex::cmp::Printing printing);
  static std::optional<std::string> described(const ReportSources& sources, const InputRecord* input,
                                              const std::optional<RowUse>& use);
  // One input of a run's data row: the layer it names and its description.
  struct DataPart {
    std::string role;  // the form's label of the input's parameter
    std::string name;
    std::string text;
  };
  static std::optional<DataPart> dataPart(const ReportSources& sources, const ReportRun& run,
                                          const InputRecord* input, const std::optional<RowUse>& use);
  // The parts joined with "; "; each says its role when two name the same
  // layer, which the names alone would not tell apart.
  static std::string dataText(const std::vector<DataPart>& parts);
  static std::vector<std::string> randomSeeds(const ReportSources& sources);
  // The unit of the lengths measured in a layer's coordinates, by the id of
  // the layer parameter that the manifest's `unitOf` names.
  using Units = std::map<std::string, std::string, std::less<>>;
  // `shown` names the parameters whose values the narrative's own rows give.
  static InfoRows info(const ReportSources& sources, const InfoRows& rows, const std::vector<std::string>& shown = {},
                       const Units& units = {});
  // Every setting of the method's runs that changes their numbers, as
  // "label = value" joined with "; ", each line once; the fields a run used
  // among them unless `shown` names them.
  static std::string settings(const ReportSources& sources, const std::vector<std::string>& shown = {},
                              const Units& units = {});
  // One setting's value as the report writes it; nothing for a parameter that
  // names a layer, a file or a seed, or a value of the wrong kind.
  static std::optional<std::string> settingText(const toolkit::Param& param, const toolkit::JSONValue& value);
  // The system of the first input layer whose facts name one; "none given"
  // when the layers that were read name none; nothing when none was read.
  static std::optional<std::string> coordinateSystem(const ReportSources& sources);
  // The coordinates a run read from two fields of its layer, when they are
  // not the layer's own points and so not in its system: "Fields E and N, in
  // their own units"; nothing when they are the points' own.
  static std::optional<std::string> fieldCoordinates(const ReportRun& run, std::string_view xParam,
                                                     std::string_view yParam);
  static std::vector<std::string> references(const ReportSources& sources);
  // The information rows on data, response and covariates of a selection toolset.
  static InfoRows selectionInfo(const ReportSources& sources, const Steps& steps);
  // The parameters those rows show.
  static const std::vector<std::string>& selectionShown();
  static std::string data(const ReportSources& sources, const Steps& steps);
  static std::string selectionSettings(const Steps& steps, const std::string& unit);
  // The software's own citation, the last reference of every report.
  static const std::string& softwareCitation();

  // A catalogue text of the report builder, rendered in the report language.
  static std::string text(const std::string& key, const toolkit::TextArguments& arguments = {});
  // A cell's text, "–" when it is missing or empty.
  static std::string cellOrDash(const CSVRow& row, std::string_view column);
};

template <class T, class Key>
  requires std::invocable<Key&, const T&>
std::vector<T> ReportBuilder::ranked(std::vector<T> items, Key key) {
  std::vector<double> keys;
  keys.reserve(items.size());
  for (const T& item : items) {
    const std::optional<double> k = key(item);
    keys.push_back(k ? *k : std::numeric_limits<double>::quiet_NaN());  // a NaN has no place in the order
  }
  std::vector<T> out;
  out.reserve(items.size());
  for (std::size_t i : morvex::cmp::order_within_rounding(keys, morvex::cmp::kRatioScale)) out.push_back(std::move(items[i]));
  return out;
}

}  // namespace kestrow::report
