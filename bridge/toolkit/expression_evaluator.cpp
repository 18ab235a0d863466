/*
 * Evaluates a parsed expression tree over whole columns, one operation at a time instead of row by
 * row. FieldExpression::evaluate first checks the columns that the expression names, then
 * Evaluator::eval walks the tree from the leaves up, handing each EvalValue on by move to combine,
 * map or call. Constants stay scalar until they meet a column or the final toVector spreads them
 * over the rows. Results go into a buffer taken over from an operand where there is one, so every
 * loop must read element i of its operands before it writes element i.
 */
#include "toolkit/expression_evaluator.h"

#include <cmath>
#include <limits>

#include "toolkit/echoed.h"
#include "toolkit/r_math.h"

namespace kestrow::toolkit {
namespace {

// Marks a missing result. NaN is unequal even to itself, so missing values have to be found with
// std::isnan, not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN != 0 is true in C++, so without the second test a missing value would count as TRUE and
// decide an "or".
bool truthy(double v) { return v != 0 && !std::isnan(v); }

double opAdd(double a, double b) { return a + b; }
double opSub(double a, double b) { return a - b; }
double opMul(double a, double b) { return a * b; }
double opDiv(double a, double b) { return a / b; }
double opPow(double a, double b) { return RMath::pow(a, b); }
// A C++ comparison with NaN gives false, which would turn a missing operand into 0; the test up
// front keeps it missing. The same goes for the comparisons below.
double opLt(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a < b ? 1 : 0; }
double opLe(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a <= b ? 1 : 0; }
double opGt(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a > b ? 1 : 0; }
double opGe(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a >= b ? 1 : 0; }
double opEq(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a == b ? 1 : 0; }
double opNe(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a == b ? 0 : 1; }
// R's three-valued logic: a known FALSE decides "and", a known TRUE "or".
double opAnd(double a, double b) {
  // Has to come before the NaN test: NA & 0 is 0, and only when neither side is 0 does a missing
  // one make the result missing.
  if (a == 0 || b == 0) return 0;
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return 1;
}
double opOr(double a, double b) {
  // The mirror image of opAnd: NA | 2 is 1 because 2 is nonzero, while NA | 0 falls through to
  // missing.
  if (truthy(a) || truthy(b)) return 1;
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return 0;
}
double opLog(double x, double base) { return RMath::log(x, base); }
double opRound(double x, double digits) { return RMath::round(x, digits); }
// A tie keeps a, which shows only for zeros: min(0, -0) is 0. opMax keeps b on a tie, so max(0,
// -0) is -0.
double opMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : b < a ? b : a; }
double opMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a > b ? a : b; }

// Indexed by the numeric value of BinaryOp, so the order here must follow the enumerators. zip2
// does not read this table; a new operator needs an entry in both.
constexpr Evaluator::Operation kOperations[] = {opAdd, opSub, opMul, opDiv, opPow, opLt, opLe,
                                                opGt,  opGe,  opEq,  opNe,  opAnd, opOr};

// f applied pairwise; the result goes into a buffer one of the operands owns
// when there is one. The operation is a template argument so that the loop
// inlines it.
template <Evaluator::Operation F>
EvalValue combine(EvalValue a, EvalValue b) {
  if (a.isScalar() && b.isScalar()) return EvalValue::scalar(F(a.scalarValue(), b.scalarValue()));
  // At least one operand is a vector here. Two vectors must have the same length, which holds
  // because evaluate checks every named column against rowCount.
  const std::size_t n = a.isScalar() ? b.size() : a.size();
  // When a owns nothing, b.takeBuffer either gives up b's buffer or allocates. Moving a vector
  // keeps its storage in place, so data() of the operand still points at valid elements, now held
  // by out; o may therefore alias x or y below.
  std::vector<double> out = a.isOwned() ? a.takeBuffer(n) : b.takeBuffer(n);
  double* o = out.data();
  if (a.isScalar()) {
    const double x = a.scalarValue();
    const double* y = b.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = F(x, y[i]);
  } else if (b.isScalar()) {
    const double* x = a.data();
    const double y = b.scalarValue();
    for (std::size_t i = 0; i < n; ++i) o[i] = F(x[i], y);
  } else {
    const double* x = a.data();
    const double* y = b.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = F(x[i], y[i]);
  }
  return EvalValue::owned(std::move(out));
}

template <double (*F)(double)>
EvalValue map(EvalValue a) {
  if (a.isScalar()) return EvalValue::scalar(F(a.scalarValue()));
  const std::size_t n = a.size();
  // For a borrowed column this is a fresh buffer, so the caller's data is not written to; for an
  // owned one the loop works in place.
  std::vector<double> out = a.takeBuffer(n);
  const double* x = a.data();
  double* o = out.data();
  for (std::size_t i = 0; i < n; ++i) o[i] = F(x[i]);
  return EvalValue::owned(std::move(out));
}

