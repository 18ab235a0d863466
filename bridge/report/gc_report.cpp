// The report of a finished geocomplexity run, summarising the GC field of
// every analysed variable.

#include <algorithm>
#include <cmath>

#include "report/report_builder.h"

namespace kestrow::report {

namespace {

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

// One analysed variable, named without the "GC_" prefix, with its finite values in row order. The
// list may be empty, and the functions that read it have to allow for that.
struct V {
  std::string name;
  std::vector<double> values;
};

// Returns nothing for an empty list, which would otherwise divide zero by zero.
std::optional<double> mean(const V& v) {
  if (v.values.empty()) return std::nullopt;
  double sum = 0;
  for (const double x : v.values) sum += x;
  return sum / static_cast<double>(v.values.size());
}

// Takes its argument by value because it sorts it; the caller's list keeps its order. An even
// count gives the middle of two values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

}  // namespace

// Reads the stored field, reduces each GC column to a list of finite values, and derives both the
// table and the sentences from those lists, so the two can't disagree.
Report ReportBuilder::gc(const ReportSources& sources) {
  const ReportRun& r = run(sources, "gc");
  // One error for two cases: the run has no field table, or the table has no GC column.
  const auto noField = [] { return ReportError(toolkit::L("report.reportbuilder.the_run_wrote_no_gc.d80eec")); };
  const auto field = r.fieldTable("gc");
  if (!field) throw noField();
  const auto& header = field->header();
  const auto inHeader = [&header](const std::string& column) {
    return std::find(header.begin(), header.end(), column) != header.end();
  };

  // Variables asked for but without a column are left out, and the others keep the order of the
  // setting.
  const auto vars = r.strings("vars");
  std::vector<std::string> names;
  for (const auto& v : vars)
    if (inHeader("GC_" + v)) names.push_back(v);
  // Reached only if no requested name matches a column. The names then come from the header, where
  // "GC_zinc" gives "zinc".
  if (names.empty())
    for (const auto& h : header)
      if (h.starts_with("GC_")) names.push_back(h.substr(3));
  if (names.empty()) throw noField();

  std::vector<V> records;
  records.reserve(names.size());
  for (const auto& name : names) {
    V v{name, {}};
    const auto column = field->column("GC_" + name);
    // A missing column ends the loop at once and leaves the record empty, so the variable still
    // gets its row in the table.
    for (std::size_t i = 0; column && i < field->rowCount(); ++i) {
      const auto row = field->row(i);
      // A row can be shorter than the header; reading past its end would be undefined.
      if (*column >= row.size()) continue;
      const auto x = CSVTable::number(row[*column]);
      // NaN has to stay out: it would break the ordering that the sort and the search for minimum
      // and maximum depend on.
      if (x && std::isfinite(*x)) v.values.push_back(*x);
    }
    records.push_back(std::move(v));
  }
  // Each GC field is scaled to 0–1 on its own: the variables keep the order
  // given, in the table as in the sentence, since a mean ranks nothing
  // across variables.

  Draft d(sources);
  d.figure("gc", "gcmaps", T("report.reportbuilder.maps_of_the_gc_field.1f21b6"));
  d.figure("gc", "curves", T("report.reportbuilder.gc_against_the_value_of.8fdb67"));

  std::vector<std::vector<std::string>> rows;
  for (const auto& v : records) {
    std::optional<double> lo, hi;
    // For an empty list minmax_element returns the end twice, which must not be dereferenced; the
    // bounds then stay unset.
    if (!v.values.empty()) {
      const auto [mn, mx] = std::minmax_element(v.values.begin(), v.values.end());
      lo = *mn;
      hi = *mx;
    }
    rows.push_back({v.name, Fmt::f(mean(v), 3), Fmt::f(median(v.values), 3), Fmt::f(lo, 3), Fmt::f(hi, 3)});
  }
  d.table(T("report.reportbuilder.summary_of_the_gc_field.ad47d6"),
          {T("report.reportbuilder.variable.a23dd7"), T("report.reportbuilder.mean_gc.40e1a7"),
           T("report.reportbuilder.median_gc.ac5859"), T("report.reportbuilder.min.101e00"),
           T("report.reportbuilder.max.fdaa01")},
          std::move(rows));

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});
  const std::string lead = T("report.reportbuilder.high_gc_marks_locations_that.74e46d");
  std::vector<std::pair<std::string, double>> means;
  // Variables without any value have no mean and don't appear in the sentence, though they do in
  // the table.
  for (const auto& v : records)
    if (const auto m = mean(v)) means.emplace_back(v.name, *m);
  if (means.empty()) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.no_gc_value_could_be.7b7f21", {{"lead", lead}})});
  } else if (records.size() == 1) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.mean_gc_of_is.8ba5e7",
                                           {{"lead", lead}, {"name", means[0].first}, {"m", Fmt::f3(means[0].second)}})});
  } else {
    // The extremes are enough to decide whether all means print alike, since every other mean lies
    // between them.
    const auto [lowest, highest] = std::minmax_element(
        means.begin(), means.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // Means that print alike are one mean as the sentence gives it.
    if (!morvex::cmp::figures_alike_as_printed(lowest->second, highest->second, 3)) {
      // As the maps say, a mean describes its variable and ranks nothing
      // across variables.
      std::vector<std::string> each;
      for (const auto& [name, m] : means)
        each.push_back(T("report.reportbuilder.for.2c7d41", {{"m", Fmt::f3(m)}, {"name", name}}));
      d.blocks.emplace_back(Report::Bullet{
          T("report.reportbuilder.mean_gc_is_each_on.c4e1b9", {{"lead", lead}, {"means", Fmt::and_(each)}})});
    } else {
      d.blocks.emplace_back(
          Report::Bullet{T("report.reportbuilder.mean_gc_is_for_every.3fb57b", {{"lead", lead}, {"hi", Fmt::f3(highest->second)}})});
    }
  }
  d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.each_variable_is_scaled_on.2e9c5c")});

  const auto k = r.number("k");
  const InputRecord* layer = r.input("layer");
  // Stays empty if the run has no layer input or its source names no coordinate system.
  std::string coordinates;
  if (layer)
    if (auto c = sources.of(*layer).coordinates) coordinates = std::move(*c);

  Report report;
  report.fileStem = "Kestrow-report-GC";
  report.title = "GC report";
  report.subtitle = T("report.reportbuilder.geocomplexity.42de0a");
  report.method = {T("report.reportbuilder.geocomplexity_gc_measures_how_strongly.5a0f6d")};
  report.steps = {T("report.reportbuilder.data_choose_the_layer_and.8377b6"),
                  T("report.reportbuilder.neighbours_k_map_fmt_setting.812afa",
                    {{"setting", k ? Fmt::setting(*k) : std::string("\u2013")}}),
                  T("report.reportbuilder.run_compute_a_gc_field.0f1552")};
  // The pattern must follow the worker's log line, such as "GC: 153 points (2 dropped)", for the
  // use of the rows to be read from it. The variables are listed as they were asked for, not as
  // they were found in the field.
  report.info = info(sources, {
      {T("report.reportbuilder.data.c53747"),
       described(sources, layer, r.rowUse(R"(^GC: (\d+) points \((\d+) dropped\))")).value_or("")},
      {T("report.reportbuilder.variables.4a612f"), joined(vars)},
      {T("report.reportbuilder.coordinates.ca35d4"), coordinates},
  }, {"vars"});
  // Moves the blocks out of the draft, so everything that adds to it has to come before this line.
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
