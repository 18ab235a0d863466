// The SDO variables through the "sdo" descriptor's generate function.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/error_testing.h"
#include "core/inputs.h"
#include "property.h"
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
  return morvex::methods::sdo_method().generate(specs, in, ctx, 0, 1);
}

VariableSpec spec(const std::string& group, double buffer, const std::string& sign, const std::string& op = "zsum",
                  double s = 2, int64_t min_cells = 10) {
  VariableSpec v;
  v.name = group + "_" + sign + std::to_string(buffer);
  v.group = group;
  v.buffer = buffer;
  v.sign = sign;
  v.op = op;
  v.s = s;
  v.min_cells = min_cells;
  return v;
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

std::vector<double> column(const morvex_table& t, const char* name) {
  return morvex::to_doubles(morvex::get_field(t, name));
}

TEST(SdoVariables, EqualBaseROnTheMeuseSamples) {
  morvex::sd::testing::Meuse meuse;
  FieldInput in;
  in.grid = "grid";
  in.sample_x = column(meuse.samples->view(), "rd_x");
  in.sample_y = column(meuse.samples->view(), "rd_y");
  in.grid_x = column(meuse.grid->view(), "rd_x");
  in.grid_y = column(meuse.grid->view(), "rd_y");
  in.covariates = {"dist", "part.a", "smooth"};
  in.grid_values = {column(meuse.grid->view(), "dist"), column(meuse.grid->view(), "part.a"),
                    column(meuse.grid->view(), "smooth")};
  // testdata/sdo_meuse_fixture.R
  const auto rows = morvex::io::parse_csv(morvex::io::read_file(std::string(SD_TESTDATA) + "/sdo_meuse.csv"));
  ASSERT_EQ(rows.size(), 156u);
  std::vector<VariableSpec> specs;
  for (const auto& cell : rows[0]) {
    std::vector<std::string> part;
    size_t from = 0;
    for (size_t bar = cell.text.find('|'); bar != std::string::npos; bar = cell.text.find('|', from)) {
      part.push_back(cell.text.substr(from, bar - from));
      from = bar + 1;
    }
    part.push_back(cell.text.substr(from));
    specs.push_back(spec(part[1], std::stod(part[2]), part[3], part[0], 1.5, 10));
  }
  ASSERT_EQ(specs.size(), 36u);
  const Columns fast = generate(specs, in, 8, 0);
  EXPECT_TRUE(same_bits(fast, generate(specs, in, 1, 1)));
  int nonzero = 0;
  for (size_t v = 0; v < specs.size(); ++v) {
    ASSERT_EQ(fast[v].size(), 155u);
    for (size_t t = 0; t < 155; ++t) {
      const double want = std::stod(rows[t + 1][v].text);
      nonzero += want != 0;
      if (specs[v].op == "count") {
        EXPECT_EQ(fast[v][t], want) << rows[0][v].text << " sample " << t;
      } else {
        EXPECT_NEAR(fast[v][t], want, 1e-12 * std::fabs(want)) << rows[0][v].text << " sample " << t;
      }
    }
  }
  EXPECT_GT(nonzero, 1000);
}

// Cells on a line along x around a target at the origin, with the values each
// rule needs.
FieldInput line(std::vector<double> xs, std::vector<double> values) {
  FieldInput in;
  in.grid = "grid";
  in.sample_x = {0};
  in.sample_y = {0};
  in.grid_x = std::move(xs);
  in.grid_y.assign(in.grid_x.size(), 0);
  in.covariates = {"v"};
  in.grid_values = {std::move(values)};
  return in;
}

TEST(SdoVariables, FollowTheNeighbourhoodRules) {
  // Ten cells within 10 and one at exactly 10, which is outside.
  FieldInput in = line({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 0, 0, 0, 0, 0, 10, 10, 100, 1000});
  const auto z = generate({spec("v", 10, "p", "count", 1, 10), spec("v", 10, "p", "count", 1, 11)}, in, 1, 1);
  EXPECT_EQ(z[0][0], 1);  // only 100 lies above mean + sd among the ten
  EXPECT_EQ(z[1][0], 0);  // 11 cells asked, ten found
  // Nine cells under min_cells 10; a single cell under min_cells 0 or 1.
  FieldInput nine = line({0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0, 100});
  EXPECT_EQ(generate({spec("v", 10, "p", "count", 1, 10)}, nine, 1, 0)[0][0], 0);
  EXPECT_EQ(generate({spec("v", 10, "p", "count", 1, 9)}, nine, 1, 0)[0][0], 1);
  FieldInput one = line({0}, {5});
  for (int64_t min_cells : {0, 1}) {
    const auto v = generate({spec("v", 1, "p", "zsum", 0, min_cells), spec("v", 1, "n", "zsum", 0, min_cells)}, one, 1, 1);
    EXPECT_EQ(v[0][0], 0);
    EXPECT_EQ(v[1][0], 0);
  }
  // sd = 0 gives zeros; s = 0 makes every cell off the mean an outlier.
  FieldInput flat = line({0, 1, 2}, {4, 4, 4});
  EXPECT_EQ(generate({spec("v", 5, "p", "count", 0, 0)}, flat, 1, 0)[0][0], 0);
  FieldInput three = line({0, 1, 2, 3, 4}, {1, 2, 3, 4, 5});
  const auto s0 = generate({spec("v", 5, "p", "count", 0, 0), spec("v", 5, "n", "count", 0, 0)}, three, 1, 1);
  EXPECT_EQ(s0[0][0], 2);
  EXPECT_EQ(s0[1][0], -2);
}

TEST(SdoVariables, SumTheNegativeOutliersByStatistic) {
  // Three cells far below the others, and NA, NaN and infinite values that do not count.
  std::vector<double> xs, values;
  for (int i = 0; i < 20; ++i) {
    xs.push_back(i * 0.1);
    values.push_back(i < 3 ? -50.0 : 10.0 + (i % 2));
  }
  for (double odd : {morvex::r::na_real(), kNaN, kInf, -kInf}) {
    xs.push_back(0.05);
    values.push_back(odd);
  }
  FieldInput in = line(xs, values);
  double m = 0;
  const std::vector<double> finite(values.begin(), values.begin() + 20);
  for (double v : finite) m += v;
  m /= 20;
  double ss = 0;
  for (double v : finite) ss += (v - m) * (v - m);
  const double sd = std::sqrt(ss / 19);
  const std::vector<VariableSpec> specs = {spec("v", 5, "n", "count", 1.5, 10), spec("v", 5, "n", "zsum", 1.5, 10),
                                           spec("v", 5, "n", "rawsum", 1.5, 10), spec("v", 5, "p", "count", 1.5, 10)};
  for (int32_t reference : {0, 1}) {
    const auto out = generate(specs, in, 2, reference);
    EXPECT_EQ(out[0][0], -3);
    EXPECT_NEAR(out[1][0], 3 * ((-50 - m) / sd), 1e-12);
    EXPECT_NEAR(out[2][0], 3 * (-50 - m), 1e-12);
    EXPECT_EQ(out[3][0], 0);
    // No cell below the threshold: the negative count is 0, not -0.
    const auto none = generate({spec("v", 5, "n", "count", 100, 10)}, in, 2, reference);
    EXPECT_EQ(none[0][0], 0);
    EXPECT_FALSE(std::signbit(none[0][0]));
  }
}

TEST(ConcurrencySdoVariables, FastEqualsReferenceForAnyThreadCount) {
  // Edge cells: |dx| exactly the largest radius (a candidate, outside by
  // distance unless dy = 0), non-finite coordinates, far targets, NaN targets.
  FieldInput in;
  in.grid = "grid";
  uint64_t state = 9;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  in.covariates = {"a", "b"};
  in.grid_values.resize(2);
  for (int k = 0; k < 3000; ++k) {
    in.grid_x.push_back(std::floor(next() * 1000));
    in.grid_y.push_back(std::floor(next() * 1000));
    in.grid_values[0].push_back(k % 13 == 0 ? kNaN : std::floor(next() * 20));
    in.grid_values[1].push_back(k % 29 == 0 ? kInf : next() * next() * 100);
  }
  in.grid_x.push_back(kNaN);
  in.grid_y.push_back(5);
  in.grid_x.push_back(kInf);
  in.grid_y.push_back(5);
  for (auto& g : in.grid_values) g.insert(g.end(), {1, 1});
  for (int t = 0; t < 400; ++t) {
    in.sample_x.push_back(std::floor(next() * 1000));
    in.sample_y.push_back(std::floor(next() * 1000));
  }
  in.sample_x.insert(in.sample_x.end(), {kNaN, 1e300, -1e300, 5, kInf});
  in.sample_y.insert(in.sample_y.end(), {5, 5, 5, kNaN, 5});
  std::vector<VariableSpec> specs;
  for (const char* op : {"zsum", "rawsum", "count"}) {
    for (double r : {50.0, 20.0, 35.5}) {
      for (const char* sign : {"p", "n"}) {
        specs.push_back(spec("a", r, sign, op, 1.5, 10));
        specs.push_back(spec("b", r, sign, op, 0.5, 3));
      }
    }
  }
  const Columns reference = generate(specs, in, 1, 1);
  EXPECT_TRUE(same_bits(generate(specs, in, 1, 0), reference));
  EXPECT_TRUE(same_bits(generate(specs, in, 8, 0), reference));
  // Far and non-finite targets lie off the grid: no value, not a 0 that
  // would read as "no outliers".
  for (const auto& col : reference) {
    for (size_t t = 400; t < 405; ++t) EXPECT_TRUE(std::isnan(col[t])) << t;
  }

  // A cell at |dx| equal to the largest radius with dy = 0 lies at the radius:
  // outside; within a larger radius listed first it counts.
  FieldInput edge = line({-2, -1, 0, 1, 2, 3}, {0, 0, 0, 0, 0, 100});
  const std::vector<VariableSpec> both = {spec("v", 3, "p", "count", 1, 0), spec("v", 3.5, "p", "count", 1, 0)};
  for (int32_t reference_mode : {0, 1}) {
    const auto out = generate(both, edge, 4, reference_mode);
    EXPECT_EQ(out[0][0], 0);
    EXPECT_EQ(out[1][0], 1);
  }
}

TEST(SdoVariables, NoTargetsGiveNothingAndTargetsWithoutACellWithinARadiusNoValue) {
  FieldInput none = line({0, 1}, {1, 2});
  none.sample_x.clear();
  none.sample_y.clear();
  EXPECT_TRUE(generate({spec("v", 5, "p")}, none, 2, 0)[0].empty());
  FieldInput nowhere = line({kNaN, kInf}, {1, 2});
  // A cell just inside a radius gives the 0 of a neighbourhood too small; a
  // radius with no valued cell inside it, like a cell at the radius, gives
  // no value, never a 0 that reads as "no outlier".
  FieldInput edge = line({4.999, 20}, {1, 2});
  FieldInput beyond = line({5, 20}, {1, 2});
  for (int32_t reference : {0, 1}) {
    EXPECT_TRUE(std::isnan(generate({spec("v", 5, "p", "count", 0, 0)}, nowhere, 2, reference)[0][0]));
    const Columns two = generate({spec("v", 5, "p", "count", 0, 0), spec("v", 2, "p", "count", 0, 0)}, edge, 2, reference);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], std::vector<double>{0});
    ASSERT_EQ(two[1].size(), 1u);
    EXPECT_TRUE(std::isnan(two[1][0]));
    EXPECT_TRUE(std::isnan(generate({spec("v", 5, "p", "count", 0, 0)}, beyond, 2, reference)[0][0]));
  }
}

