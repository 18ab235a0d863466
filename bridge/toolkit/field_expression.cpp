/*
 * Parses field expressions into shared, constant trees and records which fields they name.
 * ExpressionParser fetches the whole token list first and then climbs by precedence: parseLevel()
 * reads the binary operators, parseNot() and parseUnary() the prefixes and powers, parseAtom() and
 * parseCall() the operands. They share a token index and a depth counter, and a raise() that
 * succeeds has to be matched by lower() once the nested part is read. FieldExpression parses in
 * its constructor and then walks the finished tree once to index the names.
 */
#include "toolkit/field_expression.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "toolkit/num.h"

namespace kestrow::toolkit {
namespace {

[[noreturn]] void fail(std::int64_t position, const char* key, const TextArguments& args = {}) {
  ExpressionLexer::fail(position, key, args);
}

// The place in this table is cast straight to the enumerator and back, so the order must match
// that of UnaryOp. The same holds for kBinaryRaw and BinaryOp; moving an entry on one side alone
// would change the meaning of operators without an error.
constexpr std::string_view kUnaryRaw[] = {"-", "+", "!"};
constexpr std::string_view kBinaryRaw[] = {"+", "-", "*", "/", "^", "<", "<=", ">", ">=", "==", "!=", "&", "|"};


}  // namespace

std::optional<Expr::UnaryOp> Expr::unaryOp(std::string_view raw) {
  for (std::size_t i = 0; i < std::size(kUnaryRaw); ++i) {
    if (kUnaryRaw[i] == raw) return static_cast<UnaryOp>(i);
  }
  return std::nullopt;
}

// Knows only the listed spellings. "&&", "||", "and" and "or" give nullopt, so the parser chooses
// those operators by their level instead.
std::optional<Expr::BinaryOp> Expr::binaryOp(std::string_view raw) {
  for (std::size_t i = 0; i < std::size(kBinaryRaw); ++i) {
    if (kBinaryRaw[i] == raw) return static_cast<BinaryOp>(i);
  }
  return std::nullopt;
}

std::string_view Expr::rawValue(UnaryOp op) { return kUnaryRaw[static_cast<std::size_t>(op)]; }
std::string_view Expr::rawValue(BinaryOp op) { return kBinaryRaw[static_cast<std::size_t>(op)]; }

// A number node is given no position, unlike fields, signs and calls.
Expr Expr::number(double value) {
  ExprNode n;
  n.kind = Kind::number;
  n.value = value;
  return Expr(std::make_shared<const ExprNode>(std::move(n)));
}

Expr Expr::field(std::string name, std::int64_t position) {
  ExprNode n;
  n.kind = Kind::field;
  n.name = std::move(name);
  n.position = position;
  return Expr(std::make_shared<const ExprNode>(std::move(n)));
}

Expr Expr::unary(UnaryOp op, Expr operand, std::int64_t position) {
  ExprNode n;
  n.kind = Kind::unary;
  n.unaryOp = op;
  n.operands.push_back(std::move(operand));
  n.position = position;
  return Expr(std::make_shared<const ExprNode>(std::move(n)));
}

Expr Expr::binary(BinaryOp op, Expr left, Expr right, std::int64_t position) {
  ExprNode n;
  n.kind = Kind::binary;
  n.binaryOp = op;
  n.operands.reserve(2);
  n.operands.push_back(std::move(left));
  n.operands.push_back(std::move(right));
  n.position = position;
  return Expr(std::make_shared<const ExprNode>(std::move(n)));
}

// Holds a run of operators of one level flat: the first operand in operands, each later one in a
// link with its operator and position. So a sum of a million terms is one node with 999,999 links,
// not a tree a million levels deep.
Expr Expr::chain(Expr first, std::vector<Link> links) {
  ExprNode n;
  n.kind = Kind::chain;
  n.operands.push_back(std::move(first));
  n.links = std::move(links);
  return Expr(std::make_shared<const ExprNode>(std::move(n)));
}

Expr Expr::call(std::string name, std::vector<Expr> arguments, std::int64_t position) {
  ExprNode n;
  n.kind = Kind::call;
  n.name = std::move(name);
  n.operands = std::move(arguments);
  n.position = position;
  return Expr(std::make_shared<const ExprNode>(std::move(n)));
}

Expr::Kind Expr::kind() const { return node_->kind; }

// Compares the trees node by node, recursing through the operand vectors. Positions count too, so
// "a+b" and "a + b" are not equal.
bool operator==(const Expr& a, const Expr& b) {
  if (a.node_ == b.node_) return true;
  const ExprNode& x = *a.node_;
  const ExprNode& y = *b.node_;
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case Expr::Kind::number:
      // Comparing bits makes two NA constants equal, although NaN is unequal to itself, and keeps
      // 0 and -0 apart.
      return std::bit_cast<std::uint64_t>(x.value) == std::bit_cast<std::uint64_t>(y.value);
    case Expr::Kind::field:
      return x.name == y.name && x.position == y.position;
    case Expr::Kind::unary:
      return x.unaryOp == y.unaryOp && x.position == y.position && x.operands == y.operands;
    case Expr::Kind::binary:
      return x.binaryOp == y.binaryOp && x.position == y.position && x.operands == y.operands;
    case Expr::Kind::chain:
      return x.operands == y.operands && x.links == y.links;
    case Expr::Kind::call:
      return x.name == y.name && x.position == y.position && x.operands == y.operands;
  }
  return false;
}

