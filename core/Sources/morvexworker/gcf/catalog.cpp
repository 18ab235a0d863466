/*
 * Settles which variables a model uses and, after a selection, describes the ones that were kept.
 * check_catalog builds a catalogue from the CSV file or, without one, from the variable names,
 * checks the choice against it and returns three parallel vectors in catalogue order. Those
 * vectors, with value columns in the same order, are what read_catalog later joins with the
 * selection's frequencies and the file's attribute cells. check_missing_predictors stands between
 * the two and stops at the first variable with a non-finite value. Bad input of any of these kinds
 * ends in an error carrying an English and a Chinese text.
 */
#include "gcf/catalog.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/csv.h"
#include "core/error.h"
#include "core/number_text.h"
#include "spatial/grid_reach.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::gcf {

namespace {

// What the catalogue says of one variable: the covariate it belongs to and its category, where X
// marks a raw covariate.
struct Entry {
  std::string group;
  std::string category;
};

// The entries and the catalogue order of their variables.
struct Catalogue {
  // The map answers lookups by name but has no useful order of its own, so order keeps the names
  // as they were met.
  std::unordered_map<std::string, Entry> entries;
  std::vector<std::string> order;
};

Catalogue read_file_catalogue(const std::string& path) {
  const std::vector<io::CsvRow> rows = io::parse_csv(io::read_file(path));
  if (rows.empty()) throw_error(MORVEX_E_INVALID_INPUT, "The variable catalogue is empty.", "变量目录为空。");
  // -1 marks a column not yet found; the three may stand in any order among other columns.
  int64_t feature = -1;
  int64_t group = -1;
  int64_t category = -1;
  // A repeated column name: its last occurrence counts.
  for (size_t j = 0; j < rows[0].size(); ++j) {
    const std::string& name = rows[0][j].text;
    if (name == "feature") feature = static_cast<int64_t>(j);
    if (name == "group") group = static_cast<int64_t>(j);
    if (name == "category") category = static_cast<int64_t>(j);
  }
  if (feature < 0 || group < 0 || category < 0) {
    throw_error(MORVEX_E_INVALID_INPUT, "The variable catalogue needs the columns feature, group and category.",
                "变量目录需要 feature、group、category 三列。");
  }
  const size_t last = static_cast<size_t>(std::max({feature, group, category}));
  Catalogue c;
  for (size_t k = 1; k < rows.size(); ++k) {
    const io::CsvRow& row = rows[k];
    // A row is used only if it reaches the rightmost of the three columns, so blank and cut-off
    // rows are passed over without an error, while missing cells further right do not matter.
    if (row.size() <= last) continue;
    const std::string& name = row[static_cast<size_t>(feature)].text;
    auto [it, fresh] = c.entries.try_emplace(name);
    // A repeated variable keeps the place of its first row but takes the entry of its last: rows
    // v,a,P then elev,elev,X then v,b,D give the order v, elev with v in group b, category D.
    if (fresh) c.order.push_back(name);
    it->second = Entry{row[static_cast<size_t>(group)].text, row[static_cast<size_t>(category)].text};
  }
  return c;
}

// Derives the catalogue from names alone. Covariates come first and form their own groups; each
// candidate then goes to the longest covariate that its name starts with and that is followed by
// _P_ or _D_. With covariates a and a_P_b, candidate a_P_b_D_1 matches both and goes to a_P_b with
// category D.
Catalogue name_catalogue(std::span<const std::string> covariates, std::span<const std::string> candidates,
                         const std::string& label) {
  Catalogue c;
  for (const std::string& cov : covariates) {
    c.entries[cov] = Entry{cov, "X"};
    // A covariate listed twice enters the order twice, unlike a repeated row of a file.
    c.order.push_back(cov);
  }
  for (const std::string& cand : candidates) {
    const std::string* owner = nullptr;
    char letter = 0;
    for (const std::string& cov : covariates) {
      // The 4 is the three-character marker plus at least one character after it, so elev_P_ is no
      // variable of elev. The test also guarantees that the three characters read next exist.
      if (cand.size() < cov.size() + 4 || cand.compare(0, cov.size(), cov) != 0) continue;
      const std::string_view marker(cand.data() + cov.size(), 3);
      if (marker != "_P_" && marker != "_D_") continue;
      // The longest covariate wins; the first of equally long ones.
      if (owner == nullptr || cov.size() > owner->size()) {
        owner = &cov;
        // The middle character of the marker, P or D, becomes the category.
        letter = marker[1];
      }
    }
    if (owner == nullptr) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Cannot tell which covariate the " + label + " variable " + cand +
                      " belongs to; give the variable catalogue.",
                  "无法判断 " + label + " 变量 " + cand + " 属于哪个协变量;请提供变量目录。");
    }
    c.entries[cand] = Entry{*owner, std::string(1, letter)};
    c.order.push_back(cand);
  }
  return c;
}

// Turns a cell into a number, with NA for an empty text. Since read_catalog never stores NA cells,
// an absent, empty or NA cell ends up the same here.
double catalog_number(const std::string& text) {
  return text.empty() ? r::na_real() : strtod_c_locale(text);
}

}  // namespace