TEST(SdoVariables, GroupSpecsIntoOneGenerationPerKey) {
  FieldInput in = line({0, 1, 2, 3}, {1, 2, 3, 10});
  in.covariates = {"v", "w"};
  in.grid_values.push_back({5, 5, 5, 50});
  double last = -1;
  auto generations = [&](const std::vector<VariableSpec>& specs, Columns* out = nullptr) {
    int count = 0;
    last = -1;
    Context ctx(1, 0, [&](double fraction, const char* message) {
      // A report sent again after a slow stretch is not another generation.
      count += message != nullptr && std::string(message) == "SDO variables" && fraction != last;
      last = fraction;
      return false;
    });
    const Columns got = morvex::methods::sdo_method().generate(specs, in, ctx, 0, 1);
    if (out) *out = got;
    return count;
  };
  // Buffer and sign differences share one generation; a sign other than "p" is negative.
  Columns out;
  EXPECT_EQ(generations({spec("v", 5, "p", "count", 0, 0), spec("v", 2.5, "n", "count", 0, 0),
                         spec("v", 5, "x", "count", 0, 0), spec("v", 5, "P", "count", 0, 0)},
                        &out),
            1);
  EXPECT_EQ(last, 1);  // the one pass of four specifications ends the generator's share
  EXPECT_EQ(out[0][0], 1);
  EXPECT_EQ(out[1][0], -1);  // 1, 2, 3 within 2.5: mean 2, 1 below
  EXPECT_EQ(out[2][0], -3);  // mean 4 within 5
  EXPECT_EQ(out[3][0], -3);
  // Another s, operator, min_cells or covariate is its own generation.
  EXPECT_EQ(generations({spec("v", 5, "p", "zsum", 0, 0), spec("v", 5, "p", "zsum", 1, 0),
                         spec("v", 5, "p", "count", 0, 0), spec("v", 5, "p", "zsum", 0, 1), spec("w", 5, "p", "zsum", 0, 0),
                         spec("v", 9, "n", "zsum", 0, 0)}),
            5);
  EXPECT_EQ(last, 1);
  // An unknown operator counts as zsum; a group that is no covariate stays empty.
  EXPECT_EQ(generations({spec("v", 5, "p", "median", 0, 0), spec("nope", 5, "p")}, &out), 1);
  const Columns zsum = generate({spec("v", 5, "p", "zsum", 0, 0)}, in, 1, 0);
  EXPECT_EQ(out[0], zsum[0]);
  EXPECT_TRUE(out[1].empty());
  EXPECT_TRUE(generate({}, in, 1, 0).empty());
}