// ---------------------------------------------------------------------------

const std::unordered_map<std::string, std::pair<int, int>>& FieldFunctions::arity() {
  static const std::unordered_map<std::string, std::pair<int, int>> table = {
      {"abs", {1, 1}},    {"exp", {1, 1}},   {"ifelse", {3, 3}}, {"is.na", {1, 1}},
      {"is_na", {1, 1}},  {"log", {1, 2}},   {"log10", {1, 1}},  {"max", {1, 64}},
      {"min", {1, 64}},   {"round", {1, 2}}, {"sqrt", {1, 1}},
  };
  return table;
}

void FieldFunctions::checkArity(const std::string& name, std::size_t count, std::int64_t position) {
  const auto& table = arity();
  auto it = table.find(name);
  if (it == table.end()) {
    // "is.na" is left out of the list: "is_na" names the same function.
    static const std::string known = [&] {
      std::vector<std::string> names;
      for (const auto& entry : table) {
        if (entry.first != "is.na") names.push_back(entry.first);
      }
      // An unordered map has no fixed order, so the names are sorted to keep the message the same
      // from run to run.
      std::sort(names.begin(), names.end());
      std::string joined;
      for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
      return joined;
    }();
    fail(position, "toolkitcore.expressioneval.unknown_function_available.5a8893", {{"name", name}, {"known", known}});
  }
  const auto [lo, hi] = it->second;
  if (count >= static_cast<std::size_t>(lo) && count <= static_cast<std::size_t>(hi)) return;
  TextArguments args = {{"name", name}, {"lo", std::to_string(lo)}, {"n", std::to_string(count)}};
  // Functions with a single permitted count get their own messages, with one key for exactly one
  // argument and another for more, such as the three of ifelse. The upper bound is added to the
  // arguments only for the message that states a range, as for log with its 1 or 2.
  if (lo == hi) {
    fail(position, lo == 1 ? "toolkitcore.expressioneval.takes_argument_not.9fe8f3"
                           : "toolkitcore.expressioneval.takes_arguments_not.5e65f2",
         args);
  }
  if (hi >= 64) fail(position, "toolkitcore.expressioneval.takes_at_least_arguments_not.40d4f6", args);
  args.emplace_back("hi", std::to_string(hi));
  fail(position, "toolkitcore.expressioneval.takes_or_arguments_not.994cd5", args);
}

// ---------------------------------------------------------------------------

void ExpressionParser::advance() {
  // Stops on the last token, the end token, so current() stays valid however often this is called.
  if (index + 1 < tokens.size()) ++index;
}

