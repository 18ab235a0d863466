#pragma once
// Evaluation of a field expression over whole columns, with R's missing
// values (any NaN), comparisons and three-valued logic.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/field_expression.h"

namespace kestrow::toolkit {

// One value for every row, or one per row. A vector either borrows a column
// of the caller (never copied) or owns its buffer, which later operations
// reuse, so only a few buffers live at a time, whatever the tree's size.
class EvalValue {
 public:
  static EvalValue scalar(double v);
  static EvalValue borrowed(const std::vector<double>& column);
  static EvalValue owned(std::vector<double> values);

  EvalValue(EvalValue&&) noexcept = default;
  EvalValue& operator=(EvalValue&&) noexcept = default;
  EvalValue(const EvalValue&) = delete;
  EvalValue& operator=(const EvalValue&) = delete;

  bool isScalar() const { return !isVector_; }
  bool isOwned() const { return isVector_ && data_ == owned_.data(); }
  double scalarValue() const { return scalar_; }
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }
  double operator[](std::size_t i) const { return isVector_ ? data_[i] : scalar_; }

  // A buffer of `size` doubles to write results into: this value's own when
  // it owns one, else a new one.
  std::vector<double> takeBuffer(std::size_t size);
  std::vector<double> toVector(std::size_t rowCount) &&;

 private:
  EvalValue() = default;
  double scalar_ = 0;
  bool isVector_ = false;
  std::vector<double> owned_;
  const double* data_ = nullptr;
  std::size_t size_ = 0;
};

class Evaluator {
 public:
  using Operation = double (*)(double, double);

  Evaluator(const ExpressionColumns& columns, std::int64_t rowCount)
      : columns(columns), rowCount(rowCount < 0 ? 0 : static_cast<std::size_t>(rowCount)) {}

  EvalValue eval(const Expr& e) const;
  // The element operation of `op`, from the table in the order of BinaryOp.
  static Operation binary(Expr::BinaryOp op);
  EvalValue zip2(Expr::BinaryOp op, EvalValue a, EvalValue b) const;
  // Argument counts were checked by the parser; never fails.
  EvalValue call(const std::string& name, std::vector<EvalValue> arguments) const;

  const ExpressionColumns& columns;
  std::size_t rowCount;
};

}  // namespace kestrow::toolkit