TEST(SdoVariables, StopsWhenCancelled) {
  FieldInput in = line({0, 1}, {1, 2});
  for (int32_t reference : {0, 1}) {
    Context ctx(2, reference, [](double, const char*) { return true; });
    EXPECT_TRUE(morvex::testing::raises(
        [&] { morvex::methods::sdo_method().generate({spec("v", 1, "p")}, in, ctx, 0, 1); }, 5,
        "Cancelled by the user.", "已被用户取消。"));
  }
}

}  // namespace

namespace {

TEST(SdoVariables, NeverIndexesARadiusThatIsNotPositive) {
  FieldInput in = line({0, 1}, {1, 2});
  for (double bad : {0.0, -1.0, kInf, kNaN}) {
    for (int32_t reference : {0, 1}) {
      EXPECT_TRUE(morvex::testing::raises([&] { generate({spec("v", bad, "p")}, in, 2, reference); }, 7,
                                          "Internal error: an SDO radius is not a positive number.",
                                          "内部错误：SDO 半径不是正数。"))
          << bad;
    }
  }
}

}  // namespace

namespace {

// Specifications over two covariates and a name that is none, spanning every
// part of the key one generation serves (s written as 0 and -0 among them)
// and the buffers and signs a generation gives apart: each specification's
// values are its own, bit for bit, whatever it is asked beside and in
// whatever order.
TEST(SdoVariablesProperty, ASpecificationsValuesAreThoseItGetsAlone) {
  FieldInput in = line({0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6},
                       {1, 7, 2, 9, 3, 3, 40, 2, 8, 1, 6, 0.5, 12});
  in.sample_x = {0, 2.2, 4.7};
  in.sample_y = {0, 0, 0};
  in.covariates = {"v", "w"};
  in.grid_values.push_back({5, 1, 5, 2, 50, 3, 4, 4, 9, 1, 1, 30, 2});
  kestrow::properties::check(60, [&] {
    const auto one = rc::gen::exec([] {
      return spec(*rc::gen::element<std::string>("v", "w", "nope"), *rc::gen::element(1.0, 2.5, 5.0),
                  *rc::gen::element<std::string>("p", "n"), *rc::gen::element<std::string>("zsum", "count", "rawsum"),
                  *rc::gen::element(0.0, -0.0, 2.0), *rc::gen::element<int64_t>(0, 1));
    });
    const auto specs = *rc::gen::resize(10, rc::gen::nonEmpty(rc::gen::container<std::vector<VariableSpec>>(one)));
    const Columns together = generate(specs, in, 1, 0);
    RC_ASSERT(together.size() == specs.size());
    for (size_t k = 0; k < specs.size(); ++k) RC_ASSERT(same_bits({together[k]}, generate({specs[k]}, in, 1, 0)));
  });
}

}  // namespace
