#pragma once
// Tokens of the field expression language: the small R-like formula language
// of calculated fields and of the attribute table's filter. Positions count
// user-perceived characters (grapheme clusters) from 0.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

struct Token {
  enum class Kind { number, name, quoted, op, lparen, rparen, comma, end };
  Kind kind = Kind::end;
  double number = 0;  // for `number`
  std::string text;   // for `name`, `quoted` and `op`

  static Token makeNumber(double v) { return {Kind::number, v, {}}; }
  static Token makeName(std::string s) { return {Kind::name, 0, std::move(s)}; }
  static Token makeQuoted(std::string s) { return {Kind::quoted, 0, std::move(s)}; }
  static Token makeOp(std::string s) { return {Kind::op, 0, std::move(s)}; }
  static Token make(Kind k) { return {k, 0, {}}; }

  friend bool operator==(const Token& a, const Token& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Kind::number:
        return a.number == b.number;
      case Kind::name:
      case Kind::quoted:
      case Kind::op:
        return a.text == b.text;
      default:
        return true;
    }
  }
};

struct Lexed {
  Token token;
  std::int64_t position = 0;
  friend bool operator==(const Lexed&, const Lexed&) = default;
};

struct ExpressionLexer {
  // The tokens of `text` in order, ending with exactly one `end` at the
  // character count; throws ExpressionError at the first refused character.
  static std::vector<Lexed> tokens(std::string_view text);
  // Refuses an expression at the character `position` with the message of
  // `key`, quoting what was typed cut so the message never grows with it.
  [[noreturn]] static void fail(std::int64_t position, const char* key, TextArguments args = {});
};

}  // namespace kestrow::toolkit