void refuse_response_among_predictors(const std::string& y) {
  throw_error(MORVEX_E_INVALID_PARAMS,
              "The response " + y +
                  " is also among the predictors: a model given y to predict y says nothing. Untick it, or "
                  "choose another response.",
              "因变量 " + y + " 同时在预测变量中：用 y 预测 y 没有意义。请取消勾选它，或选择其他因变量。");
}

// The order of the checks decides which error is seen: covariates must be listed with category X,
// then candidates must be listed at all, then at least one covariate must be chosen, and last the
// response is compared with the result. An unknown candidate is thus reported before an empty list
// of covariates.
CatalogVariables check_catalog(const Params& params, std::span<const std::string> covariates,
                               std::span<const std::string> candidates, const std::string& label) {
  const Catalogue c = params.has("catalog") ? read_file_catalogue(params.get_string("catalog"))
                                            : name_catalogue(covariates, candidates, label);
  for (const std::string& cov : covariates) {
    const auto it = c.entries.find(cov);
    if (it == c.entries.end() || it->second.category != "X") {
      throw_error(MORVEX_E_INVALID_INPUT, "The catalogue does not list " + cov + " as a raw covariate (X).",
                  "变量目录中 " + cov + " 不是原始协变量(X)。");
    }
  }
  for (const std::string& cand : candidates) {
    if (c.entries.find(cand) == c.entries.end()) {
      throw_error(MORVEX_E_INVALID_INPUT, "The " + label + " variable " + cand + " is not in the variable catalogue.",
                  label + " 变量 " + cand + " 不在变量目录中。");
    }
  }
  // The views refer to the caller's strings, which outlive this set.
  std::unordered_set<std::string_view> chosen(covariates.begin(), covariates.end());
  chosen.insert(candidates.begin(), candidates.end());
  CatalogVariables out;
  for (const std::string& name : c.order) {
    // The file may list far more than was chosen; walking its order rather than the arguments
    // gives the same variable order however the choice was listed.
    if (chosen.count(name) == 0) continue;
    const Entry& e = c.entries.at(name);
    out.features.push_back(name);
    out.groups.push_back(e.group);
    out.categories.push_back(e.category);
  }
  if (covariates.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Choose the raw covariates (X) of the field.",
                "请选择 " + label + " 场的原始协变量(X)。");
  }
  if (params.has("y")) {
    const std::string y = params.get_string("y");
    // This comes before the search by group because a raw covariate taken from the names is its
    // own group, and y would otherwise be reported as generated from itself.
    if (std::find(out.features.begin(), out.features.end(), y) != out.features.end())
      refuse_response_among_predictors(y);
    // Every one made from y is named, so that one run of the step says all
    // there is to untick.
    std::vector<std::string> made;
    // The group names the covariate a variable was made from, so group y means the variable
    // carries the response, even when y itself is not among the predictors.
    for (size_t i = 0; i < out.features.size(); ++i)
      if (out.groups[i] == y) made.push_back(out.features[i]);
    if (!made.empty()) {
      const bool one = made.size() == 1;
      throw_error(MORVEX_E_INVALID_PARAMS,
                  std::string(one ? "The variable " : "The variables ") + spatial::name_list(made, spatial::Language::en) +
                      (one ? " was" : " were") + " generated from the response " + y +
                      ": a model given y to predict y says nothing. Untick " + (one ? "it" : "them") +
                      ", or run the first step without " + y + ".",
                  "变量 " + spatial::name_list(made, spatial::Language::zh) + " 由因变量 " + y +
                      " 生成：用 y 预测 y 没有意义。请取消勾选" + (one ? "它" : "它们") + "，或在第一步中去掉 " + y +
                      " 后重新运行。");
    }
  }
  return out;
}

void check_missing_predictors(std::span<const std::string> features, std::span<const std::vector<double>> values,
                              std::span<const int64_t> rows, bool check_grid, std::string_view noun_en,
                              std::string_view noun_zh) {
  for (size_t i = 0; i < features.size(); ++i) {
    const std::vector<double>& col = values[i];
    int64_t missing = 0;
    // Infinite values count as missing too, and a row listed twice counts twice, because the count
    // is of samples rather than of distinct rows.
    for (int64_t r : rows) missing += std::isfinite(col[static_cast<size_t>(r)]) ? 0 : 1;
    const std::string& f = features[i];
    if (missing > 0) {
      const std::string count = std::to_string(missing);
      const std::string n = std::to_string(rows.size());
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Field '" + f + "' has " + count + " missing value(s) in the " + n + " " + std::string(noun_en) +
                      ". The random forests cannot use missing predictors: fill them, or remove those samples, and "
                      "run again.",
                  "字段“" + f + "”在 " + n + " 个" + std::string(noun_zh) + "中有 " + count +
                      " 个缺失值。随机森林不能使用缺失的预测变量:请补全这些值或删除这些样本后重新运行。");
    }
    if (!check_grid) continue;
    // The counter is still zero here, since a positive count has already thrown, so it can be
    // reused for the whole column.
    for (double v : col) missing += std::isfinite(v) ? 0 : 1;
    if (missing > 0) {
      const std::string count = std::to_string(missing);
      const std::string m = std::to_string(col.size());
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Field '" + f + "' has " + count + " missing value(s) among the " + m +
                      " grid cells, where the prediction surfaces are computed: fill them, or remove those cells "
                      "from the grid, and run again.",
                  "字段“" + f + "”在 " + m + " 个格元中有 " + count +
                      " 个缺失值,无法在这些格元上计算预测面:请补全这些值或从格网中删除这些格元后重新运行。");
    }
  }
}

