// The SDA variables through the "sda" descriptor's generate function.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/csv.h"
#include "core/error_testing.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "core/run_method.h"
#include "sd/field_input.h"
#include "sd/methods.h"
#include "sd/sd_test_fixture.h"
#include "stats/na.h"

namespace {

using morvex::Context;
using morvex::sd::FieldInput;
using morvex::sd::VariableSpec;
using Columns = std::vector<std::vector<double>>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Columns generate(const std::vector<VariableSpec>& specs, const FieldInput& in, int32_t threads, int32_t reference) {
  Context ctx = morvex::sd::testing::quiet_context(threads, reference);
  return morvex::methods::sda_method().generate(specs, in, ctx, 0, 1);
}

VariableSpec spec(const std::string& group, double buffer, double tau) {
  VariableSpec s;
  s.name = group + "_b" + std::to_string(buffer) + "t" + std::to_string(tau);
  s.group = group;
  s.buffer = buffer;
  s.tau = tau;
  return s;
}

bool same_bits(const Columns& a, const Columns& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      if (std::bit_cast<uint64_t>(a[i][j]) != std::bit_cast<uint64_t>(b[i][j])) return false;
    }
  }
  return true;
}

// The great-circle distance as the generator measures it, to place cells at a
// radius exactly.
double distance_km(double lon1, double lat1, double lon2, double lat2) {
  const double d = 0.017453292519943295;
  const double a1 = d * lat1, a2 = d * lat2, o1 = d * lon1, o2 = d * lon2;
  const double s1 = std::sin(0.5 * (a2 - a1));
  const double s2 = std::sin(0.5 * (o2 - o1));
  const double cosines = std::cos(a1) * std::cos(a2);
  const double s1s1 = s1 * s1, s2s2 = s2 * s2;
  const double across = s2s2 * cosines;
  double h = s1s1 + across;
  if (h > 1) h = 1;
  const double c = std::atan2(std::sqrt(h), std::sqrt(1 - h));
  return 6378137 * (c + c) / 1000;
}

TEST(SdaVariables, EqualRsQuantilesOnTheMeuseSamples) {
  morvex::sd::testing::Meuse meuse;
  const auto views = meuse.views();
  const morvex::Inputs inputs(views.data(), 2);
  const FieldInput in = morvex::sd::read_field_input(
      morvex::Params::parse(R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3]})"),
      inputs);
  // testdata/sda_meuse_fixture.R: base R's quantile(type = 7) within the haversine radii.
  const auto rows = morvex::io::parse_csv(morvex::io::read_file(std::string(SD_TESTDATA) + "/sda_meuse.csv"));
  ASSERT_EQ(rows.size(), 156u);
  std::vector<VariableSpec> specs;
  for (const auto& cell : rows[0]) {
    const std::string name = cell.text;
    const size_t a = name.find('|'), b = name.rfind('|');
    specs.push_back(spec(name.substr(0, a), std::stod(name.substr(a + 1, b - a - 1)), std::stod(name.substr(b + 1))));
  }
  ASSERT_EQ(specs.size(), 20u);
  const Columns fast = generate(specs, in, 8, 0);
  const Columns reference = generate(specs, in, 1, 1);
  EXPECT_TRUE(same_bits(fast, reference));
  for (size_t v = 0; v < specs.size(); ++v) {
    ASSERT_EQ(fast[v].size(), 155u);
    for (size_t t = 0; t < 155; ++t) {
      const std::string& text = rows[t + 1][v].text;
      if (text == "NA") {
        EXPECT_TRUE(morvex::r::is_na(fast[v][t]));
        continue;
      }
      const double want = std::stod(text);
      EXPECT_NEAR(fast[v][t], want, 1e-15 * std::fabs(want)) << rows[0][v].text << " sample " << t;
    }
  }
}

