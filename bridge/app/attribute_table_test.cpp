// The attribute table over real layers (nc.gpkg, meuse.csv) and small
// hand-built ones: filters checked against ogrinfo's SQL, orders against R,
// the page, cells and panel as the host reads them, and the CSV export read
// back by Python's csv module.
#include "app/attribute_table.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/testing_app.h"
#include "app/ui_actions.h"
#include "charts/display_name.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/testing_data.h"
#include "property.h"
#include "toolkit/collation.h"
#include "toolkit/field_expression.h"
#include "toolkit/validation_issue.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using data::Field;
using data::GeometryKind;
using data::Layer;
using data::VectorData;
using toolkit::Json;
using Rows = std::vector<std::int64_t>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One field of a hand-built layer. The kind decides whether `numbers` or `texts` is read; the
// other list stays empty.
struct Column {
  std::string name;
  Field::Kind kind;
  std::vector<double> numbers;     // numeric fields
  std::vector<std::string> texts;  // text fields
  std::vector<bool> nulls = {};    // text fields: the NULL cells, none when empty
};

// Each test gets an empty document, a table over it and a folder of its own. The helpers add
// layers to the document only; a test shows them by calling reloadLayers() or show().
class AttributeTableTest : public ::testing::Test {
 protected:
  // The language is a global setting and most expected texts are English, so both the catalogue
  // and the language are set before the table is made.
  void SetUp() override {
    testing::useCheckoutCatalogue();
    toolkit::Language::setCurrent(toolkit::Language::en());
    table = AttributeTable::make(document);
  }
  // Needed even though some tests switch back themselves: a failed ASSERT returns early and would
  // leave Chinese to the next test.
  void TearDown() override { toolkit::Language::setCurrent(toolkit::Language::en()); }

  // The tests work on a copy in their own folder, and overwriting lets one test ask for the same
  // file twice.
  fs::path copied(const std::string& name) {
    const fs::path to = dir / name;
    fs::copy_file(data::testing::fixture(name), to, fs::copy_options::overwrite_existing);
    return to;
  }
  // Also puts nc.gpkg where ogrRows() looks for it, so it has to run before the first such query.
  std::shared_ptr<Layer> nc() {
    auto layer = data::DataSource::loadVector(copied("nc.gpkg"));
    document.add(layer, false);
    return layer;
  }
  std::shared_ptr<Layer> meuse() {
    auto layer = data::CSVImport::load(copied("meuse.csv"), "x", "y", data::CRS::fromUserInput("EPSG:28992"),
                                       std::nullopt);
    document.add(layer, false);
    return layer;
  }
  // A point layer of the columns, one feature per value; no geometry needed.
  std::shared_ptr<Layer> handBuilt(const std::vector<Column>& columns, std::string name = "hand",
                                   std::size_t n = 0) {
    // The row count is the longest column or `n`, whichever is larger; `n` matters for a layer
    // without columns. The loop below indexes each column up to that count, so columns of one
    // layer must be equally long.
    for (const auto& c : columns) n = std::max({n, c.numbers.size(), c.texts.size()});
    std::vector<Field> fields;
    std::vector<std::optional<std::vector<double>>> numeric;
    std::vector<std::vector<std::string>> attributes(n);
    std::vector<std::vector<bool>> nulls;
    for (const auto& c : columns) {
      nulls.push_back(c.nulls);
      fields.push_back(Field{c.name, c.kind});
      // Only integer and real fields get a number list; for the others the nullopt is what marks a
      // text column. Numbers are stored as texts too, a NaN as the empty text.
      const bool isNumber = c.kind == Field::Kind::integer || c.kind == Field::Kind::real;
      numeric.push_back(isNumber ? std::optional<std::vector<double>>(c.numbers) : std::nullopt);
      for (std::size_t r = 0; r < n; ++r)
        attributes[r].push_back(isNumber ? attributeCellText(c.numbers[r]) : c.texts[r]);
    }
    auto data = std::make_shared<VectorData>(GeometryKind::point, std::move(fields),
                                             std::vector<data::Feature>(n), std::move(attributes), std::move(numeric));
    // One list per field, in field order; an empty list means that the column has no NULL.
    data->textNulls = std::move(nulls);
    auto layer = Layer::make(std::move(name), "hand.csv", std::nullopt, "CSV", std::nullopt, data, data::Rect::null());
    document.add(layer, false);
    return layer;
  }
  // The field's index in decimal, the form in which sortBy() takes a column. The field must exist,
  // since the lookup is dereferenced unchecked.
  static std::string key(const Layer& layer, const std::string& field) {
    return std::to_string(*layer.vector()->fieldIndex(field));
  }
  // Feature indices of ogrinfo's answer to a query over nc.gpkg (FIDs count from 1).
  Rows ogrRows(const std::string& where) {
    const auto out = data::testing::runProgram(
        {"/usr/bin/ogrinfo", "-ro", "-q", "-sql", "SELECT fid FROM \"nc.gpkg\" WHERE " + where,
         (dir / "nc.gpkg").string()});
    EXPECT_EQ(out.exitCode, 0);
    Rows rows;
    const std::string mark = "OGRFeature(SELECT):";
    // The number follows the mark directly and std::stoll stops at the first character that is no
    // digit. FID 1 thus becomes feature index 0.
    for (auto at = out.out.find(mark); at != std::string::npos; at = out.out.find(mark, at + 1))
      rows.push_back(std::stoll(out.out.substr(at + mark.size())) - 1);
    return rows;
  }
  // Returns a copy of the rows, so a later filter does not change an earlier result. The sort and
  // `selectedOnly` stay as they were.
  Rows filtered(const std::string& text) {
    table->filter = text;
    table->applyFilter();
    return table->rows;
  }

  // Destroyed from the last to the first: the table goes before the document it refers to, and the
  // folder goes after both.
  data::testing::TempDir dir;
  data::MapDocument document;
  std::shared_ptr<AttributeTable> table;
};

// A number column with 2, 12 and 0.25 and a text column with "xaby".
std::vector<Column> searchColumns() {
  // Row 5 holds 1 in both number columns, which a bare field name looks for, and row 3 has the
  // missing flag. A row is searched as its cells joined by line breaks, row 1 as "12\nab\n0".
  return {{"value", Field::Kind::real, {2, 12, 0.25, 3, 1.5, 1}, {}},
          {"label", Field::Kind::string, {}, {"xaby", "ab", "zz", "q", "r", "Kestrow"}},
          {"flag", Field::Kind::integer, {1, 0, 1, NaN, 2, 1}, {}}};
}

