// Hostile expression texts: deep nesting, huge sums, extreme literals and
// names. The nesting cases also run on a thread with a 256 KiB stack, so a
// parser that recursed per token, not per level, would fail here.

#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "toolkit/echoed.h"
#include "toolkit/expression_evaluator.h"
#include "toolkit/testing_catalogue.h"
#include "toolkit/testing_expression.h"

namespace kestrow::toolkit {
namespace {

// Reserving the full size up front keeps the repeats of a million pieces from reallocating as they
// grow.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Runs body on a new thread with a 256 KiB stack and returns only once it has finished. The ASSERT
// macros leave just this helper, so a failed thread setup is recorded as a failure and body is not
// run. An exception that escaped body would end the process, which is why tests that expect
// ExpressionError catch it inside body.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // takes; body travels through the void pointer instead.
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // The const_cast only satisfies the void* parameter, as run casts back to a const function. The
  // pointer stays valid because the join below comes before body's lifetime can end.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

struct NestingRow {
  const char* what;
  std::string text;
  // Character position, counted from 0, of the step that would reach depth 65.
  std::int64_t failsAt;
};

// With 64 levels allowed, the 65th one fails. One-character prefixes put it at 64. In "a^a^a" the
// carets stand at 1, 3, 5, so the 65th is at 2 * 65 - 1 = 129. A call is reported at its name, so
// "abs(" gives 64 * 4 = 256 and "sqrt(" 64 * 5 = 320, long before the missing brackets could
// matter.
std::vector<NestingRow> millionDeep() {
  const std::size_t n = 1000000;
  return {
      {"parentheses", repeat("(", n) + "a" + repeat(")", n), 64},
      {"minus signs", repeat("-", n) + "a", 64},
      {"not signs", repeat("!", n) + "a", 64},
      {"powers", "a" + repeat("^a", n), 129},
      {"calls", repeat("abs(", n) + "a" + repeat(")", n), 256},
      {"unclosed calls", repeat("sqrt(", n), 320},
  };
}

void expectNestingErrors() {
  for (const auto& row : millionDeep()) {
    try {
      FieldExpression e(row.text);
      ADD_FAILURE() << row.what << " accepted";
    } catch (const ExpressionError& e) {
      EXPECT_EQ(e.message().id(), "toolkitcore.expression.the_expression_is_nested_too.ccac87") << row.what;
      EXPECT_EQ(e.position(), row.failsAt) << row.what;
    }
  }
}

TEST(ExpressionHostileTest, AMillionNestedLevelsFailAtTheSixtyFifthOnASmallStack) { onSmallStack(expectNestingErrors); }

TEST(ExpressionHostileTest, SixtyFourLevelsParseAndEvaluateOnASmallStack) {
  onSmallStack([] {
    const ExpressionColumns columns = {{"a", {2, 3}}};
    // Each text uses exactly 64 levels. In the mixed one, a round of "(!-abs(" raises the depth
    // four times, for the bracket, the not, the sign and the call, and 16 * 4 = 64.
    const std::string texts[] = {
        repeat("(", 64) + "a" + repeat(")", 64),
        repeat("-", 64) + "a",
        repeat("!", 64) + "a",
        repeat("abs(", 64) + "a" + repeat(")", 64),
        repeat("(!-abs(", 16) + "a" + repeat("))", 16),
    };
    for (const auto& text : texts) {
      try {
        auto values = FieldExpression(text).evaluate(columns, 2);
        EXPECT_EQ(values.size(), 2u);
      } catch (const ExpressionError& e) {
        ADD_FAILURE() << text.substr(0, 30) << ": " << e.what();
      }
    }
  });
}

TEST(ExpressionHostileTest, TenMegabyteSumOverOneHundredThousandFields) {
  const std::size_t terms = 1000000, fields = 100000;
  std::string text;
  text.reserve(10 * terms);
  ExpressionColumns columns;
  // The terms form one run of "+", which the parser reads in a loop, so a million of them raise no
  // depth. Names repeat after 100,000 terms, and fld99999 is the last new one, hence index 99999
  // below.
  for (std::size_t i = 0; i < terms; ++i) {
    if (i) text += " + ";
    text += "fld" + std::to_string(i % fields);
  }
  for (std::size_t k = 0; k < fields; ++k) columns["fld" + std::to_string(k)] = {static_cast<double>(k % 7), 1};
  ASSERT_GT(text.size(), 10000000u);
  onSmallStack([&] {
    FieldExpression e(text);
    EXPECT_EQ(e.fieldNames().size(), fields);
    EXPECT_EQ(e.fieldNames()[99999], "fld99999");
    auto values = e.evaluate(columns, 2);
    double expected = 0;
    // The partial sums are whole numbers far below 2^53, so they are exact and can be compared
    // with == whatever the order of addition.
    for (std::size_t i = 0; i < terms; ++i) expected += static_cast<double>((i % fields) % 7);
    EXPECT_EQ(values[0], expected);
    EXPECT_EQ(values[1], static_cast<double>(terms));
  });
}

TEST(ExpressionHostileTest, ExtremeLiteralsAndDigits) {
  const ExpressionColumns columns = {{"x", {2.5, -7.25}}};
  auto eval = [&](const char* text) { return FieldExpression(text).evaluate(columns, 2); };
  EXPECT_EQ(eval("1e999")[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(eval("-1e999")[0], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(eval("1e-400")[0], 0);
  // Negative zero also equals 0, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(eval("1e-400")[0]));
  EXPECT_TRUE(std::isnan(eval("0/0")[1]));
  EXPECT_EQ(eval("1/0")[1], std::numeric_limits<double>::infinity());
  EXPECT_EQ(eval("round(x, 1e300)"), (std::vector<double>{2.5, -7.25}));
  EXPECT_EQ(eval("round(x, -1e300)"), (std::vector<double>{0, 0}));
  // NaN is unequal to itself, so comparing vectors as in the neighbouring lines could not succeed
  // here.
  const auto na = eval("round(x, NA)");
  EXPECT_TRUE(std::isnan(na[0]) && std::isnan(na[1]));
  EXPECT_EQ(eval("round(x, 1e999)"), (std::vector<double>{2.5, -7.25}));
}

// A name typed of 20,000 characters is quoted by its beginning and "…", so
// the message never grows with what was typed; the functions it lists are
// all there.
TEST(ExpressionHostileTest, ALongUnknownFunctionNameIsQuotedCut) {
  const std::string name(20000, 'q');
  try {
    FieldExpression e(name + "(1)");
    ADD_FAILURE();
  } catch (const ExpressionError& e) {
    EXPECT_EQ(e.message().id(), "toolkitcore.expressioneval.unknown_function_available.5a8893");
    EXPECT_EQ(e.position(), 0);
    for (const Language& language : {Language::en(), Language::zhHans()}) {
      const std::string shown = e.text(language);
      EXPECT_NE(shown.find("\u201c" + echoed(name) + "\u201d"), std::string::npos) << shown;
      EXPECT_LT(shown.size(), 400u);
      EXPECT_NE(shown.find("log10"), std::string::npos);
    }
  }
}

TEST(ExpressionHostileTest, NulBytesAndIllFormedTextAreRefusedNotRead) {
  // The explicit length 3 keeps the NUL, at which a plain literal would end. In the last text the
  // ill-formed bytes between the backticks pass as part of a quoted name, and the refusal comes
  // from the byte after "+".
  const std::string texts[] = {std::string("a\0b", 3), "\xC0\x80", "\xED\xA0\x80", "`a\xF4\x90\x80\x80` + \xF8"};
  for (const auto& text : texts) {
    try {
      FieldExpression e(text);
      ADD_FAILURE() << "accepted";
    } catch (const ExpressionError& e) {
      EXPECT_EQ(e.message().id(), "toolkitcore.expression.unexpected_character.886d7c");
      EXPECT_GE(e.position(), 0);
    }
  }
}

}  // namespace
}  // namespace kestrow::toolkit
