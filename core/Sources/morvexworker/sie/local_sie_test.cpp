// The local SIE against base R (testdata/make_meuse_sie.R, local_sie) on meuse
// and meuse_grid, and hand-built windows for its rules.
#include "sie/local_sie.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "sie/sie_test_tables.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using namespace testing;

void expect_local(const Ran& run, const std::string& prefix, const std::vector<std::string>& models) {
  const Fixture values = read_fixture(prefix + "_local.csv");
  const Fixture info = read_fixture(prefix + "_local_info.csv");
  for (size_t m = 0; m < models.size(); ++m) {
    const std::string col = "sie_local_" + models[m];
    const std::vector<double>& got = output_column(run.result, "local", col).values;
    const std::vector<double>& want = values.numbers.at(col);
    ASSERT_EQ(got.size(), want.size()) << col;
    for (size_t i = 0; i < got.size(); ++i) {
      if (r::is_na(want[i])) {
        EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), r::kNaRealBits) << col << " " << i;
      } else {
        EXPECT_NEAR(got[i], want[i], std::max(1e-12 * std::fabs(want[i]), 1e-14)) << col << " " << i;
      }
    }
    const std::string g = std::to_string(static_cast<int>(info.numbers.at("g")[m]));
    const std::string cells = std::to_string(static_cast<int>(info.numbers.at("cells")[m]));
    const std::string none = std::to_string(static_cast<int>(info.numbers.at("no_value")[m]));
    const std::string en = "Local SIE of '" + models[m] + "': scale g = " + g + "; " + none +
                           " of " + cells + " cells have no local value.";
    const std::string zh = "“" + models[m] + "”的局部 SIE：尺度 g = " + g + "；" + cells +
                           " 个格元中有 " + none + " 个没有局部值。";
    bool found = false;
    for (const LogEntry& e : run.logs) {
      if (e.en == en) {
        found = true;
        EXPECT_EQ(e.zh, zh);
        EXPECT_EQ(e.level, 0);
      }
    }
    EXPECT_TRUE(found) << en;
  }
}

TEST(SieLocal, MeuseMatchesBaseR) {
  const auto meuse = table_of(meuse_columns());
  const std::string base = R"("y":"zinc","pred":["m1","m2","m3"],"coord_x":"x","coord_y":"y")";
  expect_local(run("{" + base + R"(,"fold":"fold","nbins":5,"scales":[3,5,4]})", *meuse),
               "meuse_fold", {"m1", "m2", "m3"});
  const Ran r = run("{" + base + "}", *meuse);
  expect_local(r, "meuse_default", {"m1", "m2", "m3"});
  const Output& local = r.result.outputs[2];
  EXPECT_EQ(local.id, "local");
  EXPECT_EQ(local.kind, 1);
  EXPECT_EQ(local.target, "meuse");
}

std::vector<Column> meuse_grid_columns() {
  const io::LoadedTable t(
      io::read_csv_table(fixture_path("meuse_grid.csv"), "grid", io::CsvColumnKinds{}));
  std::vector<Column> cols = t.columns();
  const std::vector<double>& dist = column_named(cols, "dist").values;
  const std::vector<double>& part_a = column_named(cols, "part.a").values;
  std::vector<double> a(dist.size()), b(dist.size());
  // The same IEEE operations as R's 0.9 * dist + 0.05 * part.a and 0.5 * sqrt(dist).
  for (size_t i = 0; i < dist.size(); ++i) {
    a[i] = 0.9 * dist[i] + 0.05 * part_a[i];
    b[i] = 0.5 * std::sqrt(dist[i]);
  }
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_numeric_column("b", b));
  return cols;
}

TEST(SieLocal, MeuseGridMatchesBaseR) {
  const auto grid = table_of(meuse_grid_columns(), "grid");
  const Ran r = run(R"({"y":"dist","pred":["a","b"],"coord_x":"x","coord_y":"y"})", *grid);
  expect_local(r, "meuse_grid", {"a", "b"});
  EXPECT_EQ(r.result.outputs[2].target, "grid");
}

