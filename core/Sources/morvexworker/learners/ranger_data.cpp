/*
 * Holds a column-major table and reduces each column to sorted distinct values plus a code per
 * row, so a split search can work on small integers. The index comes about in two ways:
 * buildValueIndex sorts each column of the table itself, while SortedColumns sorts a larger table
 * once and derives the index of any subset, which adoptValueIndex then installs. Both must yield
 * the same codes, since either may feed a forest.
 */
#include "learners/ranger_data.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace ranger {

Data::~Data() = default;

uint64_t Data::variableIndex(const std::string& name) const {
  for (uint64_t i = 0; i < variableNames.size(); ++i) {
    if (variableNames[i] == name) return i;
  }
  throw std::runtime_error("Variable " + name + " not found.");
}

// Places NaN after every number and treats two NaNs as equal. Plain < is no valid sort order once
// NaN occurs.
bool Data::lessWithMissingLast(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

namespace {

void sortUnique(std::vector<double>& v, bool missing) {
  if (missing) {
    std::sort(v.begin(), v.end(), Data::lessWithMissingLast);
  } else {
    std::sort(v.begin(), v.end());
  }
  // Testing with == merges -0 and 0 but no NaNs, as NaN never equals itself.
  v.erase(std::unique(v.begin(), v.end(), [](double a, double b) { return a == b; }), v.end());
  // The NaNs sit at the end, so popping leaves just one: 1, 2, NaN, NaN becomes 1, 2, NaN.
  if (missing) {
    while (v.size() >= 2 && std::isnan(v[v.size() - 2])) v.pop_back();
  }
}

}  // namespace

// Covers positions start up to but excluding end of sampleIDs, and reuses the caller's buffer.
void Data::collectValues(std::vector<double>& out, const std::vector<uint64_t>& sampleIDs, uint64_t col,
                         uint64_t start, uint64_t end) const {
  out.clear();
  for (uint64_t pos = start; pos < end; ++pos) out.push_back(x(sampleIDs[pos], col));
  sortUnique(out, hasMissing);
}

void Data::valueRange(double& min, double& max, const std::vector<uint64_t>& sampleIDs, uint64_t col,
                      uint64_t start, uint64_t end) const {
  // With no samples, min and max keep what the caller put there.
  if (sampleIDs.empty()) return;
  min = max = x(sampleIDs[start], col);
  for (uint64_t pos = start; pos < end; ++pos) {
    const double v = x(sampleIDs[pos], col);
    if (v < min) min = v;
    if (v > max) max = v;
  }
}

// Codes are positions in the column's distinct values: 3, 1, 2, 1 gives the values 1, 2, 3 and the
// codes 2, 0, 1, 0. Column c fills the entries from c * numRows on.
void Data::buildValueIndex() {
  valueIndex.assign(numPlainCols * numRows, 0);
  uniqueValues.clear();
  maxUniqueCount = 0;
  std::vector<double> work(numRows);
  for (uint64_t c = 0; c < numPlainCols; ++c) {
    for (uint64_t r = 0; r < numRows; ++r) work[r] = predictorValue(r, c);
    std::vector<double> unique = work;
    std::sort(unique.begin(), unique.end(), [&](double a, double b) {
      return hasMissing ? lessWithMissingLast(a, b) : a < b;
    });
    unique.erase(std::unique(unique.begin(), unique.end(), [](double a, double b) { return a == b; }), unique.end());
    for (uint64_t r = 0; r < numRows; ++r) {
      // The search must use the ordering of the sort above. Every NaN finds the first NaN's
      // position, so the codes stay valid when the surplus NaNs are dropped below.
      const auto it = std::lower_bound(unique.begin(), unique.end(), work[r], [&](double a, double b) {
        return hasMissing ? lessWithMissingLast(a, b) : a < b;
      });
      valueIndex[c * numRows + r] = static_cast<uint32_t>(it - unique.begin());
    }
    if (hasMissing) {
      while (unique.size() >= 2 && std::isnan(unique[unique.size() - 2])) unique.pop_back();
    }
    maxUniqueCount = std::max<uint64_t>(maxUniqueCount, unique.size());
    uniqueValues.push_back(std::move(unique));
  }
}

void Data::adoptValueIndex(std::vector<uint32_t> index, std::vector<std::vector<double>> unique) {
  valueIndex = std::move(index);
  uniqueValues = std::move(unique);
  maxUniqueCount = 0;
  for (const std::vector<double>& u : uniqueValues) maxUniqueCount = std::max<uint64_t>(maxUniqueCount, u.size());
  // prepareRegression reads this flag and skips its own build, so adoption has to come before the
  // forest's init.
  valueIndexAdopted = true;
}

// Returns positions, not values: 5, 2, 9 ascending gives 1, 0, 2. Ties come in no particular
// order, and the values must hold no NaN.
std::vector<uint64_t> Data::orderIndices(const std::vector<double>& values, bool decreasing) {
  std::vector<uint64_t> order(values.size());
  std::iota(order.begin(), order.end(), uint64_t{0});
  if (decreasing) {
    std::sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return values[a] > values[b]; });
  } else {
    std::sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return values[a] < values[b]; });
  }
  return order;
}

}  // namespace ranger

