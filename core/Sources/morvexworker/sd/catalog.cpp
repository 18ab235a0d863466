#include "sd/catalog.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/csv.h"
#include "core/error.h"
#include "core/number_text.h"
#include "gcf/step_names.h"
#include "sd/method.h"
#include "sd/number_label.h"

namespace morvex::sd {

std::vector<double> default_quantile_levels() {
  std::vector<double> levels;
  for (int i = 0; i <= 10; ++i) levels.push_back(i * 0.1);
  return levels;
}

void add_catalog_table(Result& result, std::span<const CatalogEntry> entries, bool with_tau,
                       const std::string& response, bool levels_as_named) {
  using Texts = std::vector<std::optional<std::string>>;
  Texts feature, group, category, op, scale, sign, description, description_zh, left_out, left_out_records, judged;
  std::vector<double> buffer, tau, s, min_cells;
  auto optional_text = [](const std::string& t) { return t.empty() ? std::nullopt : std::optional(t); };
  for (const CatalogEntry& e : entries) {
    feature.emplace_back(e.feature);
    group.emplace_back(e.group);
    category.emplace_back(e.category);
    op.emplace_back(e.op);
    scale.push_back(optional_text(e.scale));
    sign.push_back(optional_text(e.sign));
    description.emplace_back(e.description);
    description_zh.emplace_back(e.description_zh);
    left_out.push_back(optional_text(e.left_out));
    std::string records;
    for (int64_t r : e.left_out_records) records += (records.empty() ? "" : " ") + std::to_string(r + 1);
    left_out_records.push_back(optional_text(records));
    judged.push_back(optional_text(response));
    buffer.push_back(e.buffer);
    tau.push_back(levels_as_named && std::isfinite(e.tau) ? strtod_c_locale(number_label(e.tau)) : e.tau);
    s.push_back(e.s);
    min_cells.push_back(e.min_cells);
  }
  Output& out = result.add_table("catalog");
  out.columns.push_back(make_string_column("feature", std::move(feature)));
  out.columns.push_back(make_string_column("group", std::move(group)));
  out.columns.push_back(make_string_column("category", std::move(category)));
  out.columns.push_back(make_string_column("operator", std::move(op)));
  out.columns.push_back(make_string_column("scale", std::move(scale)));
  out.columns.push_back(make_numeric_column("buffer", std::move(buffer)));
  if (with_tau) {
    out.columns.push_back(make_numeric_column("tau", std::move(tau)));
  } else {
    out.columns.push_back(make_string_column("sign", std::move(sign)));
    out.columns.push_back(make_numeric_column("s", std::move(s)));
    out.columns.push_back(make_numeric_column("min_cells", std::move(min_cells)));
  }
  out.columns.push_back(make_string_column("description", std::move(description)));
  out.columns.push_back(make_string_column("description_zh", std::move(description_zh)));
  out.columns.push_back(make_string_column("left_out", std::move(left_out)));
  out.columns.push_back(make_string_column("left_out_records", std::move(left_out_records)));
  out.columns.push_back(make_string_column("response", std::move(judged)));
}

namespace {

[[noreturn]] void unusable(const std::string& name, const std::string& column, double value,
                           const Method& method) {
  const std::string label = number_label(value);
  throw_error(MORVEX_E_INVALID_INPUT,
              "The variable catalogue gives " + name + " the " + column + " " + label + ", which the " +
                  method.name + " variables cannot use: run the " + gcf::step_name(method.name, gcf::Step::field).en +
                  " step again.",
              "变量目录中 " + name + " 的 " + column + " 为 " + label + "，" + method.name +
                  " 变量无法使用：请重新运行“" + gcf::step_name(method.name, gcf::Step::field).zh + "”一步。");
}

// The generators index by these values, so a value they cannot use is refused
// here rather than read past a list or never matched.
void check_spec(const VariableSpec& spec, double min_cells, const Method& method) {
  if (!(std::isfinite(spec.buffer) && spec.buffer > 0)) unusable(spec.name, "buffer", spec.buffer, method);
  if (method.geographic) {
    if (!(spec.tau >= 0 && spec.tau <= 1)) unusable(spec.name, "tau", spec.tau, method);
    return;
  }
  if (!(std::isfinite(spec.s) && spec.s >= 0)) unusable(spec.name, "s", spec.s, method);
  if (!(min_cells >= 0 && min_cells <= 1000000000)) unusable(spec.name, "min_cells", min_cells, method);
}

std::optional<size_t> optional_at(const std::unordered_map<std::string, size_t>& header, const char* column) {
  const auto it = header.find(column);
  return it == header.end() ? std::nullopt : std::optional(it->second);
}

// A catalogue of an earlier version has neither column: nothing left out.
void read_left_out(const io::CsvRow& row, std::optional<size_t> left_out_at, std::optional<size_t> records_at,
                   VariableSpec& spec) {
  // Kept: an empty cell, or the NA a missing text is stored as.
  if (left_out_at && *left_out_at < row.size()) {
    const io::CsvCell& cell = row[*left_out_at];
    if (cell.quoted || cell.text != "NA") spec.left_out = cell.text;
  }
  if (spec.left_out.empty() || !records_at || *records_at >= row.size()) return;
  const std::string& text = row[*records_at].text;
  for (size_t p = 0; p < text.size();) {
    const size_t end = std::min(text.find(' ', p), text.size());
    const double r = strtod_c_locale(text.substr(p, end - p));
    if (std::isfinite(r) && r >= 1) spec.left_out_records.push_back(static_cast<int64_t>(r) - 1);
    p = end + 1;
  }
}

std::unordered_map<std::string, size_t> header_of(const std::vector<io::CsvRow>& rows) {
  std::unordered_map<std::string, size_t> header;
  if (!rows.empty()) {
    for (size_t i = 0; i < rows[0].size(); ++i) header[rows[0][i].text] = i;
  }
  return header;
}

}  // namespace

std::vector<double> named_levels(const Params& params, const Method& method) {
  return method.geographic && params.get_bool_or("_default_quantiles", false) ? default_quantile_levels()
                                                                               : std::vector<double>{};
}

std::vector<VariableSpec> read_variable_specs(const Params& params, std::span<const std::string> names,
                                              const Method& method) {
  return read_variable_specs(gcf::read_catalog_rows(params), names, method, named_levels(params, method));
}

std::vector<VariableSpec> read_variable_specs(const gcf::CatalogRows& rows, std::span<const std::string> names,
                                              const Method& method, std::span<const double> named_levels) {
  const std::unordered_map<std::string, size_t> header = header_of(rows);
  std::vector<std::string> required = {"feature", "group", "buffer"};
  if (method.geographic) {
    required.push_back("tau");
  } else {
    for (const char* c : {"operator", "sign", "s", "min_cells"}) required.emplace_back(c);
  }
  std::unordered_map<std::string, size_t> at;
  for (const std::string& column : required) {
    const auto it = header.find(column);
    if (it == header.end()) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The variable catalogue has no column " + column + ": run the " +
                      gcf::step_name(method.name, gcf::Step::field).en + " step again.",
                  "变量目录没有 " + column + " 列：请重新运行“" + gcf::step_name(method.name, gcf::Step::field).zh + "”一步。");
    }
    at[column] = it->second;
  }
  const size_t feature_at = at["feature"];
  const std::optional<size_t> left_out_at = optional_at(header, "left_out"),
                              records_at = optional_at(header, "left_out_records");

  // The first row of each name, as a scan from the top finds it: a scan per
  // name would cost the catalogue's size for each.
  std::unordered_map<std::string_view, const io::CsvRow*> row_of;
  for (size_t r = 1; r < rows.size(); ++r)
    if (feature_at < rows[r].size()) row_of.try_emplace(rows[r][feature_at].text, &rows[r]);
  std::vector<VariableSpec> specs;
  specs.reserve(names.size());
  for (const std::string& name : names) {
    const auto found = row_of.find(name);
    const io::CsvRow* row = found == row_of.end() ? nullptr : found->second;
    if (row == nullptr) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The " + method.name + " variable " + name + " is not in the variable catalogue.",
                  method.name + " 变量 " + name + " 不在变量目录中。");
    }
    auto cell = [&](const char* column) -> const std::string& {
      const size_t i = at[column];
      if (i >= row->size()) {
        throw_error(MORVEX_E_INTERNAL, "The variable catalogue row of " + name + " is too short.",
                    "变量目录中 " + name + " 的行太短。");
      }
      return (*row)[i].text;
    };
    VariableSpec spec;
    spec.name = name;
    spec.group = cell("group");
    spec.buffer = strtod_c_locale(cell("buffer"));
    double min_cells = 0;
    if (method.geographic) {
      spec.tau = strtod_c_locale(cell("tau"));
      // A level the file holds whole (an earlier version's catalogue) is
      // itself; one written as named is the level of that name.
      if (std::find(named_levels.begin(), named_levels.end(), spec.tau) == named_levels.end()) {
        const std::string label = number_label(spec.tau);
        const auto level = std::find_if(named_levels.begin(), named_levels.end(),
                                        [&](double l) { return number_label(l) == label; });
        if (level != named_levels.end()) spec.tau = *level;
      }
    } else {
      spec.op = cell("operator");
      spec.sign = cell("sign");
      spec.s = strtod_c_locale(cell("s"));
      min_cells = strtod_c_locale(cell("min_cells"));
    }
    check_spec(spec, min_cells, method);
    spec.min_cells = static_cast<int64_t>(std::trunc(min_cells));
    read_left_out(*row, left_out_at, records_at, spec);
    specs.push_back(std::move(spec));
  }
  return specs;
}

