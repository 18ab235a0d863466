#pragma once
// The syntax tree of a field expression, its parser (R's operator precedence,
// a nesting limit) and the checked, immutable expression that the calculated
// field and the attribute filter hold.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/expression_lexer.h"

namespace kestrow::toolkit {

struct ExprNode;

// A tree value; each node's payload sits behind a shared reference, so copies
// are cheap and trees are never mutated after parsing.
class Expr {
 public:
  enum class Kind { number, field, unary, binary, chain, call };
  enum class UnaryOp { negate, plus, not_ };
  // In this order: the evaluator indexes its operation table by it.
  enum class BinaryOp { add, sub, mul, div, pow, lt, le, gt, ge, eq, ne, and_, or_ };
  struct Link;

  static std::optional<UnaryOp> unaryOp(std::string_view raw);
  static std::optional<BinaryOp> binaryOp(std::string_view raw);
  static std::string_view rawValue(UnaryOp op);
  static std::string_view rawValue(BinaryOp op);

  static Expr number(double value);
  static Expr field(std::string name, std::int64_t position);
  static Expr unary(UnaryOp op, Expr operand, std::int64_t position);
  static Expr binary(BinaryOp op, Expr left, Expr right, std::int64_t position);
  static Expr chain(Expr first, std::vector<Link> links);
  static Expr call(std::string name, std::vector<Expr> arguments, std::int64_t position);

  Kind kind() const;
  const ExprNode& node() const { return *node_; }

  // Structural; number literals compare by their bits, so NA equals NA.
  friend bool operator==(const Expr& a, const Expr& b);

 private:
  explicit Expr(std::shared_ptr<const ExprNode> n) : node_(std::move(n)) {}
  std::shared_ptr<const ExprNode> node_;
};

struct Expr::Link {
  Expr::BinaryOp op;
  Expr operand;
  std::int64_t position = 0;
  friend bool operator==(const Link& a, const Link& b) {
    return a.op == b.op && a.position == b.position && a.operand == b.operand;
  }
};

struct ExprNode {
  Expr::Kind kind = Expr::Kind::number;
  double value = 0;                 // number
  std::string name;                 // field, call
  std::int64_t position = 0;        // field, unary, binary, call
  Expr::UnaryOp unaryOp = Expr::UnaryOp::negate;
  Expr::BinaryOp binaryOp = Expr::BinaryOp::add;
  std::vector<Expr> operands;       // unary: 1; binary: left, right; chain: first; call: arguments
  std::vector<Expr::Link> links;    // chain
};

// The built-in functions and their argument counts.
struct FieldFunctions {
  // name -> (minimum, maximum); built once on first use, then read-only.
  static const std::unordered_map<std::string, std::pair<int, int>>& arity();
  static void checkArity(const std::string& name, std::size_t count, std::int64_t position);
};

class ExpressionParser {
 public:
  static constexpr int maxDepth = 64;

  explicit ExpressionParser(std::string source) : source(std::move(source)) {}

  // Lexes and parses the whole source; throws the first ExpressionError.
  Expr parseAll();

  std::vector<Lexed> tokens;
  std::size_t index = 0;
  std::string source;
  int depth = 0;

 private:
  const Lexed& current() const { return tokens[index]; }
  void advance();
  // The level of the binary operator at the current token (1 or, 2 and,
  // 4 comparison, 5 sum, 6 product), or 0.
  int binaryLevel() const;
  bool isWord(std::string_view a, std::string_view b = {}) const;
  void raise(std::int64_t position);
  void lower() { --depth; }
  [[noreturn]] void unexpected() const;

  // Levels 1 to 6 by precedence climbing: operands of a tighter level are
  // read by the recursive call, runs of one level by a loop.
  Expr parseLevel(int minLevel);
  Expr parseNot();
  Expr parseUnary();
  Expr parseAtom();
  Expr parseCall(std::string name, std::int64_t position);
};

using ExpressionColumns = std::unordered_map<std::string, std::vector<double>>;

class FieldExpression {
 public:
  // Parses `text` (kept exactly as given); throws ExpressionError.
  explicit FieldExpression(std::string text);

  const std::string& source() const { return source_; }
  const Expr& root() const { return root_; }

  // The distinct field names in order of first appearance.
  const std::vector<std::string>& fieldNames() const { return fieldNames_; }
  // Position of the first reference to `name`, if any.
  std::optional<std::int64_t> firstPosition(const std::string& name) const;

  // Exactly rowCount values; throws ExpressionError for a missing or
  // mis-sized column of a named field. The map may hold other columns.
  std::vector<double> evaluate(const ExpressionColumns& columns, std::int64_t rowCount) const;

 private:
  std::string source_;
  Expr root_;
  std::vector<std::string> fieldNames_;
  std::vector<std::int64_t> firstPositions_;
  std::unordered_map<std::string, std::size_t> nameIndex_;
};

}  // namespace kestrow::toolkit