// Level of the current token as a binary operator, from 1 for "or", the loosest, to 6 for "*" and
// "/"; 0 means it is none. Level 3 is not returned, as it belongs to the prefix "not", and "^"
// gives 0 because parseUnary() reads it. A quoted token gives 0 as well, so a field named `or`
// stays a field.
int ExpressionParser::binaryLevel() const {
  const Token& t = current().token;
  if (t.kind != Token::Kind::name && t.kind != Token::Kind::op) return 0;
  const std::string& x = t.text;
  if (t.kind == Token::Kind::name) return x == "or" ? 1 : x == "and" ? 2 : 0;
  if (x == "|" || x == "||") return 1;
  if (x == "&" || x == "&&") return 2;
  if (x == "<" || x == "<=" || x == ">" || x == ">=" || x == "==" || x == "!=") return 4;
  if (x == "+" || x == "-") return 5;
  if (x == "*" || x == "/") return 6;
  return 0;
}

// Quoted tokens do not match, so `not` in backticks is read as a field name. An empty b means
// there is no second spelling.
bool ExpressionParser::isWord(std::string_view a, std::string_view b) const {
  const Token& t = current().token;
  if (t.kind != Token::Kind::name && t.kind != Token::Kind::op) return false;
  return t.text == a || (!b.empty() && t.text == b);
}

void ExpressionParser::raise(std::int64_t position) {
  // Counts first and compares afterwards, so a depth equal to maxDepth is still accepted. Nothing
  // is undone on failure; parseAll() sets the depth back to 0.
  if (++depth > maxDepth) {
    fail(position, "toolkitcore.expression.the_expression_is_nested_too.ccac87", {{"maxDepth", std::to_string(maxDepth)}});
  }
}

// Turns the current token into the fitting error at its own position. Each case ends in a fail()
// that does not return, and only the end token leaves the switch, to be reported as an expression
// that stops too early.
void ExpressionParser::unexpected() const {
  const Lexed& l = current();
  switch (l.token.kind) {
    case Token::Kind::number:
      fail(l.position, "toolkitcore.expression.unexpected_number.df0596", {{"x", Num::short_(l.token.number)}});
    case Token::Kind::name:
    case Token::Kind::quoted:
      fail(l.position, "toolkitcore.expression.unexpected.03826c", {{"n", l.token.text}});
    case Token::Kind::op:
      fail(l.position, "toolkitcore.expression.unexpected.2b8942", {{"o", l.token.text}});
    case Token::Kind::lparen:
      fail(l.position, "toolkitcore.expression.unexpected.610d85");
    case Token::Kind::rparen:
      fail(l.position, "toolkitcore.expression.unexpected.3d965c");
    case Token::Kind::comma:
      fail(l.position, "toolkitcore.expression.unexpected.df3b81");
    case Token::Kind::end:
      break;
  }
  fail(l.position, "toolkitcore.expression.the_expression_ends_too_early.1dd022");
}

Expr ExpressionParser::parseAll() {
  tokens = ExpressionLexer::tokens(source);
  index = 0;
  depth = 0;
  // front() is valid even for an empty text, because the lexer adds the end token in any case.
  // White space alone is caught here too.
  if (tokens.front().token.kind == Token::Kind::end) fail(0, "toolkitcore.expression.the_expression_is_empty.1dfb02");
  Expr root = parseLevel(1);
  // parseLevel() returns at the first token it cannot use, so leftovers have to be refused here:
  // in "a b" the b at position 2.
  if (current().token.kind != Token::Kind::end) unexpected();
  return root;
}