// Targets and cells around (10, 45) that hit the quantile and neighbourhood rules.
struct EdgeField {
  FieldInput in;
  double r_exact = 0;  // the distance of cell 1 from target 0
  EdgeField() {
    in.grid = "grid";
    // target 0: the rule cases; 1: NaN latitude; 2: NaN longitude; 3: far away;
    // 4: near the band's edge.
    in.sample_x = {10, 10, kNaN, 50, 20};
    in.sample_y = {45, kNaN, 45, -30, 60};
    in.grid_x = {10.0005, 10.003, 10, 10.0002, kNaN, 10.0001, 9.9999, 10, 20, 20};
    in.grid_y = {45, 45, kNaN, 45.0001, 45, 45.0002, 45.0002, 45.0003, 60.0449, 60.0451};
    in.covariates = {"v", "w"};
    in.grid_values = {{10, 99, 5, 20, 5, -0.0, 0.0, kNaN, 1, 2},
                      {1, 1, 1, 1, 1, kInf, 2, 3, -kInf, 4}};
    r_exact = distance_km(10, 45, 10.003, 45);
  }
};

TEST(SdaVariables, FollowTheNeighbourhoodAndQuantileRules) {
  EdgeField f;
  const double r = f.r_exact;
  const std::vector<VariableSpec> specs = {spec("v", r, 0),    spec("v", r, 0.5),  spec("v", r, 0.25),
                                           spec("v", 0.03, 1), spec("w", r, 0.1), spec("w", r, 1),
                                           spec("v", 5, 0.5),  spec("zz", r, 0.5)};
  const Columns out = generate(specs, f.in, 1, 1);
  ASSERT_EQ(out.size(), specs.size());
  // Within r of target 0: cells 0 (10), 3 (20), 5 (-0), 6 (+0), 7 (NaN skipped);
  // cell 1 lies exactly at r and is left out, cells 2 and 4 have a NaN coordinate.
  EXPECT_TRUE(std::signbit(out[0][0]));
  EXPECT_EQ(out[0][0], 0.0);
  EXPECT_EQ(out[1][0], 0.0 + 0.5 * 10);  // {-0, 0, 10, 20}: h = 2.5
  EXPECT_EQ(out[2][0], 0.0);
  EXPECT_EQ(out[3][0], 20);  // within 30 m: cells 3, 5 and 6
  // Infinite values count: {1, 1, inf, 2, 3}; two equal neighbours give exactly 1.
  EXPECT_EQ(out[4][0], 1);
  EXPECT_EQ(out[5][0], kInf);
  for (size_t v = 0; v < 7; ++v) {
    for (size_t t : {1u, 2u, 3u}) EXPECT_TRUE(morvex::r::is_na(out[v][t])) << v << " " << t;
  }
  EXPECT_TRUE(out[7].empty());  // no such covariate
}

TEST(SdaVariables, TwoValuesInterpolateAndEqualValuesStayExact) {
  FieldInput in;
  in.grid = "grid";
  in.sample_x = {0};
  in.sample_y = {0};
  in.grid_x = {0.0001, -0.0001, 0.0002};
  in.grid_y = {0, 0, 0};
  in.covariates = {"a", "b", "one"};
  in.grid_values = {{10, 20, kNaN}, {0.1, 0.1, kNaN}, {7, kNaN, kNaN}};
  const std::vector<VariableSpec> specs = {spec("a", 1, 0.5), spec("a", 1, 0.25), spec("b", 1, 0.1),
                                           spec("one", 1, 0.3), spec("one", 1, 1)};
  for (int32_t reference : {0, 1}) {
    const Columns out = generate(specs, in, 2, reference);
    EXPECT_EQ(out[0][0], 15);
    EXPECT_EQ(out[1][0], 12.5);
    EXPECT_EQ(out[2][0], 0.1);
    EXPECT_EQ(out[3][0], 7);
    EXPECT_EQ(out[4][0], 7);
  }
}

