#pragma once
// Test support for the field expression language (not part of the library):
// compact texts of token lists and trees, and the flat view of an error that
// the tables compare.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "toolkit/field_expression.h"

namespace kestrow::toolkit::testing {

inline std::string numberText(double v) {
  if (std::isnan(v)) return "NA";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// "name:a@0 op:<=@1 name:b@3 end@4"
inline std::string tokensText(const std::vector<Lexed>& tokens) {
  std::string out;
  for (const Lexed& l : tokens) {
    if (!out.empty()) out += ' ';
    const Token& t = l.token;
    switch (t.kind) {
      case Token::Kind::number: out += "num:" + numberText(t.number); break;
      case Token::Kind::name: out += "name:" + t.text; break;
      case Token::Kind::quoted: out += "quoted:" + t.text; break;
      case Token::Kind::op: out += "op:" + t.text; break;
      case Token::Kind::lparen: out += "("; break;
      case Token::Kind::rparen: out += ")"; break;
      case Token::Kind::comma: out += ","; break;
      case Token::Kind::end: out += "end"; break;
    }
    out += "@" + std::to_string(l.position);
  }
  return out;
}

// Fields as name@pos, unary and binary as (op x)@pos, (op x y)@pos, chains as
// [x op@pos y ...], calls as f@pos(x, y); numbers plain.
inline std::string treeText(const Expr& e) {
  const ExprNode& n = e.node();
  auto at = [&](std::int64_t p) { return "@" + std::to_string(p); };
  switch (n.kind) {
    case Expr::Kind::number:
      return numberText(n.value);
    case Expr::Kind::field:
      return n.name + at(n.position);
    case Expr::Kind::unary:
      return "(" + std::string(Expr::rawValue(n.unaryOp)) + " " + treeText(n.operands[0]) + ")" + at(n.position);
    case Expr::Kind::binary:
      return "(" + std::string(Expr::rawValue(n.binaryOp)) + " " + treeText(n.operands[0]) + " " +
             treeText(n.operands[1]) + ")" + at(n.position);
    case Expr::Kind::chain: {
      std::string s = "[" + treeText(n.operands[0]);
      for (const auto& l : n.links) s += " " + std::string(Expr::rawValue(l.op)) + at(l.position) + " " + treeText(l.operand);
      return s + "]";
    }
    case Expr::Kind::call: {
      std::string s = n.name + at(n.position) + "(";
      for (std::size_t i = 0; i < n.operands.size(); ++i) s += (i ? ", " : "") + treeText(n.operands[i]);
      return s + ")";
    }
  }
  return "?";
}

struct ErrorView {
  std::string key;
  std::map<std::string, std::string> arguments;  // English renderings
  std::int64_t position = 0;
};

inline ErrorView errorView(const ExpressionError& e) {
  ErrorView v;
  v.key = e.message().id().value_or("");
  if (const auto* args = e.message().arguments()) {
    for (const auto& [name, text] : *args) v.arguments[name] = text.en();
  }
  v.position = e.position();
  return v;
}

}  // namespace kestrow::toolkit::testing