// First a real layer, where the rows must equal those of the same condition in SQL, then a small
// one whose matches can be checked by eye, including texts that are no expressions.
TEST_F(AttributeTableTest, FiltersKeepWhatExpressionsOrTextSearchesFind) {
  auto counties = nc();
  table->reloadLayers(counties);
  ASSERT_EQ(table->rows.size(), 100u);
  EXPECT_EQ(filtered("SID74 > 10"), ogrRows("SID74 > 10"));
  EXPECT_EQ(filtered("BIR74 >= 1000 & SID74 == 0"), ogrRows("BIR74 >= 1000 AND SID74 = 0"));
  // The comparison above would also pass if both sides came back empty; this rules that out.
  EXPECT_FALSE(filtered("BIR74 >= 1000 & SID74 == 0").empty());
  EXPECT_EQ(table->filterError, "");
  // A bare number refers to no field: searched as text ("5" occurs in many cells).
  EXPECT_EQ(filtered("37").size(), 100u);  // every FIPS starts with 37
  EXPECT_EQ(table->filterError, "");
  // A text field is invisible to expressions: its name is searched, without error.
  EXPECT_EQ(filtered("NAME"), Rows{});
  EXPECT_EQ(table->filterError, "");
  EXPECT_EQ(filtered("ashe"), Rows{0});

  table->show(handBuilt(searchColumns()));
  // "flag" keeps rows 0, 2 and 5, whose flag is 1; row 4 with flag 2 and row 3 with NaN are
  // dropped. "2" is no field name and is searched as text, which is why it also finds 12 and 0.25.
  const std::vector<std::pair<std::string, Rows>> cases = {
      {"Ab", {0, 1}},                  // case-insensitive substring of "xaby" and "ab"
      {"2", {0, 1, 2, 4}},             // 2, 12, 0.25 and flag 2
      {"1.5", {4}},
      {"flag", {0, 2, 5}},             // a numeric field alone: exactly 1
      {"value", {5}},
      {"   \t ", {0, 1, 2, 3, 4, 5}},  // only spaces and tabs
      {" \tAb\u3000\u00a0", {0, 1}},  // Unicode space separators are trimmed
      {"\nAb", {1}},                   // a line break is not: "1.5\nab" is not there, "12\nab" is
      {"kestrow", {5}},
      {"\xff \xe2\x80", {}},  // ill-formed bytes are kept and searched
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("filter \"" + text + "\"");
    EXPECT_EQ(filtered(text), expected);
    // Checked for every case: falling back from an expression to a text search must not leave a
    // message behind.
    EXPECT_EQ(table->filterError, "");
  }
}

// The size line and a column's counts say each count in its own number, in
// both languages.
TEST_F(AttributeTableTest, TheSizeLineAndTheCountsSayEachCountInItsNumber) {
  // One layer, a filter and the texts expected in one language. The cases cover one and several
  // rows, one and several columns, and rows hidden or not.
  struct Case {
    std::vector<Column> columns;
    std::string filter;
    std::string lang, size, counts;  // counts of the first column
  };
  const std::vector<Column> one = {{"v", Field::Kind::real, {2}, {}}};
  // The NaN makes two rows with a single value, so the row count takes the plural while the value
  // count takes the singular.
  const std::vector<Column> oneOfTwo = {{"v", Field::Kind::real, {2, NaN}, {}}, {"w", Field::Kind::real, {1, 1}, {}}};
  const std::vector<Column> three = {{"v", Field::Kind::real, {2, 3, 4}, {}}};
  const std::vector<Column> threeByTwo = {{"v", Field::Kind::real, {2, 3, NaN}, {}},
                                          {"w", Field::Kind::real, {1, 1, 1}, {}}};
  const std::vector<Case> cases = {
      {one, "", "en", "1 row, 1 column", "1 value, 0 missing"},
      {one, "", "zh-Hans", "1 行，1 列", "1 个值，缺失 0 个"},
      {one, "v > 5", "en", "1 row (0 shown), 1 column", "1 value, 0 missing"},
      {oneOfTwo, "", "en", "2 rows, 2 columns", "1 value, 1 missing"},
      {oneOfTwo, "v > 1", "en", "2 rows (1 shown), 2 columns", "1 value, 1 missing"},
      {three, "", "en", "3 rows, 1 column", "3 values, 0 missing"},
      {three, "v > 2", "en", "3 rows (2 shown), 1 column", "3 values, 0 missing"},
      {three, "v > 2", "zh-Hans", "3 行（显示 2 行），1 列", "3 个值，缺失 0 个"},
      {threeByTwo, "", "en", "3 rows, 2 columns", "2 values, 1 missing"},
      {threeByTwo, "v > 2", "en", "3 rows (1 shown), 2 columns", "2 values, 1 missing"},
  };
  UIActions actions;
  UI ui{actions};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size + " (" + c.lang + ")");
    // Set before the panel is built, because its texts are put together in the language current at
    // that moment.
    toolkit::Language::setCurrent(c.lang == "en" ? toolkit::Language::en() : toolkit::Language::zhHans());
    table->reloadLayers(handBuilt(c.columns));
    // The filter changes the size line but not the counts: with "v > 2" two rows of three are
    // shown, and the column still says 3 values.
    filtered(c.filter);
    const auto nodes = table->panel(ui);
    ASSERT_GE(nodes.size(), 2u);
    // The size line is the second node, after the layer's name.
    EXPECT_EQ(nodes[1]["text"], c.size);
    ASSERT_FALSE(table->summaries.empty());
    // Read from the cache that panel() has just filled; at() would throw if the column had not
    // been summarised.
    EXPECT_EQ(table->summaries.at(0).counts(), c.counts);
  }
  toolkit::Language::setCurrent(toolkit::Language::en());
}

TEST_F(AttributeTableTest, AMisspelledFieldWithAnOperatorShowsTheErrorInBothLanguagesAndSearchesText) {
  table->reloadLayers(nc());
  // The expected message is taken from the evaluator itself, so the test does not depend on its
  // wording. With no columns offered, any field name is unknown.
  toolkit::ExpressionColumns none;
  toolkit::LocalizedText expected;
  try {
    toolkit::FieldExpression("SIDD74 > 10").evaluate(none, 100);
    // Ends the test if nothing is thrown; otherwise the comparisons below would run against an
    // empty message.
    FAIL() << "the field should be unknown";
  } catch (const toolkit::ExpressionError& e) {
    expected = e.message();
  }
  // The failed expression is searched as plain text, and no cell contains it.
  EXPECT_EQ(filtered("SIDD74 > 10"), Rows{});
  EXPECT_EQ(table->filterError, expected.en());
  EXPECT_NE(table->filterError, "");
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  // The error is kept as a finished text, so it changes language only when the filter is applied
  // again.
  table->applyFilter();
  EXPECT_EQ(table->filterError, expected.zh());
  EXPECT_NE(table->filterError, expected.en());
  // The error lives until the next filter.
  EXPECT_EQ(filtered("SID74 > 100"), Rows{});
  // A valid expression that matches nothing also gives no rows; the empty error is what sets it
  // apart from a misspelled one.
  EXPECT_EQ(table->filterError, "");
  // Without an operator character a failing text is searched silently.
  EXPECT_EQ(filtered("sqrt("), Rows{});
  EXPECT_EQ(table->filterError, "");
}