namespace morvex::forest {

DataMorvex::DataMorvex(std::vector<double> x, std::vector<double> y, uint64_t rows, uint64_t cols)
    : x_(std::move(x)), y_(std::move(y)) {
  numRows = rows;
  numCols = cols;
  numPlainCols = cols;
  numRowsPadded = rows;
  // From here on plain < orders the values, so x must hold no NaN.
  hasMissing = false;
  for (uint64_t j = 0; j < cols; ++j) variableNames.push_back("x" + std::to_string(j + 1));
  // The base class reads through these pointers, so x_ and y_ must never be resized; the setters
  // write in place.
  xValues = x_.data();
  yValues = y_.data();
}

DataMorvex::~DataMorvex() = default;

SortedColumns::SortedColumns(std::span<const std::span<const double>> columns, std::span<const int64_t> rows)
    : rows_(rows.size()) {
  values_.reserve(columns.size());
  order_.reserve(columns.size());
  for (const std::span<const double>& column : columns) {
    std::vector<double> values(rows_);
    for (size_t i = 0; i < rows_; ++i) values[i] = column[static_cast<size_t>(rows[i])];
    // Holds table row numbers in 32 bits, matching the codes and slots in index.
    std::vector<uint32_t> order(rows_);
    std::iota(order.begin(), order.end(), uint32_t{0});
    // A missing value sorts last; a forest refuses a subset holding one.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return ranger::Data::lessWithMissingLast(values[a], values[b]); });
    values_.push_back(std::move(values));
    order_.push_back(std::move(order));
  }
}

// Walks the presorted rows of each column and keeps those in the subset, so no sort is needed. For
// table values 1, 1, 2, 3, 2 and subset rows 4, 0, 2, the walk meets row 0 first and opens bucket
// 0, then rows 2 and 4 share bucket 1, giving the codes 1, 0, 1.
ValueIndex SortedColumns::index(std::span<const int64_t> rows) const {
  const size_t m = rows.size();
  // 1 + the subset's row of each table row in it, 0 for the others.
  std::vector<uint32_t> slot(rows_, 0);
  // A row drawn twice would leave its first place without a code: the
  // forest would train on a value the row does not hold.
  for (size_t r = 0; r < m; ++r) {
    uint32_t& at = slot[static_cast<size_t>(rows[r])];
    if (at != 0) throw std::invalid_argument("SortedColumns::index: a row is drawn twice");
    at = static_cast<uint32_t>(r + 1);
  }
  ValueIndex out;
  out.codes.resize(values_.size() * m);
  out.unique.resize(values_.size());
  for (size_t c = 0; c < values_.size(); ++c) {
    std::vector<double>& unique = out.unique[c];
    uint32_t* codes = out.codes.data() + c * m;
    for (const uint32_t i : order_[c]) {
      const uint32_t r = slot[i];
      if (r == 0) continue;
      const double v = values_[c][i];
      // Equal values share a bucket, as the sorted subset's unique run keeps
      // them (-0 and 0 alike).
      if (unique.empty() || v != unique.back()) unique.push_back(v);
      // Codes follow the subset's own row order, whatever order the walk meets the rows in.
      codes[r - 1] = static_cast<uint32_t>(unique.size() - 1);
    }
  }
  return out;
}

}  // namespace morvex::forest