FieldRecord read_field_record(const gcf::CatalogRows& rows) {
  const std::unordered_map<std::string, size_t> header = header_of(rows);
  const std::optional<size_t> feature_at = optional_at(header, "feature"), group_at = optional_at(header, "group"),
                              category_at = optional_at(header, "category"), buffer_at = optional_at(header, "buffer"),
                              left_out_at = optional_at(header, "left_out"),
                              records_at = optional_at(header, "left_out_records"),
                              response_at = optional_at(header, "response");
  FieldRecord record;
  record.grouped = group_at.has_value();
  const auto text = [](const io::CsvRow& row, std::optional<size_t> at) {
    return at && *at < row.size() ? row[*at].text : std::string();
  };
  for (size_t r = 1; r < rows.size(); ++r) {
    const io::CsvRow& row = rows[r];
    if (category_at && text(row, category_at) == "X") continue;
    if (buffer_at && *buffer_at < row.size()) {
      const double b = strtod_c_locale(row[*buffer_at].text);
      if (std::isfinite(b)) record.radii.push_back(b);
    }
    // A catalogue without names names no variable.
    if (!feature_at) continue;
    VariableSpec spec;
    spec.name = text(row, feature_at);
    spec.group = text(row, group_at);
    read_left_out(row, left_out_at, records_at, spec);
    record.generated.push_back(std::move(spec));
  }
  // Every row holds the same name; a missing one is the NA a missing text is
  // stored as.
  if (response_at && rows.size() >= 2 && *response_at < rows[1].size()) {
    const io::CsvCell& cell = rows[1][*response_at];
    if (cell.quoted || cell.text != "NA") record.response = cell.text;
  }
  return record;
}

namespace {

// Each generated variable of those covariates, in catalogue order.
template <class Visit>
void each_generated_of(const FieldRecord& record, std::span<const std::string> covariates, Visit visit) {
  if (!record.grouped) return;
  const std::unordered_set<std::string_view> of(covariates.begin(), covariates.end());
  for (const VariableSpec& spec : record.generated)
    if (of.contains(spec.group)) visit(spec);
}

}  // namespace

std::vector<std::string> left_out_of(const FieldRecord& record, std::span<const std::string> covariates) {
  std::vector<std::string> out;
  each_generated_of(record, covariates, [&](const VariableSpec& spec) {
    if (!spec.left_out.empty()) out.push_back(spec.name);
  });
  return out;
}

bool every_generated_left_out(const FieldRecord& record, std::span<const std::string> covariates) {
  bool any = false, kept = false;
  each_generated_of(record, covariates, [&](const VariableSpec& spec) {
    any = true;
    kept = kept || spec.left_out.empty();
  });
  return any && !kept;
}

}  // namespace morvex::sd