TEST_F(AttributeTableTest, SelectedOnlyKeepsSelectedFeaturesInFeatureOrder) {
  auto layer = handBuilt(searchColumns());
  // No layer is preferred, so the table picks the document's only one.
  table->reloadLayers(nullptr);
  table->selectedOnly = true;
  // Setting the flag alone does not touch the rows; they change when the filter is applied. With
  // nothing selected, none are left.
  table->applyFilter();
  EXPECT_EQ(table->rows, Rows{});
  document.setSelection({4, 1, 3}, layer);
  table->applyFilter();
  // The rows come in feature order, not in the order in which the selection was given.
  EXPECT_EQ(table->rows, (Rows{1, 3, 4}));
  // The text is in rows 0 and 1, and only row 1 is selected: a row has to pass both conditions.
  EXPECT_EQ(filtered("ab"), Rows{1});
}

// Equal values keep their feature order in both directions, so the descending list is not the
// ascending one reversed: 27, 77, 132, 133 stand in this order in both lists of `om`. Features 41
// and 42 have no value and end both.
TEST_F(AttributeTableTest, NumericSortsEqualROrderWithMissingValuesLast) {
  // R: order(nc$SID74, decreasing = TRUE, na.last = TRUE, method = "radix") - 1
  const Rows sid74Down = {67, 81, 93, 92, 25, 15, 61, 11, 29, 36, 84, 97, 50, 26, 90, 60, 98, 48, 75, 24,
                          32, 63, 73, 4,  52, 30, 41, 64, 91, 95, 5,  46, 56, 85, 27, 33, 53, 62, 2,  42,
                          43, 45, 51, 59, 66, 70, 71, 94, 99, 8,  12, 13, 14, 17, 28, 38, 58, 78, 83, 87,
                          88, 96, 16, 49, 57, 68, 69, 74, 10, 23, 35, 37, 47, 54, 65, 80, 0,  3,  9,  18,
                          19, 20, 22, 39, 76, 79, 82, 1,  6,  7,  21, 31, 34, 40, 44, 55, 72, 77, 86, 89};
  // R: m <- read.csv("meuse.csv"); order(m$om, decreasing = d, na.last = TRUE, method = "radix") - 1
  const Rows omUp = {31,  40,  35,  33,  43,  128, 32,  30,  84,  34,  56,  50,  36,  67,  106, 113, 76,  104, 27,  77,
                     132, 133, 46,  48,  85,  126, 134, 130, 136, 150, 29,  47,  119, 125, 141, 44,  142, 135, 28,  45,
                     105, 127, 139, 49,  154, 26,  96,  72,  110, 149, 153, 57,  131, 83,  99,  118, 124, 114, 107, 111,
                     70,  140, 9,   25,  10,  93,  101, 71,  90,  97,  100, 152, 98,  103, 115, 116, 24,  68,  137, 23,
                     69,  73,  89,  95,  138, 112, 120, 21,  22,  102, 74,  108, 129, 94,  148, 5,   38,  3,   144, 37,
                     55,  121, 143, 75,  78,  122, 13,  147, 79,  4,   109, 145, 11,  66,  88,  14,  117, 151, 6,   146,
                     87,  91,  7,   39,  80,  123, 20,  58,  92,  8,   86,  51,  65,  59,  52,  82,  2,   63,  0,   18,
                     54,  1,   60,  61,  19,  62,  64,  12,  16,  17,  15,  53,  81,  41,  42};
  const Rows omDown = {81,  53,  15,  16,  17,  12,  64,  19,  62,  61,  60,  1,   54,  18,  0,   63,  2,   82,  52,  59,
                       65,  51,  86,  8,   20,  58,  92,  123, 80,  7,   39,  87,  91,  146, 6,   14,  117, 151, 11,  66,
                       88,  109, 145, 4,   79,  13,  147, 122, 75,  78,  37,  55,  121, 143, 3,   144, 38,  5,   148, 94,
                       108, 129, 74,  21,  22,  102, 112, 120, 23,  69,  73,  89,  95,  138, 24,  68,  137, 116, 98,  103,
                       115, 71,  90,  97,  100, 152, 10,  93,  101, 9,   25,  70,  140, 107, 111, 114, 83,  99,  118, 124,
                       57,  131, 72,  110, 149, 153, 26,  96,  49,  154, 127, 139, 28,  45,  105, 135, 44,  142, 125, 141,
                       47,  119, 29,  150, 130, 136, 46,  48,  85,  126, 134, 27,  77,  132, 133, 76,  104, 106, 113, 67,
                       36,  50,  34,  56,  84,  30,  32,  128, 43,  33,  35,  40,  31,  41,  42};
  auto counties = nc();
  table->reloadLayers(counties);
  table->sortBy(key(*counties, "SID74"));
  // The same key a second time turns the order round, so the two calls together sort downwards.
  table->sortBy(key(*counties, "SID74"));
  EXPECT_EQ(table->rows, sid74Down);

  auto points = meuse();
  table->reloadLayers(points);
  // The sorts below count on a real change of layer, which drops the old sort, so that the first
  // call ascends again.
  ASSERT_EQ(table->layer, points);
  table->sortBy(key(*points, "om"));
  EXPECT_EQ(table->rows, omUp);
  table->sortBy(key(*points, "om"));
  EXPECT_EQ(table->rows, omDown);
  // Reloading the same layer keeps its sort.
  table->reloadLayers(nullptr);
  EXPECT_EQ(table->rows, omDown);
  ASSERT_TRUE(table->sort);
  EXPECT_FALSE(table->sort->ascending);
}

// The rows are compared as feature indices, so two equal texts such as the "item" of rows 1 and 7
// can be told apart and the order of ties is visible.
TEST_F(AttributeTableTest, TextSortsCollateNaturallyAndKeepTiesInTheirOrder) {
  auto layer = handBuilt({{"name", Field::Kind::string, {}, {"b10", "item", "", "B2", "Item", "a", "", "item"}},
                          {"v", Field::Kind::real, {3, 1, 2, 2, 1, 3, 1, 2}, {}}});
  table->reloadLayers(layer);
  // Case decides only between texts that differ in nothing else, lowercase
  // first, so "item" and "Item" never interleave.
  table->sortBy("0");
  // The two empty texts come first, then "a", "B2" before "b10" because 2 is less than 10, and the
  // two "item" before "Item".
  EXPECT_EQ(table->rows, (Rows{2, 6, 5, 3, 0, 1, 7, 4}));
  table->sortBy("0");
  // The groups are reversed but not the rows within them: 1 still precedes 7, and 2 precedes 6.
  EXPECT_EQ(table->rows, (Rows{4, 1, 7, 0, 3, 5, 2, 6}));
  table->sortBy("0");
  EXPECT_EQ(table->rows, (Rows{2, 6, 5, 3, 0, 1, 7, 4}));

  // By v, then by name: names order, ties in v's order.
  table->sort.reset();
  table->sortRows();
  table->sortBy("1");
  EXPECT_EQ(table->rows, (Rows{1, 4, 6, 2, 3, 7, 0, 5}));
  table->sortBy("0");
  // Row 6 now precedes row 2 although both names are empty: their v is 1 and 2, and the sort by v
  // had put them in that order.
  EXPECT_EQ(table->rows, (Rows{6, 2, 5, 3, 0, 1, 7, 4}));
}