TEST(SieLocal, Rules) {
  // Bins per window.
  const struct {
    size_t n;
    int32_t nbins, nb;
  } bins[] = {{30, 20, 2}, {44, 20, 2}, {45, 20, 3}, {79, 20, 3}, {80, 20, 4}, {500, 20, 10},
              {45, 2, 2},  {5000, 20, 20}, {5, 20, 2}};
  for (const auto& b : bins) EXPECT_EQ(window_bins(b.n, b.nbins), b.nb) << b.n;

  // The scale: first nearest; a NaN difference never wins.
  const auto rows = [](std::vector<double> er) {
    std::vector<ScaleProfile> p(er.size());
    for (size_t i = 0; i < er.size(); ++i) p[i].E_r = er[i];
    return p;
  };
  EXPECT_EQ(local_scale_row(rows({0.1, 0.3, 0.5}), 0.3), 1u);
  EXPECT_EQ(local_scale_row(rows({0.2, 0.4}), 0.3), 0u);  // tie: the first
  EXPECT_EQ(local_scale_row(rows({std::nan(""), 0.9}), 0.3), 1u);
  EXPECT_EQ(local_scale_row(rows({0.9}), 0.3), 0u);
  EXPECT_EQ(local_scale_row(rows({0.2, 0.4}), std::nan("")), 0u);

  // Windows of two cells of 20: y splits by cell.
  std::vector<double> y, e_flat, e_split;
  std::vector<int32_t> label;
  for (int cell = 1; cell <= 2; ++cell) {
    for (int i = 1; i <= 20; ++i) {
      label.push_back(cell);
      y.push_back(cell == 1 ? (i <= 12 ? i : 12 + i) : (i <= 8 ? 12 + i : 20 + i));
      e_flat.push_back(i);                        // same values in both cells: I_e = 0
      e_split.push_back(cell == 1 ? i : 20 + i);  // all information: I_e = ln 2 > I_y
    }
  }
  EXPECT_EQ(window_sie(y, e_flat, label, 2, 20), 1.0);
  EXPECT_EQ(window_sie(y, e_split, label, 2, 20), 0.0);
  const auto na = [](double v) { return std::bit_cast<uint64_t>(v) == r::kNaRealBits; };
  // Constant y, equal residuals, too few observations or cells: no value.
  EXPECT_TRUE(na(window_sie(std::vector<double>(40, 3.0), e_flat, label, 2, 20)));
  EXPECT_TRUE(na(window_sie(y, std::vector<double>(40, 1.0), label, 2, 20)));
  const std::vector<double> y29(y.begin(), y.begin() + 29), e29(e_flat.begin(), e_flat.begin() + 29);
  const std::vector<int32_t> l29(label.begin(), label.begin() + 29);
  EXPECT_TRUE(na(window_sie(y29, e29, l29, 2, 20)));
  EXPECT_TRUE(na(window_sie(y, e_flat, std::vector<int32_t>(40, 1), 1, 20)));
}

// n points on a regular n_side x n_side lattice of unit steps, y by column.
Data lattice(int side, int per_cell) {
  Data d;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      for (int k = 0; k < per_cell; ++k) {
        d.coord_x.push_back(c + 0.01 * k);
        d.coord_y.push_back(r + 0.01 * k);
        d.y.push_back(c * 10 + std::sin(r * 7 + k * 1.3 + c));
      }
    }
  }
  std::vector<double> pred(d.y.size());
  for (size_t i = 0; i < pred.size(); ++i) pred[i] = d.y[i] + std::cos(static_cast<double>(i));
  d.preds.push_back(pred);
  d.names.push_back("p");
  return d;
}

ModelResult at_scale(int g) {
  ModelResult r;
  r.profile.resize(1);
  r.profile[0].n_grid = g;
  return r;
}

TEST(SieLocal, WindowSizesAndMissingPredictions) {
  Context ctx(1, 0, nullptr);
  // 3 per cell: a 3 x 3 window holds at most 27, so no window has a value.
  Data few = lattice(4, 3);
  LocalSie l = local_sie(few, 0, at_scale(4), 20, ctx);
  EXPECT_EQ(l.cells, 16);
  EXPECT_EQ(l.no_value, 16);
  // 30 in a cell alone in its window: opposite corners of a 3 x 3 grid.
  Data corners;
  for (int k = 0; k < 30; ++k) {
    for (int c : {0, 1}) {
      corners.coord_x.push_back(c * 10 + 0.01 * k);
      corners.coord_y.push_back(c * 10 + 0.01 * k);
      corners.y.push_back(k + c * 100);
    }
  }
  corners.preds.push_back(std::vector<double>(corners.y.size(), 0.0));
  corners.names.push_back("p");
  l = local_sie(corners, 0, at_scale(3), 20, ctx);
  EXPECT_EQ(l.cells, 2);
  EXPECT_EQ(l.no_value, 2);
  // 5 per cell: inner windows of 45 use 3 bins, edges of 30 use 2, corners of 20
  // have no value; rows without a prediction keep NA and take no part.
  Data rich = lattice(5, 5);
  rich.preds[0][0] = r::na_real();
  l = local_sie(rich, 0, at_scale(5), 20, ctx);
  EXPECT_EQ(l.cells, 25);
  // The four corners, and the two edge windows beside the row without a
  // prediction, which keep 29 observations.
  EXPECT_EQ(l.no_value, 6);
  EXPECT_EQ(std::bit_cast<uint64_t>(l.values[0]), r::kNaRealBits);
  EXPECT_FALSE(std::isnan(l.values[5 * (2 * 5 + 2)]));  // the centre cell
  EXPECT_FALSE(std::isnan(l.values[5 * 2]));            // an edge cell
  // A cancelled context ends the step.
  Context cancelled(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(cancelled.progress(0, ""), Cancelled);
  EXPECT_THROW(local_sie(rich, 0, at_scale(5), 20, cancelled), Cancelled);
}

}  // namespace
}  // namespace morvex::methods::sie