// Uses find rather than operator[], so a lookup adds no empty rows to the map, and callers need
// not check first whether a variable or a column exists.
std::string catalog_value(const CatalogLookup& lookup, const std::string& variable, const std::string& column) {
  const auto row = lookup.find(variable);
  if (row == lookup.end()) return std::string();
  const auto cell = row->second.find(column);
  return cell == row->second.end() ? std::string() : cell->second;
}

// Collects the attribute cells, then the distinct groups and buffers over all model variables, and
// last one entry per chosen variable that has a frequency. Columns of values must line up with
// variables.features, and rows with y. Without a catalogue the entries still appear, with empty
// texts and NA numbers.
SelectedCatalog read_catalog(const Params& params, const SelectionResult& selection,
                             const CatalogVariables& variables, std::span<const std::vector<double>> values,
                             std::span<const int64_t> rows, std::span<const double> y) {
  CatalogLookup lookup;
  if (params.has("catalog")) {
    const std::vector<io::CsvRow> file = io::parse_csv(io::read_file(params.get_string("catalog")));
    if (!file.empty() && !file[0].empty()) {
      const io::CsvRow& header = file[0];
      for (size_t k = 1; k < file.size(); ++k) {
        const io::CsvRow& row = file[k];
        if (row.empty()) continue;
        // Short rows give the cells they have, and cells beyond the header have no name and are
        // dropped.
        const size_t n = std::min(header.size(), row.size());
        for (size_t j = 0; j < n; ++j) {
          if (row[j].text == "NA") continue;
          // The key is the row's first cell. Repeated rows merge cell by cell: a later cell
          // replaces an earlier one, even with an empty text, but a later NA leaves the earlier
          // value standing.
          lookup[row[0].text][header[j].text] = row[j].text;
        }
      }
    }
  }

  SelectedCatalog out;
  std::unordered_map<std::string_view, size_t> position;
  std::unordered_set<std::string_view> seen_groups;
  std::set<double> buffers;
  for (size_t i = 0; i < variables.features.size(); ++i) {
    const std::string& name = variables.features[i];
    position[name] = i;
    if (seen_groups.insert(variables.groups[i]).second) out.covariates.push_back(variables.groups[i]);
    const double buffer = catalog_number(catalog_value(lookup, name, "buffer"));
    // Raw covariates add no buffer, even when their row has one. The set drops duplicates and
    // sorts; NA fails the finite test, which also keeps NaN out of the set's ordering.
    if (variables.categories[i] != "X" && std::isfinite(buffer)) buffers.insert(buffer);
  }
  out.buffers.assign(buffers.begin(), buffers.end());

  const std::unordered_set<std::string_view> chosen(selection.variables.begin(), selection.variables.end());
  std::vector<double> v(rows.size());
  std::vector<std::vector<double>> kept;
  // The entries follow the order of the frequencies, not of selection.variables. A chosen name
  // without a frequency gets no entry, and a name with a frequency that was not chosen is skipped.
  for (const auto& [name, frequency] : selection.frequencies) {
    if (chosen.count(name) == 0) continue;
    const size_t i = position.at(name);
    // v is one buffer refilled for each variable with its values at the samples, in the order of
    // y.
    for (size_t k = 0; k < rows.size(); ++k) v[k] = values[i][static_cast<size_t>(rows[k])];
    SelectedVariable s;
    s.variable = name;
    s.covariate = variables.groups[i];
    s.category = variables.categories[i];
    s.op = catalog_value(lookup, name, "operator");
    s.scale = catalog_value(lookup, name, "scale");
    s.sign = catalog_value(lookup, name, "sign");
    s.buffer = catalog_number(catalog_value(lookup, name, "buffer"));
    s.tau = catalog_number(catalog_value(lookup, name, "tau"));
    // No pairs are dropped: a missing value in y makes the correlation NA for each entry.
    s.r = r::cor(y, v, r::CovUse::everything);
    // Two kept variables that move together at the samples tell the model
    // one thing: the later one is marked as a copy of the earlier.
    for (size_t e = 0; e < kept.size() && s.copy_of.empty(); ++e) {
      const double c = r::cor(kept[e], v, r::CovUse::everything);
      // The absolute value counts mirror images as copies too: -0.995 marks one, 0.98 does not. A
      // correlation that is not finite marks nothing.
      if (std::isfinite(c) && std::fabs(c) >= 0.99) s.copy_of = out.entries[e].variable;
    }
    kept.push_back(v);
    out.entries.push_back(std::move(s));
  }
  out.picked_none = picked_none(selection, out.entries.size());
  return out;
}

}  // namespace morvex::gcf
