#include "sd/baseline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/loaded_table.h"
#include "sd/sd_test_fixture.h"
#include "stats/na.h"

namespace {

using morvex::make_numeric_column;
using morvex::io::LoadedTable;
using morvex::sd::FieldInput;

const double NA = morvex::r::na_real();
const double kInf = std::numeric_limits<double>::infinity();

// Samples on the x axis, cells on the x axis: distance |x_cell - x_sample|.
struct Line {
  LoadedTable samples;
  morvex_table views[1];
  morvex::Inputs inputs;
  FieldInput in;
  explicit Line(std::vector<morvex::Column> sample_columns)
      : samples("pts", std::move(sample_columns)), views{samples.view()}, inputs(views, 1) {
    in.samples = "pts";
  }
  morvex::sd::Baseline run(bool fast, int32_t threads = 4) {
    morvex::Context ctx = morvex::sd::testing::quiet_context(threads, fast ? 0 : 1);
    auto distance = [this](int64_t a, int64_t k) {
      return std::fabs(in.grid_x[static_cast<size_t>(k)] - in.sample_x[static_cast<size_t>(a)]);
    };
    morvex::sd::Baseline b = morvex::sd::make_baseline(
        in, inputs, fast, morvex::sd::nearest_by_scan(static_cast<int64_t>(in.grid_x.size()), distance), distance,
        ctx);
    logs = ctx.take_logs();
    return b;
  }
  std::vector<morvex::LogEntry> logs;
};

TEST(Baseline, DescribesEveryCovariateAndFillsTheMissingOnes) {
  Line line({make_numeric_column("x", {0, 10}), make_numeric_column("elev", {1, NA})});
  line.in.sample_x = {0, 10};
  line.in.covariates = {"elev", "slope"};
  // Cells 1 and 2 tie for sample 0 (3 wins, the lower index); the nearest cell
  // of sample 1 holds NA, so the next one with a number counts.
  line.in.grid_x = {-5, 2, -2, 10, 12};
  line.in.grid_values = {{0, 0, 0, 0, 0}, {9, 3, 7, NA, kInf}};
  for (bool fast : {true, false}) {
    const auto b = line.run(fast);
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[0].op, "sample");
    EXPECT_EQ(b.entries[0].category, "X");
    EXPECT_EQ(b.entries[0].description, "elev: the sample's own field.");
    EXPECT_EQ(b.entries[0].description_zh, "elev：样本自身的字段。");
    EXPECT_TRUE(morvex::r::is_na(b.entries[0].buffer) && morvex::r::is_na(b.entries[0].tau));
    EXPECT_EQ(b.entries[1].op, "nearest");
    EXPECT_EQ(b.entries[1].description_zh, "slope：最大缓冲半径内最近的有值格元的值；离所有这类格元更远的样本无值。");
    ASSERT_EQ(b.columns.size(), 1u);
    EXPECT_EQ(b.columns[0].name, "slope");
    EXPECT_EQ(b.columns[0].values, (std::vector<double>{3, kInf}));
    // elev, which the samples and the grid both hold, is said to come from
    // the samples; slope from the grid.
    ASSERT_EQ(line.logs.size(), 2u);
    EXPECT_EQ(line.logs[0].level, 1);
    EXPECT_EQ(line.logs[0].en,
              "elev is a field of the samples as well as of the grid: the baseline takes its value at each sample "
              "from the samples’ own field, not from the grid, and the variables of the buffer radii take theirs "
              "from the grid’s cells around each sample.");
    EXPECT_EQ(line.logs[0].zh, "elev 既是样本的字段，也是格网的字段：基线在每个样本处取样本自身字段的值，而不取格网的值；"
                               "各缓冲半径的变量则取每个样本周围格网格元的值。");
    EXPECT_EQ(line.logs[1].level, 1);
    EXPECT_EQ(line.logs[1].en,
              "The samples have no field slope: the baseline takes it from the nearest grid cell that has a value "
              "within the largest buffer radius, and a sample farther from every such cell has none (noted in the "
              "catalogue).");
    EXPECT_EQ(line.logs[1].zh, "样本没有字段 slope：基线取最大缓冲半径内最近的有值格元的值，离所有这类格元更远的样本无值（已在变量目录中注明）。");
  }
}

// The nearest cell is sought within the largest radius only: a sample 2 from
// every valued cell with radii up to 1.5 has no value, which the catalogue's
// description and the warning say; one 1 away has its cell's.
TEST(Baseline, ASampleBeyondTheLargestRadiusHasNoneAsTheCatalogueSays) {
  Line line({make_numeric_column("x", {0, 10})});
  line.in.sample_x = {0, 10};
  line.in.covariates = {"slope"};
  line.in.buffers = {1, 1.5};
  line.in.grid_x = {-2, 2, 11};
  line.in.grid_values = {{4, 5, 6}};
  for (bool fast : {true, false}) {
    const auto b = line.run(fast);
    ASSERT_EQ(b.columns.size(), 1u);
    EXPECT_TRUE(morvex::r::is_na(b.columns[0].values.at(0)));
    EXPECT_EQ(b.columns[0].values.at(1), 6);
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(b.entries[0].description,
              "slope: the value of the nearest grid cell that has one within the largest buffer radius; none for a "
              "sample farther from every such cell.");
    ASSERT_EQ(line.logs.size(), 1u);
    EXPECT_NE(line.logs[0].en.find("a sample farther from every such cell has none"), std::string::npos);
  }
}

