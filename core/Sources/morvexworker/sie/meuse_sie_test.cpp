// The engine on meuse against base R (testdata/make_meuse_sie.R): y = zinc, the
// models fitted(lm(zinc ~ dist + elev)) and fitted(lm(zinc ~ dist)).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sie/grid_cells.h"
#include "sie/model_sie.h"
#include "sie/quantile_bins.h"
#include "sie/test_fixture.h"

namespace morvex::methods::sie {
namespace {

using testing::read_fixture;

std::vector<int32_t> as_codes(const std::vector<double>& v) {
  // The fixture holds its codes as doubles; the range constructor converts each one by truncation,
  // which is exact for whole numbers.
  return std::vector<int32_t>(v.begin(), v.end());
}

// R sums in long double and in another order; E_r is 1 minus a ratio near 1.
void expect_close(double ours, double r, const std::string& what) {
  // The relative bound vanishes as r nears 0, so the fixed 1e-14 takes over once |r| is below
  // 0.01; for r = 5 the allowance is 5e-12.
  EXPECT_NEAR(ours, r, std::max(1e-12 * std::fabs(r), 1e-14)) << what;
}

// One settings variant; the name has to equal the text in the fixture's config column.
struct Config {
  const char* name;
  SieSettings settings;
};

std::vector<Config> configs() {
  SieSettings small;
  small.nbins = 5;
  // Deliberately unsorted scales: profile rows have to follow the order of the settings, not the
  // size of g.
  small.scales = {3, 5, 4};
  return {{"default", SieSettings{}}, {"small", small}};
}

TEST(SieMeuse, CodesMatchR) {
  const auto data = read_fixture("meuse_sie.csv").numbers;
  const auto codes = read_fixture("meuse_sie_codes.csv").numbers;
  const std::vector<double>& zinc = data.at("zinc");
  for (const Config& c : configs()) {
    const std::string nb = std::to_string(c.settings.nbins);
    EXPECT_EQ(quantile_bins(zinc, c.settings.nbins), as_codes(codes.at("ybin_" + nb)));
    for (const char* m : {"m1", "m2"}) {
      std::vector<double> e(zinc.size());
      // The same subtraction as in the engine, done here so that quantile_bins is checked on its
      // own.
      for (size_t i = 0; i < e.size(); ++i) e[i] = zinc[i] - data.at(m)[i];
      EXPECT_EQ(quantile_bins(e, c.settings.nbins),
                as_codes(codes.at("ebin_" + std::string(m) + "_" + nb)));
    }
  }
  for (int32_t g : {3, 4, 5, 6, 8, 10}) {
    const std::string gs = std::to_string(g);
    // Both the sorting and the direct route of grid_cells must reproduce R's codes, not just agree
    // with each other.
    for (bool direct : {false, true}) {
      const GridCells cells = grid_cells(data.at("x"), data.at("y"), g, direct);
      EXPECT_EQ(cells.x_code, as_codes(codes.at("x_" + gs))) << g;
      EXPECT_EQ(cells.y_code, as_codes(codes.at("y_" + gs))) << g;
      EXPECT_EQ(cells.cell, as_codes(codes.at("cell_" + gs))) << g;
    }
  }
}

TEST(SieMeuse, RowsMatchRAndRoutesAgree) {
  const auto data = read_fixture("meuse_sie.csv").numbers;
  const auto rows = read_fixture("meuse_sie_rows.csv");
  const std::vector<double>&zinc = data.at("zinc"), &x = data.at("x"), &y = data.at("y");
  // Runs on through configurations, models and scales without a reset, so the fixture rows must be
  // nested in exactly that order.
  size_t k = 0;
  for (const Config& c : configs()) {
    // Prepared once per configuration and used for both models, which also shows that scoring one
    // model leaves the shared part fit for the next.
    const ObservationInfo info = prepare_observations(zinc, x, y, c.settings, nullptr);
    for (const char* m : {"m1", "m2"}) {
      const SieEstimate full = model_sie(zinc, data.at(m), x, y, c.settings, nullptr);
      const SieEstimate prepared = model_sie_prepared(info, zinc, data.at(m), c.settings, nullptr);
      const double r2 = r_squared(zinc, data.at(m));
      for (size_t r = 0; r < full.profile.size(); ++r, ++k) {
        const std::string what = std::string(c.name) + " " + m + " row " + std::to_string(r);
        // Guards the pairing of rows: if the orders drift apart, the test stops here instead of
        // comparing numbers of different models.
        ASSERT_EQ(rows.texts.at("config").at(k), c.name);
        ASSERT_EQ(rows.texts.at("model").at(k), m);
        const ScaleProfile& p = full.profile[r];
        const ScaleProfile& q = prepared.profile[r];
        EXPECT_EQ(p.n_grid, rows.numbers.at("n_grid")[k]) << what;
        EXPECT_EQ(p.cells, rows.numbers.at("cells")[k]) << what;
        expect_close(p.I_Y_S, rows.numbers.at("I_Y_S")[k], what + " I_Y_S");
        expect_close(p.I_e_S, rows.numbers.at("I_e_S")[k], what + " I_e_S");
        expect_close(p.E_r, rows.numbers.at("E_r")[k], what + " E_r");
        expect_close(p.bias, rows.numbers.at("bias")[k], what + " bias");
        expect_close(p.weight, rows.numbers.at("weight")[k], what + " weight");
        // E and R2 belong to the whole model, so the fixture repeats them on each of its scale
        // rows.
        expect_close(full.E, rows.numbers.at("E")[k], what + " E");
        expect_close(r2, rows.numbers.at("R2")[k], what + " R2");
        // Both routes give the same doubles.
        EXPECT_EQ(std::bit_cast<uint64_t>(p.I_Y_S), std::bit_cast<uint64_t>(q.I_Y_S)) << what;
        // Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal. It holds only
        // while both routes add the same terms in the same order.
        EXPECT_EQ(std::bit_cast<uint64_t>(p.I_e_S), std::bit_cast<uint64_t>(q.I_e_S)) << what;
        EXPECT_EQ(std::bit_cast<uint64_t>(p.weight), std::bit_cast<uint64_t>(q.weight)) << what;
        EXPECT_EQ(p.cells, q.cells);
        // Plain equality fails on NaN, so this line also requires a defined E_r at every scale.
        EXPECT_EQ(p.E_r, q.E_r);
        EXPECT_EQ(p.bias, q.bias);
      }
      EXPECT_EQ(std::bit_cast<uint64_t>(full.E), std::bit_cast<uint64_t>(prepared.E));
    }
  }
  // Catches fixture rows left over at the end; too few rows would already have thrown in at().
  EXPECT_EQ(k, rows.numbers.at("E").size());
}

}  // namespace
}  // namespace morvex::methods::sie