TEST(ConcurrencySdaVariables, FastEqualsReferenceForAnyThreadCount) {
  EdgeField f;
  // Radii in any order; the band of the largest radius, 5 km, is about 0.04496
  // degrees, so of target 4's cells one lies just inside it and one just outside.
  std::vector<VariableSpec> specs;
  for (double r : {5.0, f.r_exact, 0.02, 1.0}) {
    for (double tau : {0.9, 0.0, 0.5, 1.0, 0.1}) {
      specs.push_back(spec("v", r, tau));
      specs.push_back(spec("w", r, tau));
    }
  }
  const Columns reference = generate(specs, f.in, 1, 1);
  EXPECT_EQ(reference[0][4], 1);  // cell 8, 4.99 km north, counts
  EXPECT_TRUE(same_bits(generate(specs, f.in, 1, 0), reference));
  EXPECT_TRUE(same_bits(generate(specs, f.in, 8, 0), reference));
  EXPECT_TRUE(same_bits(generate(specs, f.in, 8, 1), reference));

  // Random targets over a random grid, many chunks.
  FieldInput big;
  big.grid = "grid";
  uint64_t state = 42;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 300; ++i) {
    big.sample_x.push_back(116 + next() * 0.2);
    big.sample_y.push_back(39.9 + next() * 0.2);
  }
  big.covariates = {"c"};
  big.grid_values.resize(1);
  for (int k = 0; k < 2000; ++k) {
    big.grid_x.push_back(116 + next() * 0.2);
    big.grid_y.push_back(39.9 + next() * 0.2);
    big.grid_values[0].push_back(k % 17 == 0 ? kNaN : std::floor(next() * 8));
  }
  std::vector<VariableSpec> many = {spec("c", 2, 0.5), spec("c", 0.5, 0.1), spec("c", 3, 0.9)};
  const Columns one = generate(many, big, 1, 1);
  EXPECT_TRUE(same_bits(generate(many, big, 1, 0), one));
  EXPECT_TRUE(same_bits(generate(many, big, 8, 0), one));
}

// The fast mode bounds each latitude band in longitude. Patches of cells on
// both sides of the antimeridian, at longitudes given a turn apart (-360 to
// 360 are all accepted), at 60 degrees and next to both poles, where the
// bound widens to the whole strip; targets on and between them. Each cell's
// value is its number, so a cell missed or added changes a level.
TEST(ConcurrencySdaVariables, LongitudeBoundKeepsEveryCellAcrossTheAntimeridianAndNearThePoles) {
  FieldInput in;
  in.grid = "grid";
  in.covariates = {"c"};
  in.grid_values.resize(1);
  const double spots[][2] = {{179.99, 0}, {-179.99, 0}, {359.96, 10}, {-0.04, 10}, {-359.96, 10},
                             {20, 60},    {0, 89.99},   {180, 89.98}, {45, -89.99}};
  for (const auto& spot : spots) {
    for (int i = -10; i <= 10; ++i) {
      for (int j = -10; j <= 10; ++j) {
        in.grid_x.push_back(spot[0] + 0.003 * i);
        in.grid_y.push_back(std::clamp(spot[1] + 0.003 * j, -90.0, 90.0));
        in.grid_values[0].push_back(static_cast<double>(in.grid_values[0].size()));
      }
    }
    for (double dx : {0.0, 0.011, -0.02}) {
      in.sample_x.push_back(spot[0] + dx);
      in.sample_y.push_back(std::clamp(spot[1] + dx, -90.0, 90.0));
    }
  }
  in.sample_x.push_back(-180);
  in.sample_y.push_back(0);
  std::vector<VariableSpec> specs;
  for (double r : {5.0, 0.4, 2.0}) {
    for (double tau : {0.0, 0.5, 1.0}) specs.push_back(spec("c", r, tau));
  }
  const Columns reference = generate(specs, in, 1, 1);
  // The target at 179.99 east holds cells of the patch at 179.99 west within
  // 5 km (the largest number comes from the later patch).
  EXPECT_GE(reference[2][0], 441);
  EXPECT_TRUE(same_bits(generate(specs, in, 1, 0), reference));
  EXPECT_TRUE(same_bits(generate(specs, in, 8, 0), reference));
}