TEST_F(AttributeTableTest, TextColumnsOfNumbersSortByValue) {
  // Digit runs alone would put 1.5 before 1.25 and -5 before -10.
  auto codes = handBuilt({{"code", Field::Kind::string, {}, {"1.5", "-10", "", "1.25", "-5", "007", ""},
                           {false, false, false, false, false, false, true}}});
  table->reloadLayers(codes);
  table->sortBy("0");
  // By value: the empty text, -10, -5, 1.25, 1.5 and 007, then the NULL.
  EXPECT_EQ(table->rows, (Rows{2, 1, 4, 3, 0, 5, 6}));
  table->sortBy("0");
  // The empty text sorts below every number and so comes after them here, while the NULL is last
  // in both directions.
  EXPECT_EQ(table->rows, (Rows{5, 0, 3, 4, 1, 2, 6}));
  // Texts of one value follow their own order, the fewer zeros first, and
  // never interleave either way.
  const std::vector<std::string> zeros{"00", "0", "-0", "000", "0", "00"};
  table->reloadLayers(handBuilt({{"code", Field::Kind::string, {}, zeros}}, "zeros"));
  // Turns the rows back into texts, since the order of two equal texts is not the point here. It
  // reads the rows anew on each call, so one lambda serves both directions.
  const auto texts = [&] {
    std::vector<std::string> shown;
    for (const std::int64_t f : table->rows) shown.push_back(zeros[static_cast<std::size_t>(f)]);
    return shown;
  };
  table->sortBy("0");
  EXPECT_EQ(texts(), (std::vector<std::string>{"-0", "0", "0", "00", "00", "000"}));
  table->sortBy("0");
  EXPECT_EQ(texts(), (std::vector<std::string>{"000", "00", "00", "0", "0", "-0"}));
  // One word among them: the column is text, and collates.
  auto mixed = handBuilt({{"code", Field::Kind::string, {}, {"1.5", "x", "1.25"}}}, "mixed");
  table->reloadLayers(mixed);
  table->sortBy("0");
  // The collation compares the digits after the point as whole numbers, 5 before 25, so "1.5"
  // precedes "1.25"; by value it would be the other way round.
  EXPECT_EQ(table->rows, (Rows{0, 2, 1}));
}

TEST_F(AttributeTableTest, KeysThatNameNoFieldLeaveTheOrderAlone) {
  auto layer = handBuilt(searchColumns());
  table->reloadLayers(layer);
  table->sortBy("#");
  EXPECT_EQ(table->rows, (Rows{0, 1, 2, 3, 4, 5}));
  table->sortBy("#");
  const Rows down = {5, 4, 3, 2, 1, 0};
  EXPECT_EQ(table->rows, down);
  // Among them a number too large for 64 bits, and "3", one past the last of the three fields. The
  // rows start out descending, so a fallback to feature order would show.
  for (const std::string k : {"x", "-1", "99999999999999999999", "3", "", "+", "1.0", " 1"}) {
    SCOPED_TRACE("key \"" + k + "\"");
    table->sortBy(k);
    EXPECT_EQ(table->rows, down);
    // The key is stored as it came although it sorts nothing. Each key differs from the one
    // before, so the direction starts at ascending every time.
    EXPECT_EQ(table->sort, (AttributeTable::Sort{k, true}));
  }
  // "+0" is field 0, ascending.
  table->sortBy("+0");
  // The values upwards: 0.25, 1, 1.5, 2, 3, 12.
  EXPECT_EQ(table->rows, (Rows{2, 5, 4, 0, 3, 1}));
  // No sort: feature order.
  table->sort.reset();
  table->sortRows();
  EXPECT_EQ(table->rows, (Rows{0, 1, 2, 3, 4, 5}));
}

TEST_F(AttributeTableTest, SelectingRowPositionsChangesOnlyShownFeatures) {
  auto layer = handBuilt(searchColumns());
  table->reloadLayers(layer);
  document.setSelection({1, 5}, layer);
  // Set by hand: features 2 and 5 are hidden and the order is not that of the features, so
  // positions and feature indices cannot be mixed up unnoticed.
  table->rows = {3, 0, 1, 4};
  const auto before = layer->revision();
  // Positions 0 and 2 are features 3 and 1; position 7 is past the end and ignored. Feature 5 is
  // selected but hidden, so it stays selected.
  table->select({0, 2, 7}, 2);
  EXPECT_EQ(layer->selection(), (std::set<std::int64_t>{1, 3, 5}));
  // One step for the whole change, not one for each feature.
  EXPECT_EQ(layer->revision(), before + 1);
  table->select({2, 0}, std::nullopt);
  EXPECT_EQ(layer->revision(), before + 1) << "an unchanged selection is not stored again";
  table->clearSelection();
  // Unlike select(), clearing also reaches the hidden feature 5.
  EXPECT_TRUE(layer->selection().empty());

  int zooms = 0;
  // No callback is set yet, so this call must pass without effect; the count of 1 below comes from
  // the second call alone.
  table->zoomToSelection();
  table->onZoomToSelection = [&](const std::shared_ptr<Layer>& l) { zooms += l == layer; };
  table->zoomToSelection();
  EXPECT_EQ(zooms, 1);
}

TEST_F(AttributeTableTest, ChoosingTheLayerPrefersVectorLayersAndKeepsTheShownOne) {
  table->reloadLayers(nullptr);
  EXPECT_EQ(table->layer, nullptr);
  // With no layer there is nothing to order, but the sort is stored, which the next check needs.
  table->sortBy("#");
  table->reloadLayers(nullptr);
  EXPECT_TRUE(table->sort) << "no layer chosen while none is shown: nothing is reset";
  // A raster is part of the document but has no rows to show, so it must not appear in the list.
  auto raster = Layer::make("dem", "dem.tif", std::nullopt, "GTiff", std::nullopt,
                            std::make_shared<data::RasterData>(), data::Rect::null());
  document.add(raster, false);
  handBuilt(searchColumns(), "first");
  handBuilt(searchColumns(), "second");
  const auto list = table->vectorLayers();
  ASSERT_EQ(list.size(), 2u);
  table->reloadLayers(raster);
  // The preferred layer cannot be shown and no other is shown yet, so the first vector layer is
  // taken.
  EXPECT_EQ(table->layer, list[0]);
  table->reloadLayers(list[1]);
  EXPECT_EQ(table->layer, list[1]);
  table->sortBy("#");
  table->reloadLayers(raster);
  // The same request now leaves "second" and its sort in place, because a vector layer is already
  // shown.
  EXPECT_EQ(table->layer, list[1]);
  EXPECT_TRUE(table->sort);
  EXPECT_EQ(table->page()["layers"], (Json{list[0]->name(), list[1]->name()}));
  EXPECT_EQ(table->page()["layer"], 1);
  // show() takes what it is given, even a raster. The table is then empty: no rows, no sort,
  // position -1 and no cells.
  table->show(raster);
  EXPECT_TRUE(table->rows.empty());
  EXPECT_FALSE(table->sort);
  EXPECT_EQ(table->page()["layer"], -1);
  EXPECT_EQ(table->cells(0, 5), Json::array());
}