// Only the steps that raise the depth, and the operands of a tighter level,
// recurse; runs of one level are loops. So the stack is bounded by the depth
// limit on any input, whatever the length of a sum.
Expr ExpressionParser::parseLevel(int minLevel) {
  // "not" is accepted only where a whole comparison may stand. After an arithmetic operator
  // minLevel is above 3, so the "!" in "a + !b" reaches parseAtom() and is refused.
  Expr lhs = minLevel <= 3 && isWord("not", "!") ? parseNot() : parseUnary();
  for (;;) {
    const int level = binaryLevel();
    // A looser operator is left for a caller further out. In "a + b * c" the right side is read at
    // level 6 and takes "b * c" whole; in "a * b + c" the product ends at "+", and the loop then
    // makes it the first operand of the sum.
    if (level == 0 || level < minLevel) return lhs;
    if (level == 4) {
      const std::int64_t at = current().position;
      const Expr::BinaryOp op = *Expr::binaryOp(current().token.text);
      advance();
      lhs = Expr::binary(op, std::move(lhs), parseLevel(5), at);
      // Both sides are read at level 5, so a second comparison is still waiting here: "a < b < c"
      // fails at the second "<". Brackets lift this, since "(a < b) < c" has an atom on its left.
      if (binaryLevel() == 4) fail(current().position, "toolkitcore.expression.comparisons_cannot_be_chained_use.257970");
      continue;
    }
    std::vector<Expr::Link> links;
    // Each operand is read one level tighter, so operators of this level come back to this loop.
    // "a - b + c" becomes one chain with its links in written order.
    while (binaryLevel() == level) {
      const std::int64_t at = current().position;
      const std::string& t = current().token.text;
      // Levels 1 and 2 have several spellings that binaryOp() does not know, and dereferencing its
      // empty result would be undefined. The operator is settled before advance() moves to the
      // next token.
      const Expr::BinaryOp op = level == 1   ? Expr::BinaryOp::or_
                                : level == 2 ? Expr::BinaryOp::and_
                                             : *Expr::binaryOp(t);
      advance();
      links.push_back({op, parseLevel(level + 1), at});
    }
    lhs = Expr::chain(std::move(lhs), std::move(links));
  }
}

// Level 3: "not" nests ("not not x") and takes a comparison as its operand.
Expr ExpressionParser::parseNot() {
  const std::int64_t at = current().position;
  advance();
  raise(at);
  // Reading at level 3 lets the operand hold comparisons but stops at "and" and "or", so "not a <
  // b and c" means "(not (a < b)) and c".
  Expr operand = parseLevel(3);
  lower();
  return Expr::unary(Expr::UnaryOp::not_, std::move(operand), at);
}

// Levels 7 and 8: prefix signs, then an atom with an optional power.
Expr ExpressionParser::parseUnary() {
  if (isWord("-", "+")) {
    const std::int64_t at = current().position;
    const Expr::UnaryOp op = current().token.text == "-" ? Expr::UnaryOp::negate : Expr::UnaryOp::plus;
    advance();
    raise(at);
    // The sign takes whatever parseUnary() reads next, including a power, and further signs nest
    // one level each.
    Expr operand = parseUnary();
    lower();
    return Expr::unary(op, std::move(operand), at);
  }
  Expr base = parseAtom();
  const Token& t = current().token;
  // The kind is checked along with the text because a field quoted as `^` has the same text.
  if (t.kind != Token::Kind::op || t.text != "^") return base;
  const std::int64_t at = current().position;
  advance();
  raise(at);
  // The exponent is read at the unary level: "^" groups to the right and
  // takes a signed exponent, while -2^2 stays -(2^2) as in R.
  Expr exponent = parseUnary();
  lower();
  return Expr::binary(Expr::BinaryOp::pow, std::move(base), std::move(exponent), at);
}