TEST(SdaVariables, ComputesCovariatesInInputOrderEachOverItsShare) {
  FieldInput in;
  in.grid = "grid";
  in.sample_x = {0, 0.001};
  in.sample_y = {0, 0};
  in.grid_x = {0.0001};
  in.grid_y = {0};
  in.covariates = {"a", "b"};
  in.grid_values = {{1}, {2}};
  const std::vector<VariableSpec> specs = {spec("b", 1, 0.5), spec("a", 1, 0.5), spec("missing", 1, 0.5),
                                           spec("b", 1, 0.5)};
  for (int32_t reference : {0, 1}) {
    std::vector<double> reports;
    Context ctx(2, reference, [&](double fraction, const char* message) {
      // A report sent again after a slow stretch repeats the last one.
      if (message != nullptr && std::string(message) == "SDA variables" && (reports.empty() || reports.back() != fraction))
        reports.push_back(fraction);
      return false;
    });
    const Columns out = morvex::methods::sda_method().generate(specs, in, ctx, 0.2, 0.6);
    EXPECT_EQ(out[0], (std::vector<double>{2, 2}));
    EXPECT_EQ(out[1], (std::vector<double>{1, 1}));
    EXPECT_TRUE(out[2].empty());
    EXPECT_EQ(out[3], out[0]);
    // The reference mode reports after every target of each covariate's
    // share; the fast mode computes both covariates in one pass and reports
    // after each chunk of 16 targets, here one.
    const std::vector<double> want = reference ? std::vector<double>{0.30000000000000004, 0.4, 0.5, 0.6}
                                               : std::vector<double>{0.6};
    EXPECT_EQ(reports, want) << reference;
  }
  // 40 targets on one thread: chunks of 16, 16 and 8 targets.
  in.sample_x.assign(40, 0);
  in.sample_y.assign(40, 0);
  std::vector<double> reports;
  Context ctx(1, 0, [&](double fraction, const char* message) {
    if (message != nullptr && std::string(message) == "SDA variables" && (reports.empty() || reports.back() != fraction))
      reports.push_back(fraction);
    return false;
  });
  const Columns out = morvex::methods::sda_method().generate(specs, in, ctx, 0.2, 0.6);
  EXPECT_EQ(out[1], std::vector<double>(40, 1));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_DOUBLE_EQ(reports[0], 0.36);
  EXPECT_DOUBLE_EQ(reports[1], 0.52);
  EXPECT_EQ(reports[2], 0.6);
}

TEST(SdaVariables, RefusesTargetsThatAreNotDegreesAndStopsWhenCancelled) {
  FieldInput in;
  in.grid = "cells";
  in.sample_x = {10, kNaN, 10, 400, 500};
  in.sample_y = {45, 45, kNaN, -10, 10};
  in.grid_x = {10};
  in.grid_y = {45};
  in.covariates = {"a"};
  in.grid_values = {{1}};
  EXPECT_TRUE(morvex::testing::raises(
      [&] { generate({spec("a", 1, 0.5)}, in, 1, 0); }, 2,
      "Layer cells has coordinates that are not longitude/latitude in degrees (400, -10).",
      "图层 cells 的坐标不是以度为单位的经纬度（400, -10）。"));
  in.sample_x = {360, -360};
  in.sample_y = {90, -90};
  EXPECT_EQ(generate({spec("a", 1, 0.5)}, in, 1, 0).size(), 1u);

  for (int32_t reference : {0, 1}) {
    Context ctx(2, reference, [](double, const char*) { return true; });
    EXPECT_TRUE(morvex::testing::raises(
        [&] { morvex::methods::sda_method().generate({spec("a", 1, 0.5)}, in, ctx, 0, 1); }, 5,
        "Cancelled by the user.", "已被用户取消。"));
  }
}

TEST(SdaVariables, NoTargetsOrNoCellsGiveNoValuesOrNA) {
  FieldInput in;
  in.grid = "grid";
  in.covariates = {"a"};
  in.grid_values = {{}};
  const auto none = generate({spec("a", 1, 0.5)}, in, 2, 0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].empty());
  in.sample_x = {1, 2};
  in.sample_y = {1, 2};
  for (int32_t reference : {0, 1}) {
    const auto na = generate({spec("a", 1, 0.5)}, in, 2, reference);
    ASSERT_EQ(na[0].size(), 2u);
    EXPECT_TRUE(morvex::r::is_na(na[0][0]) && morvex::r::is_na(na[0][1]));
  }
}

