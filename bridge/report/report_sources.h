#pragma once
// What one report is built from: the method's manifest, its finished runs with
// their parameters, output tables and logs, facts about the input layers and
// the figures the host rendered; and the number formats every narrative uses.
// Nothing here throws: a lookup that fails answers empty or absent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/crs.h"
#include "project/run_record.h"
#include "report/report.h"
#include "run/csv_table.h"
#include "toolkit/manifest.h"

namespace kestrow::data {
class Layer;
}

namespace kestrow::report {

using project::InputRecord;
using project::RunRecord;
using run::CSVTable;

struct RowUse {
  struct PerModel {
    std::string model;
    std::int64_t used = 0;
    std::int64_t dropped = 0;
    friend bool operator==(const PerModel&, const PerModel&) = default;
  };

  std::optional<std::int64_t> used;
  std::string usedNoun;  // written directly before "used", with its own trailing space
  std::int64_t dropped = 0;
  std::int64_t outliers = 0;
  std::vector<std::string> others;
  std::vector<PerModel> perModel;

  std::optional<std::string> text(std::optional<std::int64_t> total = std::nullopt) const;
  friend bool operator==(const RowUse&, const RowUse&) = default;
};

struct InputFacts {
  std::optional<std::string> name;
  std::optional<std::int64_t> rows;
  std::optional<std::string> coordinates;
  std::optional<std::string> distanceUnit;

  InputFacts() = default;
  InputFacts(std::optional<std::string> name, std::optional<std::int64_t> rows = std::nullopt,
             std::optional<std::string> coordinates = std::nullopt,
             std::optional<std::string> distanceUnit = std::nullopt)
      : name(std::move(name)), rows(rows), coordinates(std::move(coordinates)), distanceUnit(std::move(distanceUnit)) {}
  explicit InputFacts(const data::Layer& layer);
  // The facts the run's record kept of its input; nothing for a record
  // written before it kept them.
  static std::optional<InputFacts> recorded(const InputRecord& input);

  static std::string describe(const data::CRS& crs);
  // The unit a report gives lengths in the system's coordinates: its length
  // unit when metres or kilometres, "degrees" for longitude and latitude.
  static std::optional<std::string> distanceUnitOf(const data::CRS& crs);

 private:
  void system(const data::CRS& crs);
};

// Numeric access to one row of an output table; the table must outlive it.
struct CSVRow {
  const CSVTable* table = nullptr;
  std::size_t index = 0;

  CSVTable::Cell cell(std::string_view column) const { return table->cell(index, column); }
  // The finite number of the cell, else nothing.
  std::optional<double> x(std::string_view column) const;
};

// One CSVRow per row of the table, in order.
std::vector<CSVRow> records(const CSVTable& table);

class ReportRun {
 public:
  ReportRun(std::filesystem::path folder, RunRecord record) : folder(std::move(folder)), record(std::move(record)) {}

  std::filesystem::path folder;
  RunRecord record;

  const std::string& toolID() const { return record.tool.id; }
  std::optional<double> number(std::string_view key) const;
  std::vector<double> numbers(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
  const InputRecord* input(std::string_view param) const;

  std::optional<CSVTable> table(std::string_view id) const;
  std::optional<CSVTable> fieldTable(std::string_view id) const;

  // The stored specification of a chart output, as written; nothing when the
  // run wrote none or it cannot be read.
  std::optional<std::string> chartText(std::string_view id) const;

  std::vector<std::string> logLines() const;
  // What the run said beside its results: a finished run's recorded note,
  // then every entry of its log (warnings, information and appended notes).
  std::vector<toolkit::LocalizedText> notices() const;
  std::vector<std::vector<std::string>> captures(std::string_view pattern) const;
  std::optional<std::vector<std::int64_t>> logNumbers(std::string_view pattern) const;

  std::optional<RowUse> rowUse(std::string_view pattern) const;
  std::optional<RowUse> rowUseGOS() const;
  std::optional<RowUse> rowUseSamples() const;
  std::optional<RowUse> rowUseSIE() const;

 private:
  // The log's bytes; nothing when the record names a file outside the folder
  // or it cannot be read.
  std::optional<std::string> logText() const;
  // The stored output path of the first output with that id and type, inside
  // the run folder; nothing when the record names none or it leads outside.
  std::optional<std::filesystem::path> outputFile(std::string_view id, toolkit::OutputType type) const;
};

struct ReportSources {
  using Facts = std::function<InputFacts(const InputRecord&)>;
  using Title = std::function<std::optional<std::string>(const InputRecord&)>;
  using FigureLookup = std::function<std::optional<ReportImage>(const std::string& tool, const std::string& output)>;

