// The field step's reasons as the worker reads them: a cell of the column
// "left_out" is a reason unless it is missing (empty, or the NA a missing
// text is stored as); the words NA in quotes are words of a reason.

#include "run/field_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrow::run {
namespace {

TEST(FieldCatalog, ALeftOutCellIsAReasonUnlessItIsMissing) {
  struct Case {
    const char* cell;  // as the file holds it
    bool leftOut;
  };
  const std::vector<Case> cases{
      {"NA", false},         {"", false},           {"\"\"", false},  {"\"NA\"", true},
      {"\"empty radius\"", true}, {"too few cells", true}, {"\" \"", true}, {"na", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    const CSVTable table = CSVTable::parse(std::string("feature,left_out\nv,") + c.cell + "\n");
    ASSERT_EQ(table.rowCount(), 1u);
    EXPECT_EQ(leftOutAt(table, 0), c.leftOut);
  }
  // A short row and a catalogue of an earlier version, without the column,
  // give no reason.
  EXPECT_FALSE(leftOutAt(CSVTable::parse("feature,left_out\nv\n"), 0));
  EXPECT_FALSE(leftOutAt(CSVTable::parse("feature,group\nv,g\n"), 0));
}

TEST(FieldCatalog, EveryGeneratedLeftOutCountsTheQuotedWordsNAAsAReason) {
  const std::string head = "feature,group,category,left_out\nc,c,X,NA\n";
  EXPECT_TRUE(everyGeneratedLeftOut(CSVTable::parse(head + "v1,c,SDA,\"NA\"\nv2,c,SDA,empty radius\n"),
                                    std::vector<std::string>{"c"})
                  .has_value());
  EXPECT_FALSE(everyGeneratedLeftOut(CSVTable::parse(head + "v1,c,SDA,NA\nv2,c,SDA,empty radius\n"),
                                     std::vector<std::string>{"c"})
                   .has_value());
}

}  // namespace
}  // namespace kestrow::run