// The baseline of covariates the samples lack: the fast mode walks the cells
// outward in latitude, the reference mode measures every cell; both find the
// same cell. Cells 0 and 1 lie 0.01 degrees south and north of sample 0, at
// the same distance: cell 0 wins the tie although the walk meets cell 1 first.
// Sample 1's nearest cell holds no value, so the next one counts; samples 2
// and 3 sit across the antimeridian and near the pole from their cells.
// Column b has no value anywhere and stays missing.
TEST(SdaField, NearestCellBaselineIsTheSameInBothModes) {
  std::vector<double> sx = {0, 10, 179.99, 30}, sy = {0, 0, 5, 89.99};
  std::vector<double> gx = {0, 0, 10.001, 10.01, -179.99, -150}, gy = {-0.01, 0.01, 0, 0, 5, 89.98};
  std::vector<double> a = {3, 7, kNaN, 4, 5, 6};
  uint64_t state = 5;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int t = 0; t < 150; ++t) {
    sx.push_back(-20 + next() * 40);
    sy.push_back(-80 + next() * 160);
  }
  for (int k = 0; k < 600; ++k) {
    gx.push_back(std::floor(-20 + next() * 40));  // whole degrees: many equal distances
    gy.push_back(std::floor(-80 + next() * 160));
    a.push_back(k % 3 == 0 ? kNaN : k);
  }
  const morvex::io::LoadedTable samples(
      "samples", {morvex::make_numeric_column("x", sx), morvex::make_numeric_column("y", sy)});
  const morvex::io::LoadedTable grid(
      "grid", {morvex::make_numeric_column("x", gx), morvex::make_numeric_column("y", gy),
               morvex::make_numeric_column("a", a),
               morvex::make_numeric_column("b", std::vector<double>(gx.size(), morvex::r::na_real()))});
  const morvex_table views[] = {samples.view(), grid.view()};
  // A radius beyond half the earth's circumference: every cell is within reach.
  const char* params = R"({"samples":"samples","grid":"grid","covariates":["a","b"],"buffers":[20100]})";
  auto baseline = [&](int32_t threads, int32_t reference) {
    const morvex_options options{threads, reference};
    morvex_result* r = morvex::run_method("sda", params, views, 2, &options, nullptr, nullptr);
    EXPECT_EQ(r->status, 0) << r->message_en;
    Columns out;
    for (int32_t c = 0; c < 1 && r->status == 0; ++c) {
      const morvex_column& col = r->outputs[0].table.cols[c];
      out.emplace_back(col.values, col.values + col.n);
    }
    // b, without a value anywhere, can tell a model nothing: it is left out
    // with its reason rather than given a baseline of missing values.
    for (int32_t c = 0; c < r->outputs[0].table.ncol && r->status == 0; ++c) {
      EXPECT_STRNE(r->outputs[0].table.cols[c].name, "b");
    }
    bool told = false;
    std::string said;
    for (int32_t i = 0; i < r->n_logs; ++i) {
      said += std::string(r->logs[i].text_en) + "\n";
      told = told || std::string(r->logs[i].text_en)
                         .starts_with("The covariate b was left out: it has no value at any of the 606 grid cells");
    }
    EXPECT_TRUE(told) << said;
    morvex_free_result(r);
    return out;
  };
  const Columns reference = baseline(1, 1);
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_EQ(reference[0][0], 3);
  EXPECT_EQ(reference[0][1], 4);
  EXPECT_EQ(reference[0][2], 5);
  EXPECT_EQ(reference[0][3], 6);
  for (int32_t threads : {1, 8}) EXPECT_TRUE(same_bits(baseline(threads, 0), reference)) << threads;
}

}  // namespace