TEST_F(AttributeTableTest, PageAndCellsAsTheHostReadsThem) {
  // No vector layer.
  const Json none = table->page();
  // Compared as a whole object, so an extra key such as "columns" or "sort" would fail the test
  // too.
  EXPECT_EQ(none, (Json{{"layers", Json::array()}, {"layer", -1}, {"filter", ""}, {"selectedOnly", false},
                        {"filterError", ""}, {"rowCount", 0},
                        {"empty", "Add a vector layer to see its attribute table."}}));
  UIActions actions;
  UI ui{actions};
  EXPECT_EQ(Json(table->panel(ui)),
            (Json{{{"k", "label"}, {"text", "No table yet. Add a vector layer to the map to see its attributes."},
                   {"style", "secondary"}}}));

  // A layer without fields.
  auto bare = handBuilt({}, "bare", 3);
  table->reloadLayers(bare);
  EXPECT_EQ(table->page()["columns"], (Json{{{"key", "#"}, {"title", "#"}, {"numeric", true}, {"width", 56}}}));
  // With no fields a row consists of its number alone. The slice starts at the second of three
  // rows and stops at the last.
  EXPECT_EQ(table->cells(1, 5), (Json{{"2"}, {"3"}}));
  const auto nodes = table->panel(ui);
  ASSERT_EQ(nodes.size(), 5u);
  // No cards, and the smallest scroll height: 54 times 0 plus 2.
  EXPECT_EQ(nodes[4], (Json{{"k", "column"}, {"items", Json::array()}, {"spacing", 8.0}, {"scroll", 2.0}}));
  EXPECT_EQ(nodes[1]["text"], "3 rows, 0 columns");

  // Cell texts and widths; ten "e" each with a combining acute accent are ten characters.
  std::string combining;
  // Ten characters on screen but twenty code points and thirty bytes, so a width counted either of
  // those ways would differ from the expected 104.
  for (int i = 0; i < 10; ++i) combining += "e\u0301";
  auto layer = handBuilt({{"id", Field::Kind::integer, {1, 2, 3, 4, 5, 6}, {}},
                          {"value", Field::Kind::real, {3.0, 2.5, 1e20, 1.0 / 3.0, NaN, 0.5}, {}},
                          {"label", Field::Kind::string, {}, {"a", "", "c", "d", "", "f"}, {false, false, false, false, true, false}},
                          {std::string(30, 'n'), Field::Kind::string, {}, {"", "", "", "", "", ""}},
                          {combining, Field::Kind::real, {0, 0, 0, 0, 0, 0}, {}}});
  table->reloadLayers(layer);
  const Json page = table->page();
  std::vector<std::int64_t> widths;
  for (const auto& c : page["columns"]) widths.push_back(c["width"]);
  // "#" is fixed at 56; `id` and `label` stay at the base of 70; 2.5 widens `value` to 112; thirty
  // characters would need 264 and are capped at 200; ten characters give 8 * 10 + 24 = 104.
  EXPECT_EQ(widths, (std::vector<std::int64_t>{56, 70, 112, 70, 200, 104}));
  EXPECT_EQ(page["columns"][2], (Json{{"key", "1"}, {"title", "value"}, {"numeric", true}, {"width", 112}}));
  EXPECT_EQ(page["columns"][3]["numeric"], false);
  const Json rows = table->cells(0, 6);
  ASSERT_EQ(rows.size(), 6u);
  Json values = Json::array(), labels = Json::array();
  for (const auto& r : rows) {
    values.push_back(r[2]);
    labels.push_back(r[3]);
  }
  // 1e20 is whole but too large for integer digits, so it takes the "%.8g" form, as the third does
  // with its eight digits. The NaN is null, not an empty text.
  EXPECT_EQ(values, (Json{"3", "2.5", "1e+20", "0.33333333", nullptr, "0.5"}));
  // An empty text is a text; only NULL is no value.
  EXPECT_EQ(labels, (Json{"a", "", "c", "d", nullptr, "f"}));
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[0][1], "1");

  // "selected" after a sort, the count line, the size line once a row is hidden.
  document.setSelection({0, 3}, layer);
  // Twice for descending order: the rows are then features 5 to 0, which puts 3 at position 2 and
  // 0 at position 5.
  table->sortBy("0");
  table->sortBy("0");
  EXPECT_EQ(table->page()["selected"], (Json{2, 5}));
  EXPECT_EQ(table->page()["sort"], (Json{{"key", "0"}, {"ascending", false}}));
  EXPECT_EQ(table->page()["count"], "2 of 6 selected, 6 shown");
  EXPECT_EQ(table->panel(ui)[1]["text"], "6 rows, 5 columns");
  table->filter = "id < 6";
  table->applyFilter();
  EXPECT_EQ(table->panel(ui)[1]["text"], "6 rows (5 shown), 5 columns");
  EXPECT_EQ(table->page()["count"], "2 of 6 selected, 5 shown");
  // The filter drops feature 5 and keeps the descending sort, so both selected rows move up by
  // one.
  EXPECT_EQ(table->page()["selected"], (Json{1, 4}));
}

TEST_F(AttributeTableTest, SlicesClampToTheShownRowsWithoutOverflow) {
  auto layer = handBuilt({{"v", Field::Kind::integer, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}}});
  table->reloadLayers(layer);
  // The largest and smallest values a host could send. Adding them plainly would overflow, which
  // is undefined for signed integers.
  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  constexpr auto small = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::size_t>> cases = {
      {10, 5, 2},  {0, 5, 5},   {0, 0, 0},      {0, -3, 0},     {-1, 5, 0},   {12, 5, 0},       {13, 1, 0},
      {1, big, 11}, {big, big, 0}, {big, 1, 0}, {small, big, 0}, {0, small, 0}, {11, big, 1},
  };
  for (const auto& [from, count, size] : cases) {
    SCOPED_TRACE(std::to_string(from) + " + " + std::to_string(count));
    const Json slice = table->cells(from, count);
    ASSERT_EQ(slice.size(), size);
    // An empty slice has no first row to read. In the others the number is the start plus one,
    // because the rows are in feature order.
    if (size) {
      EXPECT_EQ(slice[0][0], std::to_string(from + 1));
    }
  }
}

