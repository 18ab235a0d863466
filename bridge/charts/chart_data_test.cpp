// The data block: lookups, row counts, cutting, cell texts and the CSV text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "charts/chart_data.h"

namespace kestrow::charts {
namespace {

// Stands for a missing cell. NaN never equals itself, which is what the equality checks further
// down rely on.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ChartDataTest, CsvQuotesTextsAndKeepsTheBareNA) {
  // Both columns hold eight cells, so each row pairs one number form with one text case: a text
  // that reads NA, a missing one, then a comma, quotes, a line feed and a carriage return.
  const ChartData d({
      Column("NA", std::vector<double>{1.0, nan, 0.5, inf, -inf, -0.0, 0.1 + 0.2, 1e21}),
      Column("a,b", Column::Values::Strings{"NA", std::nullopt, "x,y", "say \"hi\"", "l\nf", "c\rr", "plain", "é"}),
  });
  // Quotes tell the text "NA" from a missing cell, which stays bare, and the column named NA is
  // quoted for the same reason. Texts without special characters stay unquoted, negative zero
  // loses its sign, and 0.1 + 0.2 shows all the digits needed to read back the same double.
  EXPECT_EQ(d.csv(),
            "\"NA\",\"a,b\"\n"
            "1,\"NA\"\n"
            "NA,NA\n"
            "0.5,\"x,y\"\n"
            "Inf,\"say \"\"hi\"\"\"\n"
            "-Inf,\"l\nf\"\n"
            "0,\"c\rr\"\n"
            "0.30000000000000004,plain\n"
            "1e+21,é\n");
}

TEST(ChartDataTest, CsvEdges) {
  // Without columns the header is empty but its line end is still written.
  EXPECT_EQ(ChartData().csv(), "\n");
  EXPECT_EQ(ChartData().rowCount(), 0u);
  EXPECT_EQ(ChartData({Column("x", std::vector<double>{}), Column("y", Column::Values::Strings{})}).csv(), "x,y\n");
  // A later column shorter than the first gives bare NA cells, never a read past its end.
  const ChartData ragged({Column("x", std::vector<double>{1, 2, 3}), Column("y", Column::Values::Strings{"a"})});
  // The first column sets three rows, so y, with one text, is filled with NA in rows two and
  // three.
  EXPECT_EQ(ragged.csv(), "x,y\n1,a\n2,NA\n3,NA\n");
  EXPECT_EQ(ragged.rowCount(), 3u);
}

TEST(ChartDataTest, ColumnLookupTakesTheFirstExactName) {
  const ChartData d({Column("zinc", std::vector<double>{1}), Column("zinc", std::vector<double>{2})});
  ASSERT_TRUE(d.column("zinc"));
  EXPECT_EQ((*d.column("zinc")->numbers())[0], 1);
  EXPECT_FALSE(d.column("Zinc"));
}

TEST(ChartDataTest, SubsetAndTextStayInsideTheColumn) {
  const Column c("v", std::vector<double>{10, nan, 30}, LocalizedText("V", "五"));
  const std::size_t positions[] = {2, 0, 2};
  const Column s = c.subset(positions);
  EXPECT_EQ(*s.numbers(), (std::vector<double>{30, 10, 30}));
  EXPECT_EQ(s.name, "v");
  EXPECT_EQ(s.label, c.label);
  // Position 0 is valid and 3 is one past the last cell; one bad position fails the whole call.
  const std::size_t outside[] = {0, 3};
  EXPECT_THROW(c.subset(outside), std::out_of_range);
  EXPECT_EQ(c.text(0), "10");
  EXPECT_FALSE(c.text(1));
  EXPECT_THROW(c.text(3), std::out_of_range);
  const Column t("t", Column::Values::Strings{"a", std::nullopt});
  EXPECT_EQ(t.text(0), "a");
  EXPECT_FALSE(t.text(1));
  const std::size_t back[] = {1, 1};
  EXPECT_EQ(*t.subset(back).strings(), (Column::Values::Strings{std::nullopt, std::nullopt}));
}

TEST(ChartDataTest, ValuesCompareByIdentityThenByElement) {
  const Column a("v", std::vector<double>{1, nan});
  const Column copy = a;
  EXPECT_EQ(a, copy);
  EXPECT_EQ(copy.numbers(), a.numbers());  // one shared list, no copy of the values
  // The same numbers in a separate list are compared by element, and NaN differs from NaN.
  EXPECT_NE(a, Column("v", std::vector<double>{1, nan}));
  EXPECT_EQ(Column("v", std::vector<double>{1, 2}), Column("v", std::vector<double>{1, 2}));
  // Numbers and texts never compare equal, even when both are empty.
  EXPECT_NE(Column("v", std::vector<double>{}), Column("v", Column::Values::Strings{}));
  // The name takes part in equality, not just the values.
  EXPECT_NE(Column("v", std::vector<double>{1}), Column("w", std::vector<double>{1}));
}

}  // namespace
}  // namespace kestrow::charts
