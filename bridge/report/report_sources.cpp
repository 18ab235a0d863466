#include "report/report_sources.h"

#include <locale.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include <unicode/regex.h>

#include "core/comparisons.h"
#include "data/crs_name.h"
#include "data/data_source.h"
#include "data/layer.h"
#include "data/source_text.h"
#include "project/project_bundle.h"
#include "run/run_log.h"
#include "toolkit/paths.h"

namespace kestrow::report {

namespace fs = std::filesystem;
using toolkit::L;
using toolkit::OutputType;

namespace {

std::string rendered(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return L(key, arguments)(ReportText::language());
}

// Logs are a few kilobytes; the cap only keeps a stray huge file out of memory.
constexpr std::size_t kMaxLogBytes = std::size_t{256} << 20;
// A chart's specification holds its data: maps of many units run to megabytes.
constexpr std::size_t kMaxChartBytes = std::size_t{256} << 20;

// A decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// printf under the C locale: the host may have set one with another decimal mark.
std::string cFormat(const char* format, double x) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = uselocale(c);
  char buf[512];
  std::snprintf(buf, sizeof buf, format, x);
  uselocale(previous);
  return buf;
}

// The shortest text that reads back to x, in exponent form below 1e-4 and
// above 2^53, else in plain digits with ".0" after a whole number.
std::string shortest(double x) {
  const double a = std::fabs(x);
  char buf[64];
  if (a != 0 && (a < 1e-4 || a > 9007199254740992.0)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // to_chars writes "1e-05" already; keep at least two exponent digits.
    const auto e = s.find('e');
    std::string exponent = s.substr(e + 2);
    if (exponent.size() < 2) exponent.insert(0, "0");
    return s.substr(0, e + 2) + exponent;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

// ---- RowUse ----

std::optional<std::string> RowUse::text(std::optional<std::int64_t> total) const {
  if (!perModel.empty()) {
    std::string out;
    for (const auto& m : perModel) {
      if (!out.empty()) out += "; ";
      out += rendered("report.reportsources.used_dropped_because_of_missing.919d8f",
                      {{"model", m.model}, {"used", std::to_string(m.used)}, {"dropped", std::to_string(m.dropped)}});
    }
    return out;
  }
  // Rows of another kind (grid cells) or a count the layer's rows do not give
  // are said even when nothing was dropped: the reader cannot infer them.
  const bool told = used && (!usedNoun.empty() || (total && *used != *total));
  if (dropped <= 0 && outliers <= 0 && others.empty() && !told) return std::nullopt;
  std::vector<std::string> clauses;
  std::optional<std::int64_t> n = used;
  if (!n && total) n = *total - dropped - outliers;
  if (n) clauses.push_back(std::to_string(*n) + " " + usedNoun + "used");
  if (dropped > 0)
    clauses.push_back(
        rendered("report.reportsources.dropped_because_of_missing_values.97d7bf", {{"dropped", std::to_string(dropped)}}));
  if (outliers > 0)
    clauses.push_back(
        rendered("report.reportsources.removed_as_outliers.8fe85f", {{"outliers", std::to_string(outliers)}}));
  for (const auto& o : others) clauses.push_back(o);
  std::string out;
  for (const auto& c : clauses) {
    if (!out.empty()) out += ", ";
    out += c;
  }
  return out;
}

// ---- InputFacts ----

InputFacts::InputFacts(const data::Layer& layer) {
  if (const auto* vector = std::get_if<std::shared_ptr<data::VectorData>>(&layer.content()); vector && *vector)
    rows = static_cast<std::int64_t>((*vector)->features().size());
  if (const auto& crs = layer.crs()) system(*crs);
}

std::optional<InputFacts> InputFacts::recorded(const InputRecord& input) {
  // A record that kept its row count kept its system too, or had none.
  if (!input.rows) return std::nullopt;
  InputFacts facts;
  facts.rows = input.rows;
  if (input.crs)
    if (const auto crs = data::CRS::fromUserInput(*input.crs)) facts.system(*crs);
  return facts;
}

InputFacts ReportSources::of(const InputRecord& input) const {
  std::optional<InputFacts> out = InputFacts::recorded(input);
  if (!out) return facts ? facts(input) : InputFacts();
  if (title) {
    out->name = title(input);
  } else if (facts) {
    out->name = facts(input).name;
  }
  return *out;
}

void InputFacts::system(const data::CRS& crs) {
  coordinates = describe(crs);
  distanceUnit = distanceUnitOf(crs);
}

std::optional<std::string> InputFacts::distanceUnitOf(const data::CRS& crs) {
  if (crs.isGeographic) return "degrees";
  // A report's sentences put no feet beside their metres and kilometres.
  if (auto unit = crs.lengthUnit(); unit == "m" || unit == "km") return unit;
  return std::nullopt;
}

std::string InputFacts::describe(const data::CRS& crs) {
  if (crs.isGeographic) {
    std::string out = rendered("report.reportsources.longitude_and_latitude.3c68b3");
    if (crs.epsg == 4326) return out + "WGS 84";
    return out + (crs.authorityCode ? *crs.authorityCode : data::nameIn(crs, ReportText::language()));
  }
  // The name in the report's language, whatever the session's.
  const std::string name = data::nameIn(crs, ReportText::language());
  if (crs.authorityCode) return name + " (" + *crs.authorityCode + ")";
  return name;
}

// ---- CSVRow ----

std::optional<double> CSVRow::x(std::string_view column) const {
  const auto c = cell(column);
  if (!c || c->empty()) return std::nullopt;
  const auto v = CSVTable::number(c);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::vector<CSVRow> records(const CSVTable& table) {
  std::vector<CSVRow> rows;
  rows.reserve(table.rowCount());
  for (std::size_t i = 0; i < table.rowCount(); ++i) rows.push_back(CSVRow{&table, i});
  return rows;
}

// ---- ReportRun ----

std::optional<double> ReportRun::number(std::string_view key) const {
  const auto it = record.params.find(key);
  if (it == record.params.end()) return std::nullopt;
  return it->second.number();
}

std::vector<double> ReportRun::numbers(std::string_view key) const {
  const auto it = record.params.find(key);
  if (it == record.params.end()) return {};
  if (const auto one = it->second.number()) return {*one};
  if (auto list = it->second.numbers()) return std::move(*list);
  return {};
}

std::vector<std::string> ReportRun::strings(std::string_view key) const {
  const auto it = record.params.find(key);
  if (it == record.params.end()) return {};
  if (const auto* one = it->second.string()) return {*one};
  if (auto list = it->second.strings()) return std::move(*list);
  return {};
}

std::optional<std::string> ReportRun::text(std::string_view key) const {
  const auto it = record.params.find(key);
  if (it == record.params.end()) return std::nullopt;
  if (const auto* s = it->second.string()) return *s;
  return std::nullopt;
}

const InputRecord* ReportRun::input(std::string_view param) const {
  for (const auto& in : record.inputs)
    if (in.param == param) return &in;
  return nullptr;
}

std::optional<fs::path> ReportRun::outputFile(std::string_view id, OutputType type) const {
  for (const auto& out : record.outputs) {
    if (out.id != id || out.type != type) continue;
    if (!out.path) return std::nullopt;
    const auto inside = project::ProjectBundle::runFile(folder, *out.path);
    if (!inside) return std::nullopt;
    return fs::path(*inside);
  }
  return std::nullopt;
}

std::optional<CSVTable> ReportRun::table(std::string_view id) const {
  const auto file = outputFile(id, OutputType::table);
  if (!file) return std::nullopt;
  try {
    return CSVTable(*file);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<CSVTable> ReportRun::fieldTable(std::string_view id) const {
  const auto file = outputFile(id, OutputType::field);
  if (!file) return std::nullopt;
  std::error_code ec;
  // A FIFO or device would block the open.
  if (!fs::is_regular_file(*file, ec)) return std::nullopt;
  try {
    const auto layer = data::DataSource::loadVector(*file);
    if (!layer) return std::nullopt;
    return CSVTable(*layer);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> ReportRun::chartText(std::string_view id) const {
  const auto file = outputFile(id, OutputType::chart);
  if (!file) return std::nullopt;
  return toolkit::readRegularFile(*file, kMaxChartBytes, folder);
}

std::optional<std::string> ReportRun::logText() const {
  const auto file = project::ProjectBundle::runFile(folder, record.log ? *record.log : std::string("log.txt"));
  if (!file) return std::nullopt;
  return toolkit::readRegularFile(*file, kMaxLogBytes, folder);
}

std::vector<toolkit::LocalizedText> ReportRun::notices() const {
  std::vector<toolkit::LocalizedText> out;
  // A finished run's error field holds what the run had to say despite finishing.
  if (record.status == RunRecord::Status::ok && record.error) out.push_back(*record.error);
  const auto bytes = logText();
  if (bytes && data::SourceText::isUTF8(*bytes))
    for (auto& n : run::RunLog::entries(std::string_view(*bytes))) out.push_back(std::move(n));
  return out;
}

std::vector<std::string> ReportRun::logLines() const {
  const auto bytes = logText();
  if (!bytes) return {};
  std::vector<std::string> lines;
  std::string_view text(*bytes);
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    lines.emplace_back(run::RunLog::unmarked(line));
  }
  return lines;
}

std::vector<std::vector<std::string>> ReportRun::captures(std::string_view pattern) const {
  // The bridge shows the worker's English marks curly, as runs stored
  // before it did not: each straight mark of a pattern reads all three, and
  // the line, a name's own characters among them, is matched as stored.
  std::string either;
  for (const char c : pattern) either += c == '\'' ? std::string("['\u2018\u2019]") : std::string(1, c);
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  std::unique_ptr<icu::RegexPattern> re(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(either.data(), either.size())), 0, pe,
                                 status));
  if (U_FAILURE(status) || !re) return {};
  std::vector<std::vector<std::string>> out;
  for (const auto& line : logLines()) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(text, status));
    if (U_FAILURE(status) || !m || !m->find(status) || U_FAILURE(status)) continue;
    std::vector<std::string> groups;
    for (int g = 1; g <= m->groupCount(); ++g) {
      std::string s;
      m->group(g, status).toUTF8String(s);
      groups.push_back(std::move(s));
    }
    out.push_back(std::move(groups));
  }
  return out;
}

std::optional<std::vector<std::int64_t>> ReportRun::logNumbers(std::string_view pattern) const {
  const auto all = captures(pattern);
  if (all.empty()) return std::nullopt;
  std::vector<std::int64_t> numbers;
  for (const auto& g : all.front())
    if (const auto v = integer(g)) numbers.push_back(*v);
  return numbers;
}

std::optional<RowUse> ReportRun::rowUse(std::string_view pattern) const {
  const auto n = logNumbers(pattern);
  if (!n || n->size() != 2) return std::nullopt;
  RowUse u;
  u.used = (*n)[0];
  u.dropped = (*n)[1];
  return u;
}

std::optional<RowUse> ReportRun::rowUseGOS() const {
  const auto n = logNumbers(R"(^GOS: (\d+) samples used \((\d+) incomplete, (\d+) outliers? removed\))");
  if (!n || n->size() != 3) return std::nullopt;
  RowUse u;
  u.used = (*n)[0];
  u.dropped = (*n)[1];
  u.outliers = (*n)[2];
  return u;
}

std::optional<RowUse> ReportRun::rowUseSamples() const {
  // The steps' own count, every record under its first reason: the used
  // samples, then the dropped and the off-grid counts at their places.
  const auto counted = [](const std::vector<std::int64_t>& n, std::size_t off) {
    RowUse u;
    u.used = n[0];
    for (std::size_t at = 2; at < n.size(); ++at)
      if (at != off) u.dropped += n[at];
    if (n[off] > 0) u.others.push_back(rendered("report.reportsources.not_on_the_grid.140aab", {{"n", std::to_string(n[off])}}));
    return u;
  };
  // In the order every toolset counts them.
  if (const auto n = logNumbers(R"(^(\d+) samples from (\d+) records \((\d+) without a location, (\d+) not on the grid, )"
                                R"((\d+) without y, (\d+) without a covariate's value within the radius[;)])");
      n && n->size() == 6)
    return counted(*n, 3);
  // Runs of earlier versions put y first.
  if (const auto n = logNumbers(R"(^(\d+) samples from (\d+) records \((\d+) without y, (\d+) without a location, )"
                                R"((\d+) not on the grid, (\d+) without a covariate's value within the radius[;)])");
      n && n->size() == 6)
    return counted(*n, 4);
  // Runs of earlier versions counted the samples before those in a gap of
  // a covariate were left out, and the off-grid ones apart.
  // Samples (or sampled cells) in a gap of a variable are left out after the
  // count of the used ones was written.
  const auto gaps = logNumbers(R"(^(\d+) sampl(?:es?|ed cells?) ha(?:s|ve) no value of )");
  const std::int64_t gapped = gaps && !gaps->empty() ? gaps->front() : 0;
  if (const auto n = logNumbers(R"(^(\d+) samples from (\d+) records \((\d+) without y, (\d+) without a location\))");
      n && n->size() == 4) {
    RowUse u;
    u.used = (*n)[0] - gapped;
    u.dropped = (*n)[2] + (*n)[3] + gapped;
    // Runs of earlier versions said "lie outside the grid".
    if (const auto off =
            logNumbers(R"(^(\d+) of \d+ samples (?:ha(?:ve|s) no grid cell with a value within|lie outside the grid))");
        off && !off->empty())
      u.others.push_back(rendered("report.reportsources.not_on_the_grid.140aab", {{"n", std::to_string(off->front())}}));
    return u;
  }
  // Fewer cells than records: the model saw one value per cell, and the
  // reader should know how several records became it.
  const auto severalRecords = [&](std::int64_t cells) {
    const auto aggregate = text("aggregate");
    return rendered(aggregate && *aggregate == "median" ? "report.reportsources.with_several_records_their_median.2c81d0"
                                                        : "report.reportsources.with_several_records_their_mean.9b3e57",
                    {{"n", std::to_string(cells)}});
  };
  // Records and cells counted apart, every record under its first cause.
  // With no record in a gap the worker leaves the gap's cells unsaid: the
  // count of those cells is then 0.
  auto n = logNumbers(R"(^(\d+) sampled cells from (\d+) records \((\d+) unmatched, (\d+) without y, )"
                      R"((\d+) without a covariate's value(?: in (\d+) cells?)?; the other (\d+) records in )"
                      R"((\d+) cells, (\d+) of them with several records;)");
  if (n && n->size() == 8) n->insert(n->begin() + 5, 0);
  if (n && n->size() == 9) {
    RowUse u;
    u.used = (*n)[0];
    u.usedNoun = rendered("report.reportsources.grid_cells.cedbcc");
    const auto records = [](std::int64_t count, const char* one, const char* many, const std::string& where = "") {
      return rendered(count == 1 ? one : many, {{"n", std::to_string(count)}, {"where", where}});
    };
    if ((*n)[2] > 0)
      u.others.push_back(records((*n)[2], "report.reportsources.record_not_on_the_grid.1a7c2e",
                                 "report.reportsources.records_not_on_the_grid.6b0d93"));
    if ((*n)[3] > 0)
      u.others.push_back(records((*n)[3], "report.reportsources.record_without_y.c41f08",
                                 "report.reportsources.records_without_y.e25a7d"));
    // The records and their cells each take their own plural: two records
    // may lie in one cell.
    if ((*n)[4] > 0)
      u.others.push_back(records((*n)[4], "report.reportsources.record_without_a_covariate_s_value_where.5b2e71",
                                 "report.reportsources.records_without_a_covariate_s_value_where.a93c04",
                                 rendered((*n)[5] == 1 ? "report.reportsources.in_one_cell.4c1d2e"
                                                       : "report.reportsources.in_cells.8e3f5a",
                                          {{"cells", std::to_string((*n)[5])}})));
    if ((*n)[8] > 0) u.others.push_back(severalRecords((*n)[8]));
    return u;
  }
  // Runs of earlier versions counted the cells in a gap among those without y.
  n = logNumbers(
      R"(^(\d+) sampled cells from (\d+) records \((\d+) unmatched, (\d+) without y, (\d+) cells? with several records\))");
  if (!n || n->size() != 5) return std::nullopt;
  RowUse u;
  u.used = (*n)[0] - gapped;
  u.usedNoun = rendered("report.reportsources.grid_cells.cedbcc");
  u.dropped = (*n)[3] + gapped;
  if ((*n)[2] > 0)
    u.others.push_back(rendered("report.reportsources.not_on_the_grid.140aab", {{"n", std::to_string((*n)[2])}}));
  if ((*n)[4] > 0) u.others.push_back(severalRecords((*n)[4]));
  return u;
}

std::optional<RowUse> ReportRun::rowUseSIE() const {
  // Runs stored before the count was said in words wrote "row(s)".
  const auto all = captures(R"(^Model '(.*)': (\d+) row(?:\(s\)|s)? with a missing prediction dropped; (\d+) used\.)");
  if (all.empty()) return std::nullopt;
  RowUse u;
  for (const auto& g : all) {
    if (g.size() != 3) continue;
    const auto dropped = integer(g[1]);
    const auto used = integer(g[2]);
    if (!dropped || !used) continue;
    u.perModel.push_back(RowUse::PerModel{g[0], *used, *dropped});
  }
  return u;
}

// ---- Fmt ----

std::string Fmt::f(std::optional<double> x, int digits) {
  if (!x || !std::isfinite(*x)) return "\u2013";
  return morvex::cmp::printed_fixed(*x, digits);
}

std::string Fmt::p(std::optional<double> x) {
  if (!x || !std::isfinite(*x)) return "\u2013";
  return morvex::cmp::printed_p(*x);
}

std::string Fmt::and_(const std::vector<std::string>& items) {
  return toolkit::LocalizedText::inWords(items)(ReportText::language());
}

std::optional<std::string> Fmt::eachWhereApart(const std::vector<std::string>& printed) {
  if (std::all_of(printed.begin(), printed.end(), [&](const std::string& t) { return t == printed.front(); }))
    return std::nullopt;
  return and_(printed);
}

namespace {

std::string together(const std::vector<double>& values, std::string (*print)(std::optional<double>)) {
  std::vector<std::string> printed;
  for (double v : values) printed.push_back(print(v));
  if (printed.empty()) return {};
  return Fmt::eachWhereApart(printed).value_or(printed.front());
}

}  // namespace

std::string Fmt::f3Together(const std::vector<double>& values) { return together(values, &Fmt::f3); }

std::string Fmt::q(std::optional<double> x) {
  if (!x || !std::isfinite(*x)) return "\u2013";
  return morvex::cmp::printed(*x, morvex::cmp::kQPrinting);
}

std::string Fmt::error(std::optional<double> x, double largest) {
  if (!x || !std::isfinite(*x)) return "\u2013";
  return morvex::cmp::printed_error(*x, largest);
}

std::string Fmt::qTogether(const std::vector<double>& values) { return together(values, &Fmt::q); }

Fmt::TiedTop Fmt::tiedTop(const std::vector<std::string>& names, const std::vector<double>& values,
                          const std::vector<std::string>& listed) {
  TiedTop top;
  top.order.resize(std::min(names.size(), values.size()));
  for (std::size_t i = 0; i < top.order.size(); ++i) top.order[i] = i;
  // Ordered by the figures a reader sees; two that print alike are told by
  // nothing a reader sees but the table, so they stand as its rows do.
  const auto seen = [&](std::size_t i) { return CSVTable::number(f3(values[i])).value_or(-INFINITY); };
  const auto row = [&](std::size_t i) {
    return static_cast<std::size_t>(std::find(listed.begin(), listed.end(), names[i]) - listed.begin());
  };
  std::stable_sort(top.order.begin(), top.order.end(), [&](std::size_t a, std::size_t b) {
    return seen(a) != seen(b) ? seen(a) > seen(b) : row(a) < row(b);
  });
  std::vector<double> ordered;
  for (std::size_t i : top.order) {
    top.names.push_back(names[i]);
    ordered.push_back(values[i]);
  }
  top.values = f3Together(ordered);
  top.apart = top.values != (ordered.empty() ? std::string() : f3(ordered.front()));
  top.several = top.names.size() > 1;
  const std::string joined = and_(top.names);
  top.named = top.several && !top.apart
                  ? rendered(top.names.size() == 2 ? "report.reportsources.tied_both.bf5a54" : "report.reportsources.tied_all_of.25f2ef",
                             {{"names", joined}})
                  : joined;
  top.figures = !top.several ? top.values
                             : rendered(top.apart ? "report.reportsources.tied_figures_apart.8caaa4"
                                                  : "report.reportsources.tied_figures_alike.fa260d",
                                        {{"value", top.values}});
  return top;
}

std::string Fmt::setting(double x) {
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    return std::string(buf, r.ptr);
  }
  std::string g = cFormat("%.10g", x);
  if (!std::isfinite(x) || g.find('e') == std::string::npos) return g;
  return shortest(x);
}

std::string Fmt::named(double x) { return cFormat("%.15g", x); }

std::string Fmt::range(std::vector<double> values, std::string_view dash) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  if (values.size() == 1) return setting(values[0]);
  if (values.size() == 2) return and_({setting(values[0]), setting(values[1])});
  return setting(values.front()) + std::string(dash) + setting(values.back());
}

std::string Fmt::isoDay(std::chrono::system_clock::time_point date) {
  const time_t t = std::chrono::system_clock::to_time_t(date);
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace kestrow::report