TEST_F(AttributeTableTest, SummariesMatchRAndThePanelIsExact) {
  auto points = meuse();
  table->reloadLayers(points);
  UIActions actions;
  UI ui{actions};
  // Called for its side effect: it fills the cached summaries that the checks below read.
  table->panel(ui);
  // R: summary(m$om); mean(m$om, na.rm = TRUE): 153 present, 2 NA, min 1, max 17, mean 7.4784
  const auto& om = table->summaries.at(*points->vector()->fieldIndex("om"));
  EXPECT_EQ(om.count, 153);
  EXPECT_EQ(om.missing, 2);
  EXPECT_EQ(om.firstLine(), "153 values, 2 missing \u00b7 mean 7.4784");
  EXPECT_EQ(om.range(), "min 1, max 17");
  // A text column counts its values but has no range and no mean, so its first line is the counts
  // without a separator.
  const auto& landuse = table->summaries.at(*points->vector()->fieldIndex("landuse"));
  EXPECT_EQ(landuse.range(), "No numbers");
  EXPECT_EQ(landuse.average(), "");
  EXPECT_EQ(landuse.firstLine(), landuse.counts());

  // The first column has nothing but missing numbers. The other two names are long enough to be
  // shortened and differ only in their last word.
  auto empty = handBuilt({{"gone", Field::Kind::real, {NaN, NaN, NaN}, {}},
                          {"a_rather_long_field_name_one", Field::Kind::real, {1, 2, 3}, {}},
                          {"a_rather_long_field_name_two", Field::Kind::string, {}, {"x", "", "y"}}});
  table->reloadLayers(empty);
  const auto cards = table->panel(ui)[4]["items"];
  const auto& gone = table->summaries.at(0);
  EXPECT_EQ(gone.count, 0);
  EXPECT_EQ(gone.missing, 3);
  EXPECT_FALSE(gone.min || gone.max || gone.mean);
  EXPECT_EQ(gone.firstLine(), "0 values, 3 missing");
  EXPECT_EQ(cards[0]["items"][2]["text"], "No numbers");
  // The expected codes are worked out from all the names together, because a code depends on the
  // other names it must differ from.
  const auto shown = charts::DisplayName::shown(
      {"gone", "a_rather_long_field_name_one", "a_rather_long_field_name_two"});
  EXPECT_EQ(table->summaries.at(1).name, shown.at("a_rather_long_field_name_one"));
  EXPECT_NE(table->summaries.at(1).name, table->summaries.at(2).name);
  EXPECT_EQ(cards[2]["items"][0]["items"][0],
            (Json{{"k", "label"}, {"text", table->summaries.at(2).name}, {"style", "head"},
                  {"tip", "a_rather_long_field_name_two"}}));
  // The empty text is counted as missing although it is not NULL.
  EXPECT_EQ(cards[2]["items"][1]["text"], "2 values, 1 missing");
  EXPECT_EQ(cards[2]["items"][0]["items"][1]["text"], "Text");
}

TEST_F(AttributeTableTest, NcPanelNodes) {
  auto counties = nc();
  table->reloadLayers(counties);
  UIActions actions;
  UI ui{actions};
  const auto nodes = table->panel(ui);
  // Five nodes mean that there is no label about a changed file; with one, the indices from 2 on
  // would be off by one.
  ASSERT_EQ(nodes.size(), 5u);
  const std::string name = counties->name();
  EXPECT_EQ(nodes[0], (Json{{"k", "label"}, {"text", name}, {"style", "subtitle"}}));
  EXPECT_EQ(nodes[1], (Json{{"k", "label"}, {"text", "100 rows, 14 columns"}, {"style", "secondary"}}));
  // Actions are numbered in the order in which they are registered: the filter first, so "a1",
  // then the export button, "a2". Building the two the other way round would swap the names that
  // the checks below fire.
  EXPECT_EQ(nodes[2], (Json{{"k", "text"},
                            {"text", ""},
                            {"width", 0.0},
                            {"action", "a1"},
                            {"placeholder", "Filter: text or an expression"},
                            {"id", "table-panel-filter"},
                            {"tip", "Filter: text, or an expression such as pop > 1000"}}));
  EXPECT_EQ(nodes[3], (Json{{"k", "row"},
                            {"items",
                             {{{"k", "button"},
                               {"text", "Export CSV…"},
                               {"style", "panel"},
                               {"enabled", true},
                               {"dialog", "save"},
                               {"filters", {"CSV (*.csv)"}},
                               {"action", "a2"},
                               {"name", name + ".csv"},
                               {"tip", "Saves the rows shown, with their columns, as a CSV file."}},
                              {{"k", "spacer"}}}},
                            {"spacing", 8.0}}));
  ASSERT_EQ(nodes[4]["items"].size(), 14u);
  // Fourteen cards would need 54 * 14 + 2 = 758, so the cap applies.
  EXPECT_EQ(nodes[4]["scroll"], 560.0);
  EXPECT_EQ(nodes[4]["spacing"], 8.0);
  // R: a <- nc$AREA; sprintf("%.5g", c(min(a), max(a), mean(a))): 0.042 0.241 0.12626
  const auto card = [](const std::string& field, const std::string& type, const std::string& first,
                       const std::string& range) {
    // AREA and NAME are short names, so the heading and its tip are the same text.
    return Json{{"k", "column"},
                {"items",
                 {{{"k", "row"},
                   {"items",
                    {{{"k", "label"}, {"text", field}, {"style", "head"}, {"tip", field}},
                     {{"k", "label"}, {"text", type}, {"style", "note"}},
                     {{"k", "spacer"}}}},
                   {"spacing", 6.0}},
                  {{"k", "label"}, {"text", first}, {"style", "note"}},
                  {{"k", "label"}, {"text", range}, {"style", "note"}}}},
                {"spacing", 1.0}};
  };
  EXPECT_EQ(nodes[4]["items"][0],
            card("AREA", "Real", "100 values, 0 missing \u00b7 mean 0.12626", "min 0.042, max 0.241"));
  EXPECT_EQ(nodes[4]["items"][4], card("NAME", "Text", "100 values, 0 missing", "No numbers"));
  EXPECT_EQ(nodes[4]["items"][7]["items"][0]["items"][1]["text"], "Integer");

  // The filter field: the same text does nothing, a new one filters.
  table->filter = "";
  // A marker that no filter would give here: if the rows are still {5} after the action, the
  // filter was not applied again.
  table->rows = {5};
  EXPECT_TRUE(actions.fire("a1", toolkit::JSONValue(std::string(""))));
  EXPECT_EQ(table->rows, Rows{5});
  EXPECT_TRUE(actions.fire("a1", toolkit::JSONValue(double(3))));
  EXPECT_EQ(table->filter, "3") << "a number reads as its text";
  EXPECT_TRUE(actions.fire("a1", toolkit::JSONValue(std::string("SID74 > 10"))));
  EXPECT_EQ(table->filter, "SID74 > 10");
  EXPECT_EQ(table->rows.size(), 19u);

  // The export button: a path exports, anything else does nothing.
  const fs::path out = dir / "out.csv";
  // The action is found, so fire() returns true, but a number is not taken as a path and nothing
  // is written.
  EXPECT_TRUE(actions.fire("a2", toolkit::JSONValue(double(1))));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(actions.fire("a2", toolkit::JSONValue(std::string(out.string()))));
  EXPECT_TRUE(fs::exists(out));

  // Once the table is gone the actions do nothing.
  table.reset();
  EXPECT_TRUE(actions.fire("a1", toolkit::JSONValue(std::string("x"))));
  EXPECT_TRUE(actions.fire("a2", toolkit::JSONValue(std::string((dir / "later.csv").string()))));
  EXPECT_FALSE(fs::exists(dir / "later.csv"));
}

