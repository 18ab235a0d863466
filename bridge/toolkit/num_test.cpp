/*
 * Pins the exact texts and values that the number helpers, the number-list parser and the message
 * scrubber must give. Many tests walk a table of inputs and stream the input into the failure
 * message, so a broken case names itself. Doubles are compared for equality, not within a
 * tolerance, so even a change in the order of arithmetic can fail a test. List errors go through
 * errorKey, which folds an exception into one string of text key and position. Two tests take
 * snprintf as their reference, and one repeats a sample of the calls under a comma-decimal locale.
 */
#include "toolkit/num.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/locale_testing.h"
#include "toolkit/number_list.h"
#include "toolkit/panel_text.h"

namespace kestrow::toolkit {
namespace {

const double inf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so tests check its text or ask std::isnan instead of using
// EXPECT_EQ on the value.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(NumTest, ShortTexts) {
  // Negative zero loses its sign here. The switch to an exponent falls between 0.0001, still
  // plain, and 0.00001, written 1e-05 with at least two exponent digits.
  const std::vector<std::pair<double, const char*>> cases = {
      {2, "2"},          {-0.5, "-0.5"},       {-0.0, "0"},           {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},          {0.00001, "1e-05"},    {0.000015, "1.5e-05"},
      {0.0001, "0.0001"}, {123456789, "123456789"}, {2.5, "2.5"},     {1.5e20, "1.5e+20"},
      {1e100, "1e+100"}, {9007199254740992.0, "9007199254740992"},    {-1e-300, "-1e-300"},
      {nan, "NA"},       {inf, "Inf"},          {-inf, "-Inf"},        {1e15, "1000000000000000"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(Num::short_(x), text) << x;
}

TEST(NumTest, FixedRoundsTheScaledValueHalfToEven) {
  struct Case {
    double x;
    std::int64_t digits;
    bool trim;
    const char* text;
  };
  // The scaled value decides the rounding: 0.125 * 100 is exactly 12.5 and goes to the even 12, so
  // "0.12", while 1.005 * 100 comes out just below 100.5 and gives "1.00". A result that rounds to
  // zero drops its sign (-0.004 gives "0.00"), and 1e20 falls back to the exponent form despite
  // the two decimals asked for.
  const std::vector<Case> cases = {
      {3.14159, 2, false, "3.14"}, {0.05, 2, false, "0.05"},  {2, 3, true, "2"},
      {1.5, 2, true, "1.5"},       {0.125, 2, false, "0.12"}, {3.5, 0, false, "4"},
      {2.5, 0, false, "2"},        {1.005, 2, false, "1.00"}, {1e20, 2, false, "1e+20"},
      {-0.004, 2, false, "0.00"},  {-1.25, 1, false, "-1.2"}, {0.5, -3, true, "0"},
      {nan, 2, false, "NA"},       {-inf, 1, false, "-Inf"},  {12.0, 1, false, "12.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Num::fixed(c.x, c.digits, c.trim), c.text) << c.x << " " << c.digits;
  // More than 15 decimals behaves like 15.
  EXPECT_EQ(Num::fixed(0.1, 20, false), Num::fixed(0.1, 15, false));
  // Spelled out as well, since the comparison above would also pass if both calls were wrong in
  // the same way: a 1 and fourteen zeros make the 15 decimals.
  EXPECT_EQ(Num::fixed(0.1, 20, false), "0.100000000000000");
}

TEST(NumTest, SignificantRoundsHalfAwayFromZero) {
  EXPECT_EQ(Num::significant(123456, 2), 120000);
  EXPECT_EQ(Num::significant(9.99, 2), 10);
  // Together with the next line this fixes the direction of ties: -2.5 goes to -3 and 2.5 to 3,
  // where `fixed` with no decimals turns 2.5 into 2.
  EXPECT_EQ(Num::significant(-2.5, 1), -3);
  EXPECT_EQ(Num::significant(2.5, 1), 3);
  EXPECT_EQ(Num::significant(0.000123456, 3), 0.000123);
  // 3 * 0.3 is 0.8999999999999999 as a double. Rounding to 6 digits must land on the very double
  // that the literal 0.9 gives, not on a neighbour.
  EXPECT_EQ(Num::significant(3 * 0.3, 6), 0.9);
  // A digit count of 0 is treated as 1, so 7.77 becomes 8.
  EXPECT_EQ(Num::significant(7.77, 0), Num::significant(7.77, 1));
  EXPECT_EQ(Num::significant(7.77, 0), 8);
  EXPECT_EQ(Num::significant(0.0, 3), 0);
  EXPECT_TRUE(std::isnan(Num::significant(nan, 3)));
  EXPECT_EQ(Num::significant(-inf, 3), -inf);
  EXPECT_EQ(Num::pow10(22), 1e22);
  EXPECT_EQ(Num::pow10(-3), 1.0 / 1000);
  // Beyond the exact range the result has to agree with std::pow, bit for bit.
  EXPECT_EQ(Num::pow10(30), std::pow(10.0, 30));
}

std::vector<double> seq(double a, double b, double s) { return NumberList::seq(a, b, s); }

// Runs f and returns "key@position" for a ParseError, so one comparison checks both. A call that
// throws nothing gives "no error", which matches no expected key; an exception of another type
// passes through and fails the test. The message's arguments are not looked at here.
std::string errorKey(const std::function<void()>& f) {
  try {
    f();
  } catch (const NumberList::ParseError& e) {
    return e.message().id().value_or("") + "@" + std::to_string(e.position());
  }
  return "no error";
}

TEST(NumberListTest, SeqMatchesR) {
  // Rscript -e 'cat(sprintf("%.17g", seq(0,1,0.25)))' and the like.
  EXPECT_EQ(seq(0, 1, 0.25), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  // The step carries the direction, so a falling range needs a negative one.
  EXPECT_EQ(seq(10, 0, -5), (std::vector<double>{10, 5, 0}));
  // seq(0,0.3,0.1): the last value is clamped to exactly 0.3.
  EXPECT_EQ(seq(0, 0.3, 0.1), (std::vector<double>{0, 0.10000000000000001, 0.20000000000000001, 0.3}));
  // The stray last digits, as in 1.7000000000000002, come from computing each value as from + by *
  // i. Adding the step repeatedly would gather different rounding errors and break this list.
  EXPECT_EQ(seq(1, 2, 0.1),
            (std::vector<double>{1, 1.1000000000000001, 1.2, 1.3, 1.3999999999999999, 1.5, 1.6000000000000001,
                                 1.7000000000000002, 1.8, 1.8999999999999999, 2}));
  // The end need not be hit: -1 / -0.3 is 3.33, so there are three whole steps and four values,
  // and the last stays near -1.9 instead of being pulled to -2.
  EXPECT_EQ(seq(-1, -2, -0.3), (std::vector<double>{-1, -1.3, -1.6000000000000001, -1.8999999999999999}));
  EXPECT_EQ(seq(0.1, 0.9, 0.2),
            (std::vector<double>{0.10000000000000001, 0.30000000000000004, 0.5, 0.70000000000000007,
                                 0.90000000000000002}));
  // seq(1e15, 1e15+5, 1) is within R's fuzz of a single value.
  EXPECT_EQ(seq(1e15, 1e15 + 5, 1), (std::vector<double>{1e15}));
  // Equal ends make a list of one whatever the step. With step 0 the quotient is 0/0, a NaN that
  // seq must tell apart from the error below; with step -1 it is a zero, which does not count as a
  // wrong sign.
  EXPECT_EQ(seq(5, 5, 0), (std::vector<double>{5}));
  EXPECT_EQ(seq(5, 5, -1), (std::vector<double>{5}));
  // R: "invalid '(to - from)/by' in seq(.)" and "wrong sign in 'by' argument".
  EXPECT_EQ(errorKey([] { seq(0, 1, 0); }), "toolkitcore.numberlist.invalid_step_to_from_by.fe0ab8@0");
  EXPECT_EQ(errorKey([] { seq(0, 1, -1); }), "toolkitcore.numberlist.the_step_has_the_wrong.d7a3be@0");
  EXPECT_EQ(errorKey([] { seq(0, 20000, 1); }), "toolkitcore.numberlist.the_step_is_too_small.a257d0@0");
  // 9999 steps give 10000 values, exactly maxCount, and are still accepted.
  EXPECT_EQ(seq(0, 9999, 1).size(), 10000u);
}

TEST(NumberListTest, ParseItemsRangesAndErrors) {
  EXPECT_EQ(NumberList::parse("1, 2; 3 4"), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(NumberList::parse("0:1:0.25").size(), 5u);
  EXPECT_EQ(NumberList::parse("10:0:-5"), (std::vector<double>{10, 5, 0}));
  EXPECT_EQ(NumberList::parse("5:5:0"), (std::vector<double>{5}));
  // Text made of separators alone is an empty list, not an error.
  EXPECT_EQ(NumberList::parse(" ,;\n\t"), std::vector<double>{});
  EXPECT_EQ(NumberList::parse("+1.5e2\n.5 -3."), (std::vector<double>{150, 0.5, -3}));
  // Underflow is accepted as 0, while overflow (1e999 below) is refused as no number.
  EXPECT_EQ(NumberList::parse("1e-400"), std::vector<double>{0});
  EXPECT_EQ(errorKey([] { NumberList::parse("0:1:0"); }), "toolkitcore.numberlist.invalid_step_to_from_by.fe0ab8@0");
  // The range starts at character 2, and that is what must be reported: seq itself throws with
  // position 0, and parse puts the item's position in its place.
  EXPECT_EQ(errorKey([] { NumberList::parse("2 0:1:-1"); }), "toolkitcore.numberlist.the_step_has_the_wrong.d7a3be@2");
  EXPECT_EQ(errorKey([] { NumberList::parse("0:20000:1"); }), "toolkitcore.numberlist.the_step_is_too_small.a257d0@0");
  // Two parts are neither a number nor a range. The next case has three parts but a bad one, and
  // gets a different message.
  EXPECT_EQ(errorKey([] { NumberList::parse("1:2"); }), "toolkitcore.numberlist.must_be_a_number_or.4be934@0");
  EXPECT_EQ(errorKey([] { NumberList::parse("1:b:2"); }), "toolkitcore.numberlist.must_be_from_to_by.9931c5@0");
  EXPECT_EQ(errorKey([] { NumberList::parse("1, x"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@3");
  EXPECT_EQ(errorKey([] { NumberList::parse("1e999"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@0");
  // strtod would read both this and 0x10 as numbers; they are refused by their letters before it
  // is called.
  EXPECT_EQ(errorKey([] { NumberList::parse("inf"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@0");
  EXPECT_EQ(errorKey([] { NumberList::parse("0x10"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@0");
  // Positions count characters, not bytes.
  EXPECT_EQ(errorKey([] { NumberList::parse("数 x"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@0");
  // The full-width comma is not a separator, so the bad item is the whole of "1，2" and its
  // position is 0.
  EXPECT_EQ(errorKey([] { NumberList::parse("1，2 y"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@0");
  EXPECT_EQ(errorKey([] { NumberList::parse("é 1 y"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@0");
  // Parsing stops at the first bad item, here é at character 2, so y is not reached.
  EXPECT_EQ(errorKey([] { NumberList::parse("1 é y"); }), "toolkitcore.numberlist.is_not_a_number.6a57ac@2");

  try {
    NumberList::parse("1, x");
    FAIL();
  } catch (const NumberList::ParseError& e) {
    // The message's argument is the item alone, without the blank or comma before it.
    EXPECT_EQ(e.message().arguments()->at("item").en(), "x");
  }
  EXPECT_EQ(NumberList::parse("1:10000:1").size(), 10000u);
  // The range fills the list to exactly 10000, so it is the 5 that goes over. The range's 9
  // characters and a blank put it at position 10.
  EXPECT_EQ(errorKey([] { NumberList::parse("1:10000:1 5"); }), "toolkitcore.numberlist.more_than_numbers.a07c1a@10");
}

TEST(NumberListTest, FormatWritesRangesWhenExact) {
  EXPECT_EQ(NumberList::format({0, 0.25, 0.5, 0.75, 1}), "0:1:0.25");
  // The first two values suggest step 1, but 1:4:1 would read back as 1, 2, 3, 4, so the values
  // are listed.
  EXPECT_EQ(NumberList::format({1, 2, 4}), "1, 2, 4");
  // Two values are listed even though they would make a valid range; the range form starts at
  // three.
  EXPECT_EQ(NumberList::format({1, 2}), "1, 2");
  EXPECT_EQ(NumberList::format({}), "");
  EXPECT_EQ(NumberList::format(seq(0, 0.3, 0.1)), "0:0.3:0.1");
  // What format writes must parse back to identical doubles. In the middle list the first step is
  // positive while the last value lies below the first, so trying it as a range throws inside
  // format, which must then fall back to listing.
  for (const auto& list : {seq(0, 0.3, 0.1), std::vector<double>{1e-5, 3, -2}, seq(10, 0, -2.5)}) {
    EXPECT_EQ(NumberList::parse(NumberList::format(list)), list);
  }
}

// What a user types into a number box: a literal past a double's range is
// an infinity of its sign (so it can be said to be too large), one below
// its smallest a zero of its sign; anything else is no literal.
TEST(NumTest, LiteralsReadAsTypedAndPastTheRangeAsInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  // Digits and exponent have to be weighed together. "0.00001e310" has an exponent past a double's
  // range, yet is 1e305; "0.0000000001e319" is 1e309 and overflows, while one power less gives
  // 1e308. A 1 with 400 zeros and e-400 is plain 1.
  const std::vector<std::pair<std::string, double>> reads = {
      {"12", 12},         {"-0.5", -0.5},     {"1e3", 1000},     {"+4", 4},      {".5", 0.5},
      {"5.", 5},          {"1E-2", 0.01},     {"-1.5e+2", -150}, {"1e400", inf}, {"-1e400", -inf},
      {"1e99999999999999", inf},              {std::string(400, '9'), inf},      {"-" + std::string(400, '9'), -inf},
      {"0.00001e310", 1e305},                 {"0.0000000001e319", inf},          {"0.0000000001e318", 1e308},         {"1e-400", 0},
      {"-1e-400", -0.0},  {"0.0e999", 0},     {"1" + std::string(400, '0') + "e-400", 1}};
  for (const auto& [text, value] : reads) {
    const std::optional<double> read = Num::literal(text);
    // ASSERT, not EXPECT: the next lines dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, value) << text;
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign on zero.
    EXPECT_EQ(std::signbit(*read), std::signbit(value)) << text;
  }
  for (const char* text : {"", " 12", "12 ", "1 2", "0x10", "inf", "-inf", "nan", "1e", "e5", "--1", "+-1", ".",
                           "1.2.3", "1,5", "infinity", "1e+"})
    EXPECT_FALSE(Num::literal(text)) << text;
}

TEST(NumTest, TextsDoNotFollowTheHostLocale) {
  const morvex::testing::CommaDecimalLocale comma;
  // Without an active comma locale the checks below would pass and prove nothing, so the test
  // fails here instead of going on.
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
  EXPECT_EQ(Num::short_(0.25), "0.25");
  EXPECT_EQ(Num::short_(1.5e-7), "1.5e-07");
  EXPECT_EQ(Num::fixed(3.14159, 2), "3.14");
  EXPECT_EQ(Num::significant(0.000123456, 3), 0.000123);
  // A conversion that followed the host locale would stop at the point in "0.5" and call the item
  // no number.
  EXPECT_EQ(NumberList::parse("0.5, 1:2:0.5"), (std::vector<double>{0.5, 1, 1.5, 2}));
  EXPECT_EQ(NumberList::seq(0, 0.3, 0.1).back(), 0.3);
  EXPECT_EQ(NumberList::format({0, 0.25, 0.5}), "0:0.5:0.25");
  EXPECT_EQ(Num::general(2.5, 8), "2.5");
  EXPECT_EQ(Num::printfFixed(-0.56, 1), "-0.6");
}

TEST(PanelTextTest, PathsShrinkToTheirLastComponent) {
  // The cases come in both directions: paths that must be cut and look-alikes that must stay
  // whole. A single slash between bare words, as in 1/2 or and/or, is no path even inside quotes,
  // while "my data/x.csv" in quotes is one, blank included. A loosened rule tends to break the
  // second kind, so add new cases in pairs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(Cannot open C:\Users\demo\data\wells.csv)", "Cannot open wells.csv"},
      {"Read /home/demo/project/points.gpkg now", "Read points.gpkg now"},
      {"../data/x.csv", "x.csv"},
      {"see ./a/b/c.txt", "see c.txt"},
      {"file:///tmp/out/result.tif failed", "result.tif failed"},
      {R"(\\server\share\dir\f.shp)", "f.shp"},
      {"//server/share/dir/f.shp", "f.shp"},
      {R"(data\sub\table.csv is empty)", "table.csv is empty"},
      {"in data/sub/table.csv", "in table.csv"},
      {"~/maps/a.gpkg", "a.gpkg"},
      {"ratio 1/2 and and/or", "ratio 1/2 and and/or"},
      {"no separators here: 3.5 — 中文", "no separators here: 3.5 — 中文"},
      // A character written as its escape is no folder's end.
      {"the name “␣\\u3000.gpkg” is blank", "the name “␣\\u3000.gpkg” is blank"},
      {R"(the name “x\u3000.gpkg” is blank)", R"(the name “x\u3000.gpkg” is blank)"},
      // A path after a blank's sign names a folder of blanks: cut to its file
      // name it would name the file that is there. It stays whole.
      {"File not found: ␣/home/demo/boston.csv", "File not found: ␣/home/demo/boston.csv"},
      {"File not found: \\u3000/home/demo/boston.csv", "File not found: \\u3000/home/demo/boston.csv"},
      {"File not found: ␣data/sub/table.csv", "File not found: ␣data/sub/table.csv"},
      {"Read /home/demo/a⇥b.csv", "Read a⇥b.csv"},
      // A typed backslash shown by its sign ("\u005C" before "u200B") reads
      // as an escape too: the folder that holds it is no folder's end.
      {"File not found: /home/op\\u005Cu200B/x.csv", "File not found: /home/op\\u005Cu200B/x.csv"},
      {"File not found: /home/demo/op\\u005Cu200B.csv", "File not found: op\\u005Cu200B.csv"},
      {"File not found: \\u2420/home/demo/x.csv", "File not found: \\u2420/home/demo/x.csv"},
      // An apostrophe inside a folder's name is a letter of it, not a quote.
      {"File not found: “/home/demo/folder's here/attrs.csv”.", "File not found: “attrs.csv”."},
      {"Read /home/demo/O’Brien’s data/x.csv now", "Read x.csv now"},
      {"in data/folder's/attrs.csv", "in attrs.csv"},
      {"Read /home/demo/folder's", "Read folder's"},
      {"Cannot open '/home/demo/a.csv': it's damaged", "Cannot open 'a.csv': it's damaged"},
      // A quoted relative path is one path, blanks in its folders or file
      // included.
      {"Cannot open “my data/x.csv”.", "Cannot open “x.csv”."},
      {"File not found: “../my data/sub folder/x y.csv”.", "File not found: “x y.csv”."},
      {"File not found: “./my data/plots”.", "File not found: “plots”."},
      {"无法打开“我的 数据/x.csv”。", "无法打开“x.csv”。"},
      {"“a b/c d.csv” and “e f/g.csv”", "“c d.csv” and “g.csv”"},
      {"Cannot open 'my data/x.csv'", "Cannot open 'x.csv'"},
      {"Cannot open “folder's data/x.csv”.", "Cannot open “x.csv”."},
      {"the words “and/or” and “1/2”", "the words “and/or” and “1/2”"},
      {"File not found: “␣data/sub/table.csv”.", "File not found: “␣data/sub/table.csv”."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PanelText::scrub(in), out) << in;
}

TEST(PanelTextTest, LongRunsOfSeparatorsEndTheirPatternsEarly) {
  // 40,000 backslashes or slashes make some patterns backtrack quadratically
  // (seconds of matching): the matcher's step limit ends those patterns, and the
  // others still do their work. Ordinary messages are untouched by the limit.
  for (const char* run : {"\\", "/", "\\/"}) {
    // A real path stands before the run, so the test can tell whether the other patterns still did
    // their work after one was cut short.
    std::string text = "Read /home/demo/project/points.gpkg then ";
    for (int i = 0; i < 40000; ++i) text += run;
    const std::string out = PanelText::scrub(text);
    // Scrubbing may only shorten this text, and the folder must be gone for each of the three
    // kinds of run.
    EXPECT_LE(out.size(), text.size());
    EXPECT_EQ(out.find("/home/demo"), std::string::npos) << run;
  }
  const std::string longMessage = std::string(20000, 'x') + R"( C:\Users\demo\wells.csv)";
  EXPECT_EQ(PanelText::scrub(longMessage), std::string(20000, 'x') + " wells.csv");
}

TEST(NumTest, GeneralFormatIsPrintfsG) {
  EXPECT_EQ(Num::general(1.0 / 3.0, 8), "0.33333333");
  EXPECT_EQ(Num::general(1e20, 8), "1e+20");
  EXPECT_EQ(Num::general(2.5, 8), "2.5");
  EXPECT_EQ(Num::general(12.3456789, 5), "12.346");
  // Infinity is spelled as printf spells it, unlike the "-Inf" of short_.
  EXPECT_EQ(Num::general(-INFINITY, 8), "-inf");
  // Against printf itself over values that round at every digit.
  for (const double x : {0.0, -0.0, 1e-300, 5e-324, 123456789.0, 0.000123456785, 99999.5, 9.9999999e15, 1e15, -2.5e-5,
                         1.0 / 7.0, 12345678.5, 1e100}) {
    for (const int digits : {5, 8}) {
      char expected[64];
      // snprintf follows the process locale, so this reference is valid only while the decimal
      // separator is a point.
      std::snprintf(expected, sizeof expected, "%.*g", digits, x);
      EXPECT_EQ(Num::general(x, digits), expected) << x;
    }
  }
}

TEST(NumTest, PrintfFixedIsPrintfsF) {
  // 0.125 and 2.5 are exact halves (printf rounds them to even); 0.15 and
  // 2.675 lie just below theirs as doubles.
  for (const double x : {0.0, -0.0, 0.125, 2.5, 3.5, 0.15, 2.675, -0.56, -0.04, 37795.27559055118, 1e22, 1e300,
                         123.456785, -179.999995, 5e-324}) {
    for (const int digits : {0, 1, 5}) {
      // 1e300 printed in full takes 301 digits, and the point and five decimals bring it to 307
      // characters; a buffer like the 64 above would cut it off.
      char expected[400];
      std::snprintf(expected, sizeof expected, "%.*f", digits, x);
      EXPECT_EQ(Num::printfFixed(x, digits), expected) << x << " " << digits;
    }
  }
}

// A number's sign and its exponent's are minus signs; a hyphen inside other text is not.
TEST(NumTest, MinusSignReplacesTheSignsOfANumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"-5", "\u22125"}, {"-0.0004", "\u22120.0004"}, {"1e-05", "1e\u221205"}, {"-1.5e-05", "\u22121.5e\u221205"},
      {"2.5E-3", "2.5E\u22123"}, {"e-5", "e-5"},
      {"0", "0"},         {"", ""},                       {"-Inf", "\u2212Inf"}, {"(-1,2]", "(-1,2]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Num::minusSign(text), expected) << text;
}

}  // namespace
}  // namespace kestrow::toolkit

TEST(NumTest, GroupedPutsDigitsInThrees) {
  // The sign must not count as a digit: -100 has to stay free of a comma. The largest 64-bit value
  // checks the longest positive text, 19 digits in seven groups.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {64800, "64,800"}, {9000000, "9,000,000"}, {-1234567, "-1,234,567"},
      {-100, "-100"}, {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(kestrow::toolkit::Num::grouped(n), text) << n;
}