  toolkit::ToolManifest method;
  std::map<std::string, ReportRun> runs;
  std::string software;
  std::chrono::system_clock::time_point date;
  // The input's layer as it is now, and the name a report gives it.
  Facts facts;
  Title title;
  FigureLookup figure;

  // What every report states of an input: the rows, system and units the
  // run's record kept, the layer as it is now only for a record that kept
  // none (written before records did), under the input's name.
  InputFacts of(const InputRecord& input) const;
};

struct Fmt {
  // x with `digits` decimals ("%.Nf"); "–" for a missing or non-finite value.
  static std::string f(std::optional<double> x, int digits);
  static std::string f3(std::optional<double> x) { return f(x, 3); }
  static std::string p(std::optional<double> x);
  // Items joined in the report's language: "a", "a and b", "a, b and c";
  // "a、b、c".
  static std::string and_(const std::vector<std::string>& items);
  // Figures as printed, where they differ: each in turn ("0.997 and
  // 0.998"); none where there are fewer than two or all print alike, so
  // that one figure serves them all.
  static std::optional<std::string> eachWhereApart(const std::vector<std::string>& printed);
  // Values the digits do not tell apart, as printed with three decimals: one
  // figure where they all print alike, else each in turn ("0.997 and 0.998").
  static std::string f3Together(const std::vector<double>& values);
  // A q as every report prints it: three decimals, two significant digits
  // where it is smaller (morvex::cmp::kQPrinting); "–" where missing.
  static std::string q(std::optional<double> x);
  // An error (an RMSE, a MAE) as every report prints it beside `largest`,
  // the largest error of its row or table: three decimals, and three
  // significant digits at least (morvex::cmp::kErrorPrinting), "0.000" for an
  // exact fit (morvex::cmp::exact_fit); "–" where missing.
  static std::string error(std::optional<double> x, double largest);
  // As f3Together, each q printed as q() prints it.
  static std::string qTogether(const std::vector<double>& values);
  // Figures tied at the top as every sentence names them: the highest first,
  // values that print alike in the order `listed` (the table's rows, by
  // name) gives them, each name in its value's place, one figure where all
  // print alike. `apart` where the figures print apart; `several` where more
  // than one model is named, and the sentence then speaks of "the highest
  // values", in the plural, whether or not their figures print alike:
  // `named` and `figures` are the names and figures as that sentence gives
  // them ("0.723 for both p1 and p3"; in Chinese "均为 0.723" or "分别为 …").
  struct TiedTop {
    std::vector<std::size_t> order;
    std::vector<std::string> names;
    std::string values;
    bool apart = false;
    bool several = false;
    std::string named;
    std::string figures;
  };
  static TiedTop tiedTop(const std::vector<std::string>& names, const std::vector<double>& values,
                         const std::vector<std::string>& listed);
  static std::string setting(double x);
  // A number as the worker's variable names write it (15 significant
  // digits): a tau of R's seq(0, 1, 0.1) reads 0.3 beside a name ending t0.3.
  static std::string named(double x);
  static std::string range(std::vector<double> values, std::string_view dash);
  // The day of `date` in the process's time zone, as yyyy-MM-dd.
  static std::string isoDay(std::chrono::system_clock::time_point date);
};

}  // namespace kestrow::report