TEST_F(AttributeTableTest, ExportWritesTheShownRowsThatPythonsCsvReadsBack) {
  auto counties = nc();
  table->reloadLayers(counties);
  table->filter = "SID74 > 10";
  table->applyFilter();
  // The order by name differs from the feature order, so the export shows that it follows the
  // table's rows and not the layer's.
  table->sortBy(key(*counties, "NAME"));
  const fs::path out = dir / "nc.csv";
  int effects = 0;
  // Counts what the host would be told; a successful export says nothing.
  table->onEffect = [&](const Json&) { ++effects; };
  table->exportTo(out.string());
  EXPECT_EQ(effects, 0);

  // Checks the raw bytes first: no byte order mark, no carriage returns, a line feed at the end.
  // Then it prints as JSON the header line, the rows as the csv module reads them, and whether the
  // names are in order regardless of case.
  const std::string script = R"(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
assert not raw.startswith(b'\xef\xbb\xbf') and b'\r' not in raw and raw.endswith(b'\n')
header = raw.split(b'\n', 1)[0].decode()
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
names = [r[rows[0].index('NAME')] for r in rows[1:]]
print(json.dumps({'header': header, 'rows': rows, 'sorted': names == sorted(names, key=str.lower)}))
)";
  const auto read = data::testing::runProgram({"/usr/bin/python3", "-c", script, out.string()});
  ASSERT_EQ(read.exitCode, 0) << read.out;
  const Json back = Json::parse(read.out);
  EXPECT_TRUE(back["sorted"].get<bool>());
  const auto& vd = *counties->vector();
  std::string header;
  // Each name in quotes, joined by commas; a name that itself held a quote would need more than
  // this.
  for (const auto& f : vd.fields()) header += (header.empty() ? "\"" : ",\"") + f.name + "\"";
  EXPECT_EQ(back["header"], header);
  const auto& rows = back["rows"];
  // One more than the table, for the header; below, the row at position p is therefore found at p
  // + 1.
  ASSERT_EQ(rows.size(), table->rows.size() + 1);
  // The exported rows are ogrinfo's rows for the query.
  Rows exported;
  const std::size_t fips = *vd.fieldIndex("FIPS");
  for (std::size_t p = 0; p < table->rows.size(); ++p) {
    const auto f = static_cast<std::size_t>(table->rows[p]);
    exported.push_back(table->rows[p]);
    EXPECT_EQ(rows[p + 1][fips].get<std::string>(), vd.attributes()[f][fips]);
    for (std::size_t i = 0; i < vd.fields().size(); ++i) {
      if (!vd.numeric()[i]) continue;
      // Exactly equal, not nearly: the export must write enough digits to give back the same
      // number, which the eight digits of a cell would not always do.
      EXPECT_EQ(std::stod(rows[p + 1][i].get<std::string>()), (*vd.numeric()[i])[f]);
    }
  }
  // The rows were exported by name and ogrinfo answers by FID, so they are put into feature order
  // before the comparison.
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, ogrRows("SID74 > 10"));

  // Missing numbers and NULL texts are NA; an empty text stays a text.
  table->show(handBuilt({{"v", Field::Kind::real, {NaN, 0.1, 2}, {}},
                         {"t", Field::Kind::string, {}, {"", "a\"b", ""}, {true, false, false}}}));
  // The old condition names a field that this layer does not have and would leave no rows to
  // export.
  table->filter = "";
  table->applyFilter();
  table->exportTo(out.string());
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A quote inside a text is doubled, and the numbers stand without quotes, 2 without a decimal
  // point.
  EXPECT_EQ(text.str(), "\"v\",\"t\"\nNA,NA\n0.1,\"a\"\"b\"\n2,\"\"\n");
}

TEST_F(AttributeTableTest, AFailedExportGivesOneAlertAndLeavesNothing) {
  table->reloadLayers(handBuilt(searchColumns()));
  const fs::path blocker = dir / "blocker";
  // A file stands where the path needs a folder, so the export fails whatever the rights of the
  // user who runs the test.
  data::testing::writeFile(blocker, "a file, not a folder");
  std::vector<Json> effects;
  table->onEffect = [&](const Json& e) { effects.push_back(e); };
  const Rows before = table->rows;
  table->exportTo((blocker / "out.csv").string());
  // Exactly one: a failure must be reported, and not once for each step that fails.
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["alert"]["title"], "Export Table");
  const std::string text = effects[0]["alert"]["text"];
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(dir.path().string()), std::string::npos) << "folders are scrubbed: " << text;
  EXPECT_EQ(table->rows, before);
  EXPECT_FALSE(fs::exists(blocker / "out.csv"));
  // The length of the text written above: the blocker itself is untouched.
  EXPECT_EQ(fs::file_size(blocker), 20u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  // The blocker is the only entry left, so no partly written file stays behind either.
  EXPECT_EQ(files, 1u);
}

// Cells of a text column as users' tables hold them: NULL, the empty text,
// and texts of Latin letters in both cases, an accent, Chinese characters,
// digit runs, spaces and signs.
std::string generatedText(const std::vector<unsigned>& pieces) {
  // Chosen to meet the hard cases of the collation: letters in both cases, digit runs of one value
  // such as "0" and "00", and signs between them.
  static const char* const tokens[] = {"a", "A", "b", "B", "z", "Z", "é", "É", "甲", "乙", "丙", "北", "京",
                                       "0", "00", "1", "2", "9", "10", "007", " ", "-", ".", "_"};
  std::string text;
  // The remainder makes any number a valid choice: 25 of 24 tokens is the second, "A". At most six
  // tokens are joined, and no pieces give the empty text.
  for (std::size_t i = 0; i < pieces.size() && i < 6; ++i) text += tokens[pieces[i] % (sizeof tokens / sizeof *tokens)];
  return text;
}

