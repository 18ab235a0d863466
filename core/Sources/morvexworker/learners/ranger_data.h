#pragma once
// The table the ranger forest reads: predictor columns, the response, the
// per-column index of sorted distinct values the split search buckets by,
// the ordered/unordered flags and the row permutation behind shadow columns.
// DataMorvex is the one storage class; the genotype columns, the other storage
// variants and the file readers are not part of this system.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ranger {

class Data {
 public:
  Data() = default;
  virtual ~Data();
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  virtual double predictorValue(uint64_t row, uint64_t col) const = 0;
  virtual double responseValue(uint64_t row, uint64_t col) const = 0;
  virtual void reserveStorage(uint64_t responseCols) = 0;
  virtual void setPredictorValue(uint64_t col, uint64_t row, double value, bool& error) = 0;
  virtual void setResponseValue(uint64_t col, uint64_t row, double value, bool& error) = 0;

  // "Variable " + name + " not found." for an unknown name.
  uint64_t variableIndex(const std::string& name) const;
  void collectValues(std::vector<double>& out, const std::vector<uint64_t>& sampleIDs, uint64_t col, uint64_t start,
                     uint64_t end) const;
  void valueRange(double& min, double& max, const std::vector<uint64_t>& sampleIDs, uint64_t col, uint64_t start,
                  uint64_t end) const;
  void buildValueIndex();
  // An index the caller worked out as buildValueIndex would (the same codes
  // and distinct values), which the forest then takes instead of building.
  void adoptValueIndex(std::vector<uint32_t> index, std::vector<std::vector<double>> unique);
  static std::vector<uint64_t> orderIndices(const std::vector<double>& values, bool decreasing);
  static bool lessWithMissingLast(double a, double b);

  uint64_t unpermutedColumn(uint64_t col) const { return col >= numCols ? col - numCols : col; }
  // Shadow columns read permuted rows of the column they copy.
  uint64_t storedRow(uint64_t row, uint64_t col) const { return col >= numCols ? permutedRows[row] : row; }

  // The hot loops' reads: the column-major arrays, no virtual call.
  double x(uint64_t row, uint64_t col) const {
    return xValues[unpermutedColumn(col) * numRows + storedRow(row, col)];
  }
  double y(uint64_t row) const { return yValues[row]; }
  // A stored column's values by row (col < numCols).
  const double* column(uint64_t col) const { return xValues + col * numRows; }

  std::vector<std::string> variableNames;
  uint64_t numRows = 0;
  uint64_t numRowsPadded = 0;
  uint64_t numCols = 0;
  const unsigned char* genotypeData = nullptr;
  uint64_t numPlainCols = 0;
  // 32 bits, half the cache footprint of 64: a column of 2^32 rows would
  // alone take 32 GiB.
  std::vector<uint32_t> valueIndex;
  std::vector<std::vector<double>> uniqueValues;
  uint64_t maxUniqueCount = 0;
  std::vector<bool> isOrdered;
  std::vector<uint64_t> permutedRows;
  std::vector<std::vector<uint64_t>> genotypeLevelOrder;
  bool genotypeLevelsOrdered = false;
  bool hasMissing = false;
  bool valueIndexAdopted = false;

 protected:
  const double* xValues = nullptr;
  const double* yValues = nullptr;
};

}  // namespace ranger

namespace morvex::forest {

// A table's value index: each column's distinct values ascending, and each
// row's position among them (column-major, rows of the table).
struct ValueIndex {
  std::vector<uint32_t> codes;
  std::vector<std::vector<double>> unique;
};

// The columns of a table on subsets of whose rows many forests grow: each
// column's rows are sorted by value once, and a subset's index then follows
// from one walk of that order, with the distinct values in the ascending
// order, and the rows in the buckets, that sorting the subset would give.
class SortedColumns {
 public:
  // The table's row i is row rows[i] of the columns.
  SortedColumns(std::span<const std::span<const double>> columns, std::span<const int64_t> rows);
  // The index of the table of these rows (each at most once), in their order.
  ValueIndex index(std::span<const int64_t> rows) const;

 private:
  size_t rows_ = 0;
  std::vector<std::vector<double>> values_;
  std::vector<std::vector<uint32_t>> order_;
};

class DataMorvex final : public ranger::Data {
 public:
  DataMorvex(std::vector<double> x, std::vector<double> y, uint64_t rows, uint64_t cols);
  ~DataMorvex() override;

  double predictorValue(uint64_t row, uint64_t col) const override { return x(row, col); }
  double responseValue(uint64_t row, uint64_t col) const override { return y_[col * numRows + row]; }
  void reserveStorage(uint64_t) override {}
  void setPredictorValue(uint64_t col, uint64_t row, double value, bool&) override { x_[col * numRows + row] = value; }
  void setResponseValue(uint64_t col, uint64_t row, double value, bool&) override { y_[col * numRows + row] = value; }

 private:
  std::vector<double> x_;
  std::vector<double> y_;
};

}  // namespace morvex::forest
