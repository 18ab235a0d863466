/*
 * Checks compute_field on one grid in three ways: against numbers computed in R, against its own
 * results under other thread counts, and between the three arithmetic types. The tests share the
 * grid that meuse_grid loads and go through run, which applies the settings of meuse_params. The R
 * sweep table serves twice, first as the expected sweep and then as the input from which band
 * variables are rebuilt by hand. Tables and results are read by position, so the radii and
 * probabilities in meuse_params fix the column indices used below.
 */
#include "gcf/field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "gcf/arith.h"

namespace morvex::gcf {
namespace {

struct Grid {
  std::vector<double> x, y;
  std::vector<std::vector<double>> covariates;
  std::vector<std::string> names{"dist", "soil", "ffreq"};
};

std::string testdata(const std::string& name) {
  return std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/gcf/testdata/" + name;
}

// An empty cell between two commas is kept, but one after a trailing comma is lost: a,,b gives
// three cells and a,b, gives two.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream cells(line);
  std::string cell;
  while (std::getline(cells, cell, ',')) out.push_back(cell);
  return out;
}

// A cell that starts with a quote loses its first and last character before parsing. Text that
// does not start with a number makes std::stod throw.
double number(std::string s) {
  if (!s.empty() && s.front() == '"') s = s.substr(1, s.size() - 2);
  return std::stod(s);
}

const Grid& meuse_grid() {
  // The function-local static is filled on first use and then shared by the tests, hence the const
  // reference.
  static const Grid grid = [] {
    Grid g;
    g.covariates.resize(3);
    std::ifstream in(testdata("meuse_grid.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const auto cells = split(line);
      g.x.push_back(number(cells[0]));
      g.y.push_back(number(cells[1]));
      // Columns 4 to 6 hold the covariates in the order of Grid::names; columns 2 and 3 are
      // skipped.
      for (int c = 0; c < 3; ++c) g.covariates[static_cast<size_t>(c)].push_back(number(cells[static_cast<size_t>(4 + c)]));
    }
    return g;
  }();
  return grid;
}

// No header is skipped and no quotes are stripped, so each cell must parse as a bare number.
std::vector<std::vector<double>> read_rows(const std::string& name) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(testdata(name));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> row;
    for (const auto& cell : split(line)) row.push_back(std::stod(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The parameters of the R script field_oracle.R.
FieldParams meuse_params() {
  FieldParams p;
  p.buffers = {80, 120, 200};
  // Steps of 0.05 make 21 probabilities, so index t means t * 0.05: 5 is the lower quartile, 10
  // the median.
  p.probs = seq_by_capped(0, 1, 0.05);
  p.d_norm = 200;
  p.theta = 2;
  p.bins = 10;
  p.vario_exp = true;
  p.vario_buffers = {120, 200};
  p.fine_band = {80};
  // The broad band covers the second and third radii, so its variables are means over two sweep
  // columns, while the fine band's come from one.
  p.broad_band = {120, 200};
  return p;
}

template <class A>
FieldResult run(const Grid& g, bool parallel, int32_t threads, bool sweep = true) {
  Context ctx(threads, parallel ? 0 : 1, nullptr);
  return compute_field<A>(g.x, g.y, g.covariates, g.names, meuse_params(), sweep, parallel, ctx);
}

void expect_close(double expected, double actual, const std::string& where) {
  // NaN is near nothing, so an undefined expected value needs its own branch.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << where;
    return;
  }
  // A relative bound shrinks to nothing at an expected 0, so below 0.1 in magnitude the floor of
  // 1e-13 takes over; at 250 the bound is 2.5e-10.
  const double tol = std::max(1e-12 * std::fabs(expected), 1e-13);
  EXPECT_NEAR(actual, expected, tol) << where;
}

template <class A>
class FieldFlavour : public ::testing::Test {};
using Flavours = ::testing::Types<BuiltinArith, RLinuxArith, RArm64Arith>;
TYPED_TEST_SUITE(FieldFlavour, Flavours);

// Every sweep column of the three covariates at 20 cells, and the gc column
// over the whole grid, against field_oracle.R (base R from the formulas; R sums
// in long double, hence the relative 1e-12).
TYPED_TEST(FieldFlavour, MeuseGridMatchesR) {
  const Grid& g = meuse_grid();
  const FieldResult r = run<TypeParam>(g, true, 4);
  const auto n = static_cast<size_t>(g.x.size());
  const size_t columns = r.sweep_names.size();
  // Each covariate has 28 field columns and 3 radii * 21 probabilities = 63 quantile columns, 273
  // in all; the field columns of all covariates come before the quantiles.
  ASSERT_EQ(columns, 3u * (28 + 63));
  ASSERT_EQ(r.sweep_values.size(), columns * n);
  for (const auto& row : read_rows("field_sweep_expected.csv")) {
    ASSERT_EQ(row.size(), columns + 1);
    const auto cell = static_cast<size_t>(row[0]);
    for (size_t col = 0; col < columns; ++col) {
      // Values lie column by column, n cells each, while a table row holds one cell: its index
      // first, so the columns are shifted by one.
      expect_close(row[col + 1], r.sweep_values[col * n + cell], r.sweep_names[col] + " at " + std::to_string(cell));
    }
  }
  const auto gc = read_rows("field_gc_expected.csv");
  ASSERT_EQ(gc.size(), n);
  for (size_t c = 0; c < 3; ++c) {
    // The gc column has offset 12 in each covariate's 28, hence 12, 40 and 68. Testing the name
    // first reports a moved column once instead of at every cell.
    const size_t col = c * 28 + 12;
    ASSERT_NE(r.sweep_names[col].find("gc"), std::string::npos) << r.sweep_names[col];
    for (size_t i = 0; i < n; ++i) expect_close(gc[i][c], r.sweep_values[col * n + i], "gc " + std::to_string(i));
  }
}

// Same bits with the pool on 1, 2 and 8 threads and in the reference loops.
TYPED_TEST(FieldFlavour, IdenticalAcrossThreadsAndModes) {
  const Grid& g = meuse_grid();
  const FieldResult base = run<TypeParam>(g, false, 1);
  for (int32_t threads : {1, 2, 8}) {
    const FieldResult r = run<TypeParam>(g, true, threads);
    ASSERT_EQ(r.values.size(), base.values.size());
    ASSERT_EQ(r.sweep_values.size(), base.sweep_values.size());
    // Comparing bytes accepts identical NaNs and tells 0 from -0, which == would not; the sizes
    // are asserted first because memcmp reads the same length from both buffers.
    EXPECT_EQ(0, std::memcmp(r.values.data(), base.values.data(), r.values.size() * sizeof(double))) << threads;
    EXPECT_EQ(0, std::memcmp(r.sweep_values.data(), base.sweep_values.data(),
                             r.sweep_values.size() * sizeof(double)))
        << threads;
  }
}

// Band and distribution variables at the 20 cells from R's sweep numbers.
TYPED_TEST(FieldFlavour, MeuseVariablesFromRSweep) {
  const Grid& g = meuse_grid();
  const FieldResult r = run<TypeParam>(g, true, 4, false);
  const auto n = static_cast<size_t>(g.x.size());
  auto value = [&](const std::string& name, size_t cell) {
    for (size_t v = 0; v < r.variables.size(); ++v) {
      if (r.variables[v] == name) return r.values[v * n + cell];
    }
    // Records the missing name and lets the test go on, so the 0 returned is only a filler.
    ADD_FAILURE() << name;
    return 0.0;
  };
  for (const auto& row : read_rows("field_sweep_expected.csv")) {
    const auto cell = static_cast<size_t>(row[0]);
    auto field = [&](size_t c, size_t o) { return row[1 + c * 28 + o]; };
    // Skips the cell index and the 84 field columns, then 21 columns per radius: quantile(1, 1,
    // 15) reads 1 + 84 + 4 * 21 + 15 = 184.
    auto quantile = [&](size_t c, size_t b, size_t t) { return row[1 + 84 + (c * 3 + b) * 21 + t]; };
    const std::string at = " at " + std::to_string(cell);
    expect_close(g.covariates[0][cell], value("dist", cell), "dist" + at);
    expect_close(field(0, 0), value("dist_P_lisa_fine", cell), "lisa fine" + at);
    expect_close((field(0, 1) + field(0, 2)) / 2, value("dist_P_lisa_broad", cell), "lisa broad" + at);
    expect_close((field(2, 14) + field(2, 15)) / 2, value("ffreq_P_vario_exp_broad", cell), "vario broad" + at);
    expect_close(field(1, 12), value("soil_P_gc", cell), "gc" + at);
    expect_close(field(1, 13), value("soil_P_scalevar", cell), "scalevar" + at);
    expect_close(quantile(0, 0, 10), value("dist_D_fine_med", cell), "med fine" + at);
    // Indices 15 and 5 are the probabilities 0.75 and 0.25; each quartile is averaged over the two
    // broad radii before the difference is taken.
    expect_close((quantile(1, 1, 15) + quantile(1, 2, 15)) / 2 - (quantile(1, 1, 5) + quantile(1, 2, 5)) / 2,
                 value("soil_D_broad_iqr", cell), "iqr broad" + at);
    const double q10 = quantile(2, 0, 2);
    const double q50 = quantile(2, 0, 10);
    const double q90 = quantile(2, 0, 18);
    // Zero when the median lies midway between the outer deciles; deciles 1 and 5 around a median
    // of 2 give 6 - 4 = 2.
    expect_close((q90 + q10) - (q50 + q50), value("ffreq_D_fine_skew", cell), "skew fine" + at);
  }
}

// The three flavours name the same variables and agree to rounding.
TEST(FieldFlavours, AgreeWithEachOther) {
  const Grid& g = meuse_grid();
  const FieldResult a = run<BuiltinArith>(g, true, 4, false);
  for (const FieldResult& b : {run<RLinuxArith>(g, true, 4, false), run<RArm64Arith>(g, true, 4, false)}) {
    ASSERT_EQ(a.variables, b.variables);
    ASSERT_EQ(a.catalog.size(), b.catalog.size());
    for (size_t v = 0; v < a.catalog.size(); ++v) EXPECT_EQ(a.catalog[v].description, b.catalog[v].description);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t e = 0; e < a.values.size(); ++e) {
      const double tol = std::max(1e-12 * std::fabs(a.values[e]), 1e-12);
      // Values are stored variable by variable, so dividing by the number of locations recovers
      // the variable: with 100 locations, element 250 belongs to variable 2.
      ASSERT_NEAR(a.values[e], b.values[e], tol) << a.variables[e / static_cast<size_t>(a.n_locations)];
    }
  }
}

}  // namespace
}  // namespace morvex::gcf