double fnNegate(double x) { return -x; }
// Returns a missing value as it is; otherwise any nonzero number counts as TRUE, so !2 is 0.
double fnNot(double x) { return std::isnan(x) ? x : x == 0 ? 1 : 0; }
double fnAbs(double x) { return std::fabs(x); }
double fnExp(double x) { return std::exp(x); }
double fnSqrt(double x) { return std::sqrt(x); }
double fnLog(double x) { return RMath::log(x); }
double fnLog10(double x) { return RMath::log(x, 10); }
double fnRound(double x) { return RMath::round(x, 0); }
double fnIsNa(double x) { return std::isnan(x) ? 1 : 0; }

}  // namespace

EvalValue EvalValue::scalar(double v) {
  EvalValue e;
  e.scalar_ = v;
  return e;
}

// Keeps only a pointer and a length: the column must outlive this value and must not be resized
// meanwhile.
EvalValue EvalValue::borrowed(const std::vector<double>& column) {
  EvalValue e;
  e.isVector_ = true;
  e.data_ = column.data();
  e.size_ = column.size();
  return e;
}

EvalValue EvalValue::owned(std::vector<double> values) {
  EvalValue e;
  e.isVector_ = true;
  e.owned_ = std::move(values);
  // Set after the move, from the vector's final home. Moving the EvalValue later keeps this
  // pointer valid, since the storage moves along; a member-wise copy would leave it pointing into
  // the original, hence the deleted copy operations.
  e.data_ = e.owned_.data();
  e.size_ = e.owned_.size();
  return e;
}

// Once a nonempty buffer is handed over, isOwned() turns false, while data_ and size_ go on
// describing the storage the caller now holds.
std::vector<double> EvalValue::takeBuffer(std::size_t size) {
  // The buffer is handed over with its contents: the caller reads data()
  // element by element while it writes the same element, which is safe.
  if (isOwned() && owned_.size() == size) return std::move(owned_);
  return std::vector<double>(size);
}

std::vector<double> EvalValue::toVector(std::size_t rowCount) && {
  // The only case that uses rowCount: "1 + 2" over three rows becomes {3, 3, 3}.
  if (!isVector_) return std::vector<double>(rowCount, scalar_);
  if (isOwned()) return std::move(owned_);
  // A borrowed column is copied, so the answer never shares the caller's storage.
  return std::vector<double>(data_, data_ + size_);
}

Evaluator::Operation Evaluator::binary(Expr::BinaryOp op) { return kOperations[static_cast<std::size_t>(op)]; }

// Picks the operation once per node, not once per element; each case leads to a loop compiled for
// that operation.
EvalValue Evaluator::zip2(Expr::BinaryOp op, EvalValue a, EvalValue b) const {
  switch (op) {
    case Expr::BinaryOp::add: return combine<opAdd>(std::move(a), std::move(b));
    case Expr::BinaryOp::sub: return combine<opSub>(std::move(a), std::move(b));
    case Expr::BinaryOp::mul: return combine<opMul>(std::move(a), std::move(b));
    case Expr::BinaryOp::div: return combine<opDiv>(std::move(a), std::move(b));
    case Expr::BinaryOp::pow: return combine<opPow>(std::move(a), std::move(b));
    case Expr::BinaryOp::lt: return combine<opLt>(std::move(a), std::move(b));
    case Expr::BinaryOp::le: return combine<opLe>(std::move(a), std::move(b));
    case Expr::BinaryOp::gt: return combine<opGt>(std::move(a), std::move(b));
    case Expr::BinaryOp::ge: return combine<opGe>(std::move(a), std::move(b));
    case Expr::BinaryOp::eq: return combine<opEq>(std::move(a), std::move(b));
    case Expr::BinaryOp::ne: return combine<opNe>(std::move(a), std::move(b));
    case Expr::BinaryOp::and_: return combine<opAnd>(std::move(a), std::move(b));
    case Expr::BinaryOp::or_: return combine<opOr>(std::move(a), std::move(b));
  }
  return a;
}