// Reads one operand: a constant, a field, a call or a bracketed expression. Only unquoted names
// are checked for constants, reserved words and calls, so `NA` or `pi` in backticks is a field. A
// quoted name cannot be called either; the "(" after it is left over and refused.
Expr ExpressionParser::parseAtom() {
  const Lexed& l = current();
  switch (l.token.kind) {
    case Token::Kind::number: {
      const double v = l.token.number;
      advance();
      return Expr::number(v);
    }
    case Token::Kind::quoted: {
      Expr f = Expr::field(l.token.text, l.position);
      advance();
      return f;
    }
    case Token::Kind::name: {
      const std::string& text = l.token.text;
      if (text == "NA") {
        advance();
        // NA has no node kind of its own: it is a number node holding NaN, just as TRUE and FALSE
        // become 1 and 0.
        return Expr::number(std::numeric_limits<double>::quiet_NaN());
      }
      if (text == "TRUE" || text == "FALSE") {
        const double v = text == "TRUE" ? 1 : 0;
        advance();
        return Expr::number(v);
      }
      if (text == "pi") {
        advance();
        return Expr::number(3.141592653589793);
      }
      // These words are operators, so where an operand is due they are refused rather than taken
      // as fields.
      if (text == "and" || text == "or" || text == "not") unexpected();
      const std::int64_t at = l.position;
      std::string name = text;
      advance();
      if (current().token.kind == Token::Kind::lparen) return parseCall(std::move(name), at);
      return Expr::field(std::move(name), at);
    }
    case Token::Kind::lparen: {
      const std::int64_t at = l.position;
      advance();
      raise(at);
      Expr inner = parseLevel(1);
      lower();
      // The error stands where the ")" was expected and names the column of the opening bracket,
      // counted from 1. For "(a" it is raised at position 2 and points back to column 1.
      if (current().token.kind != Token::Kind::rparen) {
        fail(current().position, "toolkitcore.expression.missing_for_the_at_column.a54c17", {{"pos", std::to_string(at + 1)}});
      }
      advance();
      // The brackets leave no node behind; they act only through the grouping of the tree.
      return inner;
    }
    default:
      unexpected();
  }
}

// Expects the current token to be the "(" after the name; position is that of the name. An empty
// list is read without error and left to the arity check. After a comma another argument is
// required, so "max(a,)" fails at the ")".
Expr ExpressionParser::parseCall(std::string name, std::int64_t position) {
  advance();  // past "("
  std::vector<Expr> arguments;
  if (current().token.kind == Token::Kind::rparen) {
    advance();
  } else {
    for (;;) {
      // The depth is raised and lowered again for each argument, so only nested calls add up, not
      // arguments side by side.
      raise(position);
      arguments.push_back(parseLevel(1));
      lower();
      if (current().token.kind == Token::Kind::comma) {
        advance();
        continue;
      }
      if (current().token.kind == Token::Kind::rparen) {
        advance();
        break;
      }
      fail(current().position, "toolkitcore.expression.expected_or_in_the_call.351210", {{"n", name}});
    }
  }
  // The name and count are checked once the closing bracket is read, so a syntax error inside the
  // arguments is reported before an unknown function.
  FieldFunctions::checkArity(name, arguments.size(), position);
  return Expr::call(std::move(name), std::move(arguments), position);
}

// ---------------------------------------------------------------------------

namespace {

// The walk order of field names: operands left to right, links in order.
// Recursion follows the tree, whose depth the parser bounds.
template <class Visit>
void walkFields(const Expr& e, Visit& visit) {
  const ExprNode& n = e.node();
  if (n.kind == Expr::Kind::field) {
    visit(n);
    return;
  }
  // Only chains carry links, and their first operand is in operands, so going through operands
  // before links follows the order of the text.
  for (const Expr& operand : n.operands) walkFields(operand, visit);
  for (const Expr::Link& link : n.links) walkFields(link.operand, visit);
}

}  // namespace

// The parser reads source_, so that member has to be initialised before root_, which the order of
// their declaration decides. A refused text throws from here, and no object comes into being.
FieldExpression::FieldExpression(std::string text) : source_(std::move(text)), root_(ExpressionParser(source_).parseAll()) {
  auto visit = [this](const ExprNode& n) {
    // A repeated name keeps its first entry. The stored index is the size before the push and
    // serves both vectors, so they must grow together: "b + a + b" gives the names b and a with
    // positions 0 and 4.
    if (nameIndex_.find(n.name) != nameIndex_.end()) return;
    nameIndex_.emplace(n.name, fieldNames_.size());
    fieldNames_.push_back(n.name);
    firstPositions_.push_back(n.position);
  };
  walkFields(root_, visit);
}

// Gives the character position, from 0, where the field first appears, or nullopt if the
// expression does not use it. Names are looked up without backticks, as the lexer has already
// removed them.
std::optional<std::int64_t> FieldExpression::firstPosition(const std::string& name) const {
  auto it = nameIndex_.find(name);
  if (it == nameIndex_.end()) return std::nullopt;
  return firstPositions_[it->second];
}

}  // namespace kestrow::toolkit