// Changes ASCII letters alone. The bytes of "é" or a Chinese character lie outside both ranges, so
// the text stays valid UTF-8.
std::string asciiCased(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A decimal number as a text: a sign, digits, a point and digits.
std::string generatedNumber(const std::vector<unsigned>& pieces) {
  // The first piece decides the sign and the leading zeros: 3 gives "-" and one zero, 6 gives "-"
  // and two, 1 gives neither.
  std::string text = !pieces.empty() && pieces[0] % 3 == 0 ? "-" : "";
  // Leading zeros: texts of one value ("0", "00", "-007" and "-7").
  if (!pieces.empty()) text += std::string(pieces[0] / 3 % 3, '0');
  for (std::size_t i = 1; i < pieces.size() && i < 7; ++i) {
    // The point comes before the fourth digit, so it has digits on both sides. The pieces 1, 2, 5,
    // 3, 8 give "253.8".
    if (i == 4 && pieces[i] % 2 == 0) text += ".";
    text += static_cast<char>('0' + pieces[i] % 10);
  }
  // A sign alone or nothing at all is no number; a "0" makes it one.
  return text.empty() || text == "-" ? text + "0" : text;
}

// The number a whole text reads as.
std::optional<double> numberOf(const std::string& text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Rejects a text that is a number only at its beginning, such as "1-2", and also "inf" and
  // "nan", which std::from_chars would accept.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Checks the table against a model written here. Up to 40 rows are generated, the collation is
// tested on the texts alone, then the sort is run in both directions from two starting orders.
KESTROW_PROPERTY(AttributeTableProperty, TextSortsAreOneTotalOrderWithNullLastAndTiesInTheirOrder, 80,
                 (const std::vector<std::pair<unsigned, std::vector<unsigned>>>& generated, bool numbersOnly)) {
  std::vector<std::string> texts;
  std::vector<bool> nulls;
  for (std::size_t i = 0; i < generated.size() && i < 40; ++i) {
    const auto& [kind, pieces] = generated[i];
    // One kind in seven is NULL and one is an empty text. Both are stored as "", so the null flags
    // are all that tells them apart.
    nulls.push_back(kind % 7 == 0);
    texts.push_back(kind % 7 <= 1 ? "" : numbersOnly ? generatedNumber(pieces) : generatedText(pieces));
  }
  // A column whose every text is a number sorts by value, any other by the
  // collation; empty texts first either way.
  bool asNumbers = false;
  // Worked out from the texts instead of taken from `numbersOnly`, because the general generator
  // can by chance give a column of nothing but numbers, such as "10" and "007". A column with no
  // text other than empty ones does not count as numbers.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (nulls[i] || texts[i].empty()) continue;
    asNumbers = true;
    if (!numberOf(texts[i])) {
      asNumbers = false;
      break;
    }
  }
  const auto compare = [&](const std::string& a, const std::string& b) {
    if (!asNumbers) return toolkit::NaturalOrder::compare(a, b);
    // An empty text has no value to read, so it is placed first here: empty against "5" gives 0 -
    // 1 = -1, and two empty texts tie.
    if (a.empty() || b.empty()) return static_cast<int>(!a.empty()) - static_cast<int>(!b.empty());
    const double x = *numberOf(a), y = *numberOf(b);
    // Texts of one value, such as "0", "00" and "-0", are not ties; the collation orders them.
    // Both reads above succeed because the loop has already read every text that is not empty.
    return x != y ? (x > y) - (x < y) : toolkit::NaturalOrder::compare(a, b);
  };
  const std::size_t n = texts.size();
  std::vector<std::vector<std::string>> attributes;
  for (const auto& t : texts) attributes.push_back({t});
  auto data = std::make_shared<VectorData>(GeometryKind::point, std::vector<Field>{Field{"name", Field::Kind::string}},
                                           std::vector<data::Feature>(n), std::move(attributes),
                                           std::vector<std::optional<std::vector<double>>>{std::nullopt});
  data->textNulls = {nulls};
  data::MapDocument document;
  auto layer = Layer::make("generated", "g.csv", std::nullopt, "CSV", std::nullopt, data, data::Rect::null());
  document.add(layer, false);
  auto table = AttributeTable::make(document);
  table->reloadLayers(layer);

  // The order on the texts: antisymmetric, transitive, equal exactly when
  // the keys are, letter case deciding only last and lowercase first.
  std::vector<std::string> distinct;
  // Kept to 14 texts because the checks below run over all triples: at most 14 * 14 * 14 = 2744.
  for (const auto& t : texts) {
    if (distinct.size() < 14 && std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
  }
  for (const auto& a : distinct) {
    const std::string lower = asciiCased(a, false), upper = asciiCased(a, true);
    // Texts without an ASCII letter come out the same in both cases and have nothing to compare.
    if (lower != upper) RC_ASSERT(toolkit::NaturalOrder::compare(lower, upper) < 0);
    for (const auto& b : distinct) {
      const int ab = toolkit::NaturalOrder::compare(a, b);
      // Compared as negated values, so the two results must match in size as well as in sign.
      RC_ASSERT(ab == -toolkit::NaturalOrder::compare(b, a));
      // One total order: only equal texts tie ("0" and "00" do not).
      RC_ASSERT((ab == 0) == (a == b));
      RC_ASSERT((ab == 0) == (toolkit::NaturalOrder::key(a) == toolkit::NaturalOrder::key(b)));
      // Together with the check above, this lets a sort compare keys made once per text and still
      // get the order of compare().
      RC_ASSERT((ab < 0) == (toolkit::NaturalOrder::key(a) < toolkit::NaturalOrder::key(b)));
      for (const auto& c : distinct) {
        if (ab <= 0 && toolkit::NaturalOrder::compare(b, c) <= 0) RC_ASSERT(toolkit::NaturalOrder::compare(a, c) <= 0);
      }
    }
  }

  // Each direction: every row once, the NULLs last in their order before the
  // sort, the others ordered, ties in their order before the sort. The sort
  // before is the feature number's, one way and the other.
  for (const bool numbersDown : {false, true}) {
    for (const bool up : {true, false}) {
      // With no sort stored the next "#" starts ascending, whatever the round before ended with.
      table->sort.reset();
      table->sortBy("#");
      if (numbersDown) table->sortBy("#");
      const Rows before = table->rows;
      table->sortBy("0");
      // The second call sorts rows that are already ascending. Ties keep their order in both
      // sorts, so `before` still tells how they must stand.
      if (!up) table->sortBy("0");
      const Rows& rows = table->rows;
      RC_ASSERT(std::is_permutation(rows.begin(), rows.end(), before.begin(), before.end()));
      std::vector<std::size_t> at(n);
      // The reverse of `before`: for each feature, the position it had. From {2, 0, 1}, feature 2
      // was at 0, feature 0 at 1 and feature 1 at 2.
      for (std::size_t p = 0; p < n; ++p) at[static_cast<std::size_t>(before[p])] = p;
      const auto firstNull = std::find_if(rows.begin(), rows.end(), [&](std::int64_t f) { return nulls[f]; });
      // From the first NULL on there must be nothing else, in both directions.
      RC_ASSERT(std::all_of(firstNull, rows.end(), [&](std::int64_t f) { return nulls[f]; }));
      for (std::size_t p = 1; p < n; ++p) {
        const auto f = static_cast<std::size_t>(rows[p - 1]), g = static_cast<std::size_t>(rows[p]);
        // Skips the one pair where the texts end and the NULLs begin; the check above has covered
        // it.
        if (nulls[f] != nulls[g]) continue;
        // NULLs tie with each other, so they too must keep their earlier order.
        const int order = nulls[f] ? 0 : compare(texts[f], texts[g]);
        RC_ASSERT((up ? order <= 0 : order >= 0));
        // Neighbours are enough: since the order is transitive, each pair in order puts the whole
        // column in order.
        if (order == 0) RC_ASSERT(at[f] < at[g]);
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::app