EvalValue Evaluator::eval(const Expr& e) const {
  const ExprNode& n = e.node();
  switch (n.kind) {
    case Expr::Kind::number:
      return EvalValue::scalar(n.value);
    case Expr::Kind::field:
      // at() would throw std::out_of_range for an absent column; evaluate has already looked up
      // the names and reported an ExpressionError instead.
      return EvalValue::borrowed(columns.at(n.name));
    case Expr::Kind::unary: {
      EvalValue v = eval(n.operands[0]);
      switch (n.unaryOp) {
        case Expr::UnaryOp::negate: return map<fnNegate>(std::move(v));
        case Expr::UnaryOp::plus: return v;
        case Expr::UnaryOp::not_: return map<fnNot>(std::move(v));
      }
      return v;
    }
    case Expr::Kind::binary: {
      // Both sides are computed in full before they are combined; "and" and "or" do not skip the
      // right one.
      EvalValue left = eval(n.operands[0]);
      EvalValue right = eval(n.operands[1]);
      return zip2(n.binaryOp, std::move(left), std::move(right));
    }
    case Expr::Kind::chain: {
      // Folds from the left, so a - b - c is (a - b) - c. Being a loop, it adds no recursion depth
      // for a longer chain, and acc's buffer is reused from link to link.
      EvalValue acc = eval(n.operands[0]);
      for (const Expr::Link& link : n.links) acc = zip2(link.op, std::move(acc), eval(link.operand));
      return acc;
    }
    case Expr::Kind::call: {
      std::vector<EvalValue> arguments;
      arguments.reserve(n.operands.size());
      for (const Expr& a : n.operands) arguments.push_back(eval(a));
      return call(n.name, std::move(arguments));
    }
  }
  return EvalValue::scalar(kNaN);
}

EvalValue Evaluator::call(const std::string& name, std::vector<EvalValue> args) const {
  if (name == "abs") return map<fnAbs>(std::move(args[0]));
  if (name == "exp") return map<fnExp>(std::move(args[0]));
  if (name == "sqrt") return map<fnSqrt>(std::move(args[0]));
  if (name == "log10") return map<fnLog10>(std::move(args[0]));
  if (name == "is.na" || name == "is_na") return map<fnIsNa>(std::move(args[0]));
  if (name == "log") {
    if (args.size() == 1) return map<fnLog>(std::move(args[0]));
    return combine<opLog>(std::move(args[0]), std::move(args[1]));
  }
  if (name == "round") {
    if (args.size() == 1) return map<fnRound>(std::move(args[0]));
    return combine<opRound>(std::move(args[0]), std::move(args[1]));
  }
  if (name == "min" || name == "max") {
    const bool isMin = name == "min";
    EvalValue acc = std::move(args[0]);
    // A missing element stays missing through the remaining steps, as opMin and opMax return NaN
    // when either side is NaN.
    for (std::size_t i = 1; i < args.size(); ++i) {
      acc = isMin ? combine<opMin>(std::move(acc), std::move(args[i])) : combine<opMax>(std::move(acc), std::move(args[i]));
    }
    return acc;
  }
  if (name == "ifelse") {
    EvalValue& test = args[0];
    EvalValue& yes = args[1];
    EvalValue& no = args[2];
    // A missing test gives a missing result whatever the branches hold; any nonzero test picks y.
    // Both branches have been evaluated by now.
    auto pick = [](double t, double y, double n) { return std::isnan(t) ? t : t == 0 ? n : y; };
    if (test.isScalar() && yes.isScalar() && no.isScalar()) {
      return EvalValue::scalar(pick(test.scalarValue(), yes.scalarValue(), no.scalarValue()));
    }
    // Not taken from an argument's size(), since any one of the three may be a scalar.
    const std::size_t n = rowCount;
    std::vector<double> out = test.isOwned() ? test.takeBuffer(n)
                              : yes.isOwned() ? yes.takeBuffer(n)
                                              : no.takeBuffer(n);
    double* o = out.data();
    // operator[] repeats a scalar for every row. All three elements are read before the write,
    // which matters because out may be the former buffer of one of them.
    for (std::size_t i = 0; i < n; ++i) o[i] = pick(test[i], yes[i], no[i]);
    return EvalValue::owned(std::move(out));
  }
  return EvalValue::scalar(kNaN);
}

std::vector<double> FieldExpression::evaluate(const ExpressionColumns& columns, std::int64_t rowCount) const {
  // Checks only the columns the expression names, so others may have any length. The first failing
  // name in fieldNames_ order decides the error, and firstPositions_ runs parallel to it.
  for (std::size_t i = 0; i < fieldNames_.size(); ++i) {
    const std::string& name = fieldNames_[i];
    auto it = columns.find(name);
    if (it == columns.end()) {
      throw ExpressionError(firstPositions_[i], L("toolkitcore.expressioneval.unknown_field.77ac64", {{"name", echoed(name)}}));
    }
    if (static_cast<std::int64_t>(it->second.size()) != rowCount) {
      throw ExpressionError(firstPositions_[i], L("toolkitcore.expressioneval.field_has_values_expected.caf51a",
                                                  {{"name", echoed(name)},
                                                   {"count", std::to_string(it->second.size())},
                                                   {"rowCount", std::to_string(rowCount)}}));
    }
  }
  // A negative rowCount becomes 0 in the constructor, so a constant expression then yields an
  // empty vector.
  Evaluator evaluator(columns, rowCount);
  return evaluator.eval(root_).toVector(evaluator.rowCount);
}

}  // namespace kestrow::toolkit