TEST(Baseline, EdgesOfSamplesAndCells) {
  // Every covariate present: no column, no distance, and only the word of
  // which layer the values come from, several as each language lists names.
  Line all({make_numeric_column("x", {0}), make_numeric_column("a", {1}), make_numeric_column("b", {1})});
  all.in.sample_x = {0};
  all.in.covariates = {"a", "b"};
  all.in.grid_x = {1};
  all.in.grid_values = {{2}, {3}};
  EXPECT_TRUE(all.run(true).columns.empty());
  ASSERT_EQ(all.logs.size(), 1u);
  EXPECT_EQ(all.logs[0].en,
            "a, b are fields of the samples as well as of the grid: the baseline takes their values at each sample "
            "from the samples’ own fields, not from the grid, and the variables of the buffer radii take theirs from "
            "the grid’s cells around each sample.");
  EXPECT_EQ(all.logs[0].zh, "a、b 既是样本的字段，也是格网的字段：基线在每个样本处取样本自身字段的值，而不取格网的值；"
                            "各缓冲半径的变量则取每个样本周围格网格元的值。");
  // No samples: empty columns, still the warning; no cells: NA.
  Line none({make_numeric_column("x", {})});
  none.in.covariates = {"a", "b"};
  none.in.grid_x = {1};
  none.in.grid_values = {{2}, {3}};
  const auto b = none.run(true);
  ASSERT_EQ(b.columns.size(), 2u);
  EXPECT_TRUE(b.columns[0].values.empty());
  // Several fields are "them", and listed as each language lists names.
  EXPECT_EQ(none.logs.at(0).en,
            "The samples have no fields a, b: the baseline takes them from the nearest grid cell that has a value "
            "within the largest buffer radius, and a sample farther from every such cell has none (noted in the "
            "catalogue).");
  EXPECT_EQ(none.logs.at(0).zh, "样本没有字段 a、b：基线取最大缓冲半径内最近的有值格元的值，离所有这类格元更远的样本无值（已在变量目录中注明）。");
  Line cells({make_numeric_column("x", {0, 1})});
  cells.in.sample_x = {0, 1};
  cells.in.covariates = {"a"};
  cells.in.grid_values = {{}};
  for (bool fast : {true, false}) {
    const auto c = cells.run(fast);
    EXPECT_TRUE(morvex::r::is_na(c.columns[0].values[0]) && morvex::r::is_na(c.columns[0].values[1]));
  }
  // With radii, a cell counts only nearer than the largest: sample 0 lies
  // 4 from its nearest cell, sample 1 exactly 5, off the grid.
  Line reach({make_numeric_column("x", {0, 15})});
  reach.in.sample_x = {0, 15};
  reach.in.covariates = {"a"};
  reach.in.buffers = {2, 5};
  reach.in.grid_x = {4, 10};
  reach.in.grid_values = {{7, 8}};
  for (bool fast : {true, false}) {
    const auto r = reach.run(fast);
    EXPECT_EQ(r.columns[0].values[0], 7);
    EXPECT_TRUE(morvex::r::is_na(r.columns[0].values[1]));
  }
  // A samples field of that name that is not numeric.
  Line text({make_numeric_column("x", {0}), morvex::make_string_column("a", {std::string("t")})});
  text.in.sample_x = {0};
  text.in.covariates = {"a"};
  text.in.grid_x = {1};
  text.in.grid_values = {{2}};
  EXPECT_TRUE(morvex::testing::raises([&] { text.run(true); }, 2, "Field 'a' is not numeric.", "字段“a”不是数值型。"));
}

TEST(ConcurrencyBaseline, FastFillEqualsTheReferenceFill) {
  Line line({make_numeric_column("x", std::vector<double>(500, 0))});
  uint64_t state = 3;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 500; ++i) line.in.sample_x.push_back(std::floor(next() * 300));
  line.in.covariates = {"a", "b"};
  line.in.grid_values.resize(2);
  for (int k = 0; k < 700; ++k) {
    line.in.grid_x.push_back(std::floor(next() * 300));
    line.in.grid_values[0].push_back(k % 3 == 0 ? NA : k);
    line.in.grid_values[1].push_back(k % 5 == 0 ? std::nan("") : -k);
  }
  const auto reference = line.run(false, 1);
  for (int32_t threads : {1, 8}) {
    const auto fast = line.run(true, threads);
    for (size_t c = 0; c < 2; ++c) EXPECT_EQ(fast.columns[c].values, reference.columns[c].values);
  }
}

}  // namespace
