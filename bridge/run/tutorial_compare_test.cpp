// Tutorial output comparison on hand-made tables, where each case shows one
// rule of pairing, classification or verdict.

#include "run/tutorial_compare.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrow::run {
namespace {

const double inf = std::numeric_limits<double>::infinity();

// Each case parses two small CSV texts, compares them and checks all three fields of the result,
// so a change to a rule shows up as the named case that states it.
TEST(TutorialCompareTest, TablesAreComparedRuleByRule) {
  struct Case {
    const char* name;
    // CSV source; the first line holds the column names, so row 1 in a message is the second line.
    std::string actual, expected;
    std::vector<std::string> columns;
    // Unset means that rows pair in file order.
    std::optional<std::vector<std::string>> key;
    double tol;
    bool passed;
    // Infinity where the comparison stops early at a row count, a missing column or a mismatching
    // cell; a finite number where the tolerance decides.
    double worst;
    // The whole English sentence, or unset for a pass.
    std::optional<std::string> message;
  };
  // The finite worsts can be checked by hand. 1.5 against 2 gives 0.5 / 2 = 0.25, and a tolerance
  // of 0.25 still passes. 2 against 1 under a largest reference value of 1000 gives 1 / 1000 =
  // 0.001. Without a key, 20 meets 100 and 100 meets 20, each 80 / 100 = 0.8, and the tie is
  // reported at row 1. With the key, 100 meets 101 and gives 1 / 101, in row 2 of the reference
  // although it is row 1 of the run.
  const std::vector<Case> cases = {
      {"rows 3 vs 4", "v\n1\n2\n3\n", "v\n1\n2\n3\n4\n", {"v"}, {}, 1, false, inf, "The run’s table has 3 rows where the reference has 4."},
      {"no columns", "v\n1\n", "v\n9\n", {}, {}, 0, true, 0, {}},
      {"equal at the tolerance", "v\n1.5\n", "v\n2\n", {"v"}, {}, 0.25, true, 0.25, {}},
      {"the whole expected column's scale", "v\n1000\n2\n", "v\n1000\n1\n", {"v"}, {}, 1e-3, true, 1e-3, {}},
      {"over the tolerance", "v\n1000\n2\n", "v\n1000\n1\n", {"v"}, {}, 1e-5, false, 1e-3,
       "In column “v”, row 2, the run differs from the reference by 0.001 of the column’s largest reference value, "
       "more than the 1e-05 the tutorial allows."},
      {"missing in the actual table", "w\n1\n", "v\n1\n", {"v"}, {}, 1, false, inf, "The run’s table has no column “v”."},
      {"missing in the expected table, NA actual", "v\nNA\n\n", "w\n1\n2\n", {"v"}, {}, 0, true, 0, {}},
      {"missing in the expected table, a value", "v\nNA\n3\n", "w\n1\n2\n", {"v"}, {}, 0, false, inf,

       "In column “v”, row 2, the run gives “3” where the reference has “NA”."},
      {"text column compares texts", "v\n1\nx\n", "v\n1.0\nx\n", {"v"}, {}, 1, false, inf,
       "In column “v”, row 1, the run gives “1” where the reference has “1.0”."},
      {"text column NA written", "v\nNA\nx\n", "v\n\"\"\nx\n", {"v"}, {}, 1, true, 0, {}},
      {"text column one NA", "v\nNA\nx\n", "v\ny\nx\n", {"v"}, {}, 1, false, inf,
       "In column “v”, row 1, the run gives “NA” where the reference has “y”."},
      {"text column empty text", "v\n\"\"\nx\n", "v\ny\nx\n", {"v"}, {}, 1, false, inf,
       "In column “v”, row 1, the run gives “” where the reference has “y”."},
      {"NaN pairs pass", "v\nNaN\n1\n", "v\nNaN\n1\n", {"v"}, {}, 0, true, 0, {}},
      {"one NaN", "v\n1\n", "v\nNaN\n", {"v"}, {}, 1, false, inf,
       "In column “v”, row 1, the run gives “1” where the reference has “NaN”."},
      {"Inf against a number", "v\n5\n", "v\nInf\n", {"v"}, {}, 1, false, inf,
       "In column “v”, row 1, the run gives “5” where the reference has “inf”."},
      {"-Inf pairs pass", "v\n-Inf\n2\n", "v\n-Inf\n2\n", {"v"}, {}, 0, true, 0, {}},
      {"actual word in a numeric column", "v\nx\n", "v\n1\n", {"v"}, {}, 1, false, inf,
       "In column “v”, row 1, the run gives “x” where the reference has “1”."},
      {"NA against a number", "v\nNA\n", "v\n1\n", {"v"}, {}, 1, false, inf,
       "In column “v”, row 1, the run gives “NA” where the reference has “1”."},
      {"keys 2 and 10 pair by text", "k,v\n2,20\n10,100\n", "k,v\n10,100\n2,20\n", {"v"},
       std::vector<std::string>{"k"}, 0, true, 0, {}},
      {"without a key the order counts", "k,v\n2,20\n10,100\n", "k,v\n10,100\n2,20\n", {"v"}, {}, 1e-5, false, 0.8,
       "In column “v”, row 1, the run differs from the reference by 0.8 of the column’s largest reference value, "
       "more than the 1e-05 the tutorial allows."},
      {"a paired row is named by its place in the reference", "k,v\n10,100\n2,20\n", "k,v\n2,20\n10,101\n", {"v"},
       std::vector<std::string>{"k"}, 1e-5, false, 1.0 / 101,
       "In column “v”, row 2, the run differs from the reference by 0.0099 of the column’s largest reference value, "
       "more than the 1e-05 the tutorial allows."},
      {"and so is a differing text", "k,v\n10,x\n2,y\n", "k,v\n2,y\n10,z\n", {"v"}, std::vector<std::string>{"k"}, 0,
       false, inf, "In column “v”, row 2, the run gives “x” where the reference has “z”."},
      {"equal keys keep file order", "k,v\na,1\na,2\n", "k,v\na,1\na,2\n", {"v"}, std::vector<std::string>{"k"}, 0,
       true, 0, {}},
      {"a key column the table lacks sorts as empty", "v\n1\n2\n", "v\n1\n2\n", {"v"},
       std::vector<std::string>{"nope"}, 0, true, 0, {}},
      {"no finite expected number", "v\nInf\n", "v\nInf\n", {"v"}, {}, 0, true, 0, {}},
      {"a NaN tolerance fails", "v\n1\n", "v\n1\n", {"v"}, {}, std::nan(""), false, 0,
       "In column “v”, row 1, the run differs from the reference by 0 of the column’s largest reference value, "
       "more than the nan the tutorial allows."},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, since all cases share the assertions below.
    SCOPED_TRACE(c.name);
    const auto r = TutorialCompare::compare(CSVTable::parse(c.actual), CSVTable::parse(c.expected), c.columns, c.key,
                                            c.tol);
    EXPECT_EQ(r.passed, c.passed);
    // Values such as 1.0 / 101 come out of a division, so a few units in the last place are
    // allowed; two infinities of the same sign compare equal.
    EXPECT_DOUBLE_EQ(r.worst, c.worst);
    // Comparing optionals also catches a message on a pass and a missing one on a failure.
    EXPECT_EQ(r.message ? std::optional<std::string>(r.message->en()) : std::nullopt, c.message);
  }
}

// The floor of 0.001 needs both the tool gos and the output prediction; every other pair asked
// here gets 1e-5.
TEST(TutorialCompareTest, TheToleranceHasAFloorPerOutput) {
  EXPECT_EQ(TutorialCompare::tolerance(0, "opgd", "factor"), 1e-5);
  EXPECT_EQ(TutorialCompare::tolerance(0, "gos", "prediction"), 0.001);
  EXPECT_EQ(TutorialCompare::tolerance(0.001, "gos", "prediction"), 0.001);
  // The same tool with another output falls back to the general floor.
  EXPECT_EQ(TutorialCompare::tolerance(0, "gos", "other"), 1e-5);
  // Requests above the floor are kept.
  EXPECT_EQ(TutorialCompare::tolerance(0.01, "opgd", "factor"), 0.01);
  EXPECT_EQ(TutorialCompare::tolerance(0.01, "gos", "prediction"), 0.01);
}

}  // namespace
}  // namespace kestrow::run
