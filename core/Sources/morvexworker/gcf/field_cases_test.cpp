// Hand cases of the field computation, one table per family: the steps of the
// call and its errors, geocomplexity, the window operators, the variogram
// exponent, the assembly, the memory checks and cancellation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "gcf/arith.h"
#include "gcf/assembly.h"
#include "gcf/field.h"
#include "gcf/geocomplexity.h"
#include "gcf/variogram.h"
#include "stats/na.h"

namespace morvex::gcf {
namespace {

using morvex::testing::raises;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  std::vector<double> x, y;
  std::vector<std::vector<double>> covariates;
  std::vector<std::string> names;
};

FieldParams small_params(std::vector<double> buffers) {
  FieldParams p;
  p.buffers = std::move(buffers);
  p.probs = {0, 0.5, 1};
  p.d_norm = 1000;
  p.vario_exp = false;
  p.fine_band = {p.buffers.front()};
  p.broad_band = {p.buffers.back()};
  return p;
}

template <class A>
FieldResult run(const Case& c, const FieldParams& params, bool parallel = true) {
  Context ctx(2, parallel ? 0 : 1, nullptr);
  return compute_field<A>(c.x, c.y, c.covariates, c.names, params, true, parallel, ctx);
}

// Sweep accessors: local-field column o of covariate c, quantile (c, b, t).
struct Sweep {
  const FieldResult& r;
  int64_t S;
  int64_t B;
  int64_t Q;
  int64_t p() const { return static_cast<int64_t>(r.covariates.size()); }
  double field(int64_t c, int64_t o, int64_t i) const {
    return r.sweep_values[static_cast<size_t>((c * S + o) * r.n_locations + i)];
  }
  double quantile(int64_t c, int64_t b, int64_t t, int64_t i) const {
    return r.sweep_values[static_cast<size_t>((p() * S + (c * B + b) * Q + t) * r.n_locations + i)];
  }
};

double variable(const FieldResult& r, const std::string& name, int64_t i) {
  for (size_t v = 0; v < r.variables.size(); ++v) {
    if (r.variables[v] == name) return r.values[v * static_cast<size_t>(r.n_locations) + static_cast<size_t>(i)];
  }
  ADD_FAILURE() << "no variable " << name;
  return 0;
}

template <class A>
class Flavoured : public ::testing::Test {};
using Flavours = ::testing::Types<BuiltinArith, RLinuxArith, RArm64Arith>;
TYPED_TEST_SUITE(Flavoured, Flavours);

// ---- the call: errors in order and stage-1 cleaning --------------------------

TYPED_TEST(Flavoured, ErrorsComeInOrder) {
  FieldParams bad = small_params({1});
  bad.bins = 1;
  const Case two{{0, 1}, {0, kNaN}, {{1, 2}}, {"a"}};
  const Case nan3{{0, 1, 2}, {0, kNaN, 1}, {{1, 2, 3}}, {"a"}};
  const Case flat{{0, 1, 2}, {0, 1, 2}, {{1, 1, 1}, {kNaN, kNaN, kNaN}}, {"a", "b"}};
  EXPECT_TRUE(raises([&] { run<TypeParam>(two, bad); }, 1, "Entropy bins must be between 2 and 200.",
                     "熵的分箱数必须在 2 到 200 之间。"));
  EXPECT_TRUE(raises([&] { run<TypeParam>(two, small_params({1})); }, 2, "At least 3 locations are needed.",
                     "至少需要 3 个位置。"));
  EXPECT_TRUE(raises([&] { run<TypeParam>(nan3, small_params({1})); }, 2, "Coordinates must be finite numbers.",
                     "坐标必须是有限数。"));
  EXPECT_TRUE(raises([&] { run<TypeParam>(flat, small_params({1})); }, 2,
                     "Stage-1 cleaning dropped all covariate columns (all constant).",
                     "第一阶段清洗删除了全部协变量（全部为常数）。"));
}

TYPED_TEST(Flavoured, StageOneCleaning) {
  const double na = r::na_real();
  // missing: all missing; zeros: only 0 and -0; some: two missing of five.
  const Case c{{0, 1, 2, 3, 4},
               {0, 0, 0, 0, 0},
               {{na, na, na, na, na}, {0.0, -0.0, 0.0, -0.0, 0.0}, {1, na, 4, kNaN, 2}, {5, 1, 2, 3, 4}},
               {"missing", "zeros", "some", "keep"}};
  FieldParams p = small_params({1.5});
  p.probs = {0, 1};
  const FieldResult r = run<TypeParam>(c, p);
  EXPECT_EQ(r.covariates, (std::vector<std::string>{"some", "keep"}));
  EXPECT_EQ(r.dropped, (std::vector<std::string>{"missing", "zeros"}));
  ASSERT_EQ(r.imputed.size(), 2u);
  EXPECT_EQ(r.imputed[0].name, "missing");
  EXPECT_EQ(r.imputed[0].count, 5);
  EXPECT_EQ(r.imputed[1].name, "some");
  EXPECT_EQ(r.imputed[1].count, 2);
  // The raw variable keeps R's NA bit for bit; the window at location 1 (radius
  // 1.5: locations 0..2) saw the median 2 of {1, 4, 2} in its place.
  EXPECT_EQ(std::bit_cast<uint64_t>(variable(r, "some", 1)), std::bit_cast<uint64_t>(na));
  const Sweep s{r, 8 + 2, 1, 2};
  EXPECT_EQ(s.quantile(0, 0, 0, 1), 1.0);
  EXPECT_EQ(s.quantile(0, 0, 1, 1), 4.0);
  EXPECT_EQ(s.quantile(0, 0, 0, 3), 2.0);  // locations 2..4: 4, median 2, 2
  // One buffer: scale variance 0 everywhere.
  for (int64_t i = 0; i < 5; ++i) EXPECT_EQ(s.field(1, 5, i), 0.0);
  EXPECT_TRUE(r.params.buffers == std::vector<double>{1.5});
}

TEST(FieldSteps, ParamsComeBackNormalised) {
  const Case c{{0, 1, 2}, {0, 0, 0}, {{1, 2, 3}}, {"a"}};
  FieldParams p = small_params({2, 1, 2});
  p.probs = {1, 0, 0.5, 0};
  const FieldResult r = run<BuiltinArith>(c, p);
  EXPECT_EQ(r.params.buffers, (std::vector<double>{1, 2}));
  EXPECT_EQ(r.params.probs, (std::vector<double>{0, 0.5, 1}));
  Context ctx(1, 0, nullptr);
  const FieldResult no_sweep = compute_field<BuiltinArith>(c.x, c.y, c.covariates, c.names, p, false, true, ctx);
  EXPECT_TRUE(no_sweep.sweep_names.empty());
  EXPECT_TRUE(no_sweep.sweep_values.empty());
}

TEST(FieldSteps, BinCodes) {
  const std::vector<double> levels = seq_length_out(0, 1, 5);  // 4 bins
  struct Row {
    std::vector<double> column;
    std::vector<uint8_t> codes;
  } rows[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}},           // a rank on level k falls in bin k; the top gets bin 4
      {{1, 1, 3, 4}, {2, 2, 3, 4}},           // ties share the mean rank 1.5 -> 0.375
      {{5, 4, 3, 2, 1, 0, 9, 8}, {3, 3, 2, 2, 1, 1, 4, 4}},
  };
  for (const Row& row : rows) EXPECT_EQ(quantile_bin_codes(row.column, levels), row.codes);
}

TYPED_TEST(Flavoured, IsolatedLocationsHaveNoLocalNormalisation) {
  // d_norm 1 reaches nobody, so every local_z is 0 and lisa with it.
  const Case c{{0, 2, 4, 6}, {0, 0, 0, 0}, {{1, 5, 2, 8}}, {"a"}};
  FieldParams p = small_params({3});
  p.d_norm = 1;
  const FieldResult r = run<TypeParam>(c, p);
  const Sweep s{r, 10, 1, 3};
  for (int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.field(0, 0, i), 0.0) << i;
    EXPECT_NE(s.field(0, 1, i), 0.0) << i;  // geary does not need local_z
  }
}

// The radius query against a full comparison, on random points with duplicates
// and radii that reach past the grid.
TYPED_TEST(Flavoured, WithinMatchesBruteForce) {
  std::vector<double> x, y;
  uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 400; ++i) {
    x.push_back(std::floor(next() * 200) / 4);
    y.push_back(std::floor(next() * 100) / 4);
  }
  const CellIndex index = build_cell_index(x, y, 2.5);
  std::vector<int32_t> indices;
  std::vector<double> distances;
  std::vector<IndexDistance> scratch;
  for (double r : {0.0, 0.25, 1.0, 3.3, 80.0}) {
    for (int64_t i = 0; i < 400; i += 7) {
      index.within<TypeParam>(i, r, indices, distances, scratch);
      std::vector<int32_t> want;
      std::vector<double> want_d;
      for (int32_t j = 0; j < 400; ++j) {
        const double d = window_distance<TypeParam>(x[static_cast<size_t>(j)] - x[static_cast<size_t>(i)],
                                                    y[static_cast<size_t>(j)] - y[static_cast<size_t>(i)]);
        if (r >= d) {
          want.push_back(j);
          want_d.push_back(d);
        }
      }
      EXPECT_EQ(indices, want) << i << " r " << r;
      EXPECT_EQ(distances, want_d) << i << " r " << r;
    }
  }
}

// ---- geocomplexity ----------------------------------------------------------

TYPED_TEST(Flavoured, GeocomplexityThreePoints) {
  const std::vector<std::vector<double>> z = {{-1, 0, 1}, {1, 0, -1}};
  const std::vector<std::vector<int32_t>> nb = {{1, 2}, {0, 2}, {0, 1}};
  Context ctx(2, 0, nullptr);
  for (bool parallel : {true, false}) {
    const auto g = geocomplexity<TypeParam>(z, nb, 2, parallel, ctx);
    for (const auto& col : g) {
      for (double v : col) EXPECT_DOUBLE_EQ(v, 0.25);
    }
  }
  // Equal geocomplexity everywhere rescales to 0.
  const Case c{{0, 1, 0}, {0, 0, 1}, {{-1, 0, 1}}, {"a"}};
  FieldParams p = small_params({2});
  const FieldResult r = run<TypeParam>(c, p);
  for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(variable(r, "a_P_gc", i), 0.0);
}

TEST(Geocomplexity, EmptyNeighbourListGivesNaN) {
  Context ctx(1, 0, nullptr);
  const auto g = geocomplexity<BuiltinArith>({{1, 2}}, {{}, {0}}, 1, false, ctx);
  EXPECT_TRUE(std::isnan(g[0][0]));
  EXPECT_FALSE(std::isnan(g[0][1]));
}

// ---- window operators ---------------------------------------------------------

// Clusters far apart (buffer radii 1 and 3):
//   0-1: a lone location at (0, 0) and its one neighbour at (2, 0);
//   2-3: two locations at one position (100, 100);
//   4-6: three equal values within 1.5 of each other;
//   7-11: a centre with four neighbours 4, 0, 0, 0 at distance 1.
Case window_case() {
  return {{0, 2, 100, 100, 200, 201, 200, 300, 301, 299, 300, 300},
          {0, 0, 100, 100, 0, 0, 1, 0, 0, 0, 1, -1},
          {{5, 1, 7, 9, 4, 4, 4, 0, 4, 0, 0, 0}},
          {"a"}};
}

TYPED_TEST(Flavoured, WindowOperators) {
  const Case c = window_case();
  FieldParams p = small_params({1, 3});
  p.theta = 1.5;
  for (bool parallel : {true, false}) {
    const FieldResult r = run<TypeParam>(c, p, parallel);
    const Sweep s{r, 18, 2, 3};
    // Offsets for B = 2, V = 0: lisa 0, geary 2, lvar 4, qentropy 6, pz 10, nz 12, pmad 14, nmad 16.
    auto op = [&](int64_t o, int64_t b, int64_t i) { return s.field(0, o + b, i); };
    for (int64_t o : {0, 2, 4, 6, 10, 12, 14, 16}) EXPECT_EQ(op(o, 0, 0), 0.0) << o;
    for (int64_t t = 0; t < 3; ++t) EXPECT_EQ(s.quantile(0, 0, t, 0), 5.0);
    // One neighbour: lisa is z0·z1 (the same from either side), geary (5 - 1)² / var.
    EXPECT_NE(op(0, 1, 0), 0.0);
    EXPECT_EQ(op(0, 1, 0), op(0, 1, 1));
    double mean = 0;
    for (double v : c.covariates[0]) mean += v;
    mean /= 12;
    double ss = 0;
    for (double v : c.covariates[0]) ss += (v - mean) * (v - mean);
    EXPECT_NEAR(op(2, 1, 0), 16.0 / (ss / 11), 1e-13);
    for (int64_t o : {4, 6, 10, 12, 14, 16}) EXPECT_EQ(op(o, 1, 0), 0.0) << o;
    // Coincident: no operator, but both values in the quantiles.
    for (int64_t o : {0, 2, 4, 6, 10, 12, 14, 16}) EXPECT_EQ(op(o, 1, 2), 0.0) << o;
    EXPECT_EQ(s.quantile(0, 1, 0, 2), 7.0);
    EXPECT_EQ(s.quantile(0, 1, 1, 2), 8.0);
    EXPECT_EQ(s.quantile(0, 1, 2, 2), 9.0);
    // All equal: lvar 0, outliers 0, qentropy -0.
    EXPECT_EQ(op(4, 1, 4), 0.0);
    EXPECT_EQ(op(6, 1, 4), 0.0);
    EXPECT_TRUE(std::signbit(op(6, 1, 4)));
    for (int64_t o : {10, 12, 14, 16}) EXPECT_EQ(op(o, 1, 4), 0.0) << o;
    // Exactly theta = 1.5 standard units is not an outlier; the MAD of {0,0,0,4}
    // is 0, so the column's tolerance (MAD 1.4826·3) scales the 4.
    EXPECT_EQ(op(10, 0, 7), 0.0);
    EXPECT_DOUBLE_EQ(op(14, 0, 7), 4 / (1e-9 + 0.001 * (1.4826 * 3)));
    EXPECT_EQ(op(16, 0, 7), 0.0);
  }
  p.theta = 1.25;
  const FieldResult r = run<TypeParam>(c, p);
  const Sweep s{r, 18, 2, 3};
  EXPECT_EQ(s.field(0, 10, 7), 1.5);
}

// ---- variogram exponent -------------------------------------------------------

TEST(Variogram, BinMeansAndSlope) {
  const double values[] = {1, 2, 3, 10, 7};
  const uint8_t codes[] = {1, 1, 2, 4};
  const BinMeans m = bin_means(values, nullptr, codes, 4);
  EXPECT_EQ(m.means, (std::array<double, 4>{1.5, 3, 0, 10}));
  EXPECT_EQ(m.counts, (std::array<int64_t, 4>{2, 1, 0, 1}));
  const int32_t positions[] = {4, 0};
  const uint8_t codes2[] = {3, 3};
  EXPECT_EQ(bin_means(values, positions, codes2, 2).means[2], 4.0);

  struct Row {
    std::array<double, 4> gamma, lag;
    std::array<int64_t, 4> counts;
    double slope;
  } rows[] = {
      // Two usable bins: the line through their points, whatever the counts.
      {{1, 0, 4, 0}, {1, 2, 3, 4}, {7, 1, 2, 1}, (std::log(4 + 1e-9) - std::log(1 + 1e-9)) / std::log(3.0)},
      // One usable bin, or none.
      {{1, 0, 0, 0}, {1, 2, 3, 4}, {1, 1, 1, 1}, 0.0},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 0, 0}, 0.0},
      // Equal lags: SLL is 0.
      {{1, 2, 3, 4}, {2, 2, 2, 2}, {1, 1, 1, 1}, 0.0},
  };
  for (const Row& row : rows) EXPECT_NEAR(variogram_slope(row.gamma, row.lag, row.counts), row.slope, 1e-14);
}

// The exponent bins several covariates side by side from bins of positions;
// each column must get bin_means's bits from its codes, infinite and NaN
// values included.
TEST(Variogram, BinMeansOfInterleavedColumnsKeepTheBits) {
  uint64_t state = 9;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (size_t width : {size_t{1}, size_t{3}, kVariogramColumns}) {
    const size_t rows = 500;
    std::vector<double> values(rows * width);
    for (double& v : values) v = 1e3 * next() * next();
    values[7 * width] = std::numeric_limits<double>::infinity();
    values[11 * width + width - 1] = kNaN;
    std::vector<int32_t> positions;
    std::vector<uint8_t> codes;
    BinPositions bins;
    for (size_t q = 0; q < rows; q += 1 + static_cast<size_t>(next() * 3)) {
      const auto code = static_cast<uint8_t>(1 + (q % 7 == 0 ? 2 : static_cast<size_t>(next() * 3)));
      positions.push_back(static_cast<int32_t>(q));
      codes.push_back(code);
      bins[code - 1u].push_back(static_cast<int32_t>(q));
    }
    std::vector<BinMeans> out(width);
    bin_means_columns(values.data(), width, bins, out.data());
    for (size_t c = 0; c < width; ++c) {
      std::vector<double> column(rows);
      for (size_t q = 0; q < rows; ++q) column[q] = values[q * width + c];
      const BinMeans want = bin_means(column.data(), positions.data(), codes.data(), positions.size());
      EXPECT_EQ(0, std::memcmp(&want.means, &out[c].means, sizeof want.means)) << width << " " << c;
      EXPECT_EQ(want.counts, out[c].counts);
    }
  }
}

TYPED_TEST(Flavoured, VariogramWindowSize) {
  // A centre and neighbours at 1..5: five neighbours give a slope, four do not;
  // a covariate constant among them gives 0.
  Case c{{0, 1, 0, -3, 0, 3, 50, 51, 52},
         {0, 0, 2, 0, -4, 4, 50, 50, 50},
         {{0, 1, 3, 2, 5, 4, 9, 1, 3}, {1, 1, 1, 1, 1, 1, 0, 2, 3}},
         {"a", "b"}};
  FieldParams p = small_params({6});
  p.vario_exp = true;
  for (bool parallel : {true, false}) {
    const FieldResult five = run<TypeParam>(c, p, parallel);
    EXPECT_NE(variable(five, "a_P_vario_exp_fine", 0), 0.0);
    EXPECT_EQ(variable(five, "b_P_vario_exp_fine", 0), 0.0);
    Case four = c;
    four.x[5] = 30;
    const FieldResult r4 = run<TypeParam>(four, p, parallel);
    EXPECT_EQ(variable(r4, "a_P_vario_exp_fine", 0), 0.0);
  }
}

// ---- assembly -----------------------------------------------------------------

TEST(Assembly, BandMeans) {
  EXPECT_EQ(band_mean({kNaN, 1, 3}), 2.0);
  EXPECT_EQ(band_mean({r::na_real(), 4}), 4.0);
  EXPECT_TRUE(std::isnan(band_mean({kNaN, kNaN})));
}

TEST(Assembly, RecipesAtOneLocation) {
  // One covariate, two buffers, one level, no variogram: S = 18.
  FieldResult result;
  result.n_locations = 1;
  result.values.assign(7, -1.0);
  std::vector<double> local(18, 0.0);
  local[0] = kNaN;  // lisa at buffer 0
  local[1] = 3;     // lisa at buffer 1
  local[8] = 0.5;   // gc
  const double quantiles[] = {2, 6};
  const std::vector<std::vector<double>> raw = {{r::na_real()}};
  std::vector<VariableRecipe> recipes(7);
  recipes[0].kind = VariableKind::raw;
  recipes[1].kind = VariableKind::single;
  recipes[1].column = 8;
  recipes[2].kind = VariableKind::band;
  recipes[2].columns = {0};
  recipes[3].kind = VariableKind::band;
  recipes[3].columns = {0, 1};
  for (int s = 0; s < 3; ++s) {
    recipes[static_cast<size_t>(4 + s)].kind = VariableKind::distribution;
    recipes[static_cast<size_t>(4 + s)].columns = {0, 1};
  }
  recipes[4].stat = 0;  // med
  recipes[5].stat = 1;  // iqr
  recipes[6].stat = 4;  // skew
  WindowContext wc;
  wc.n = 1;
  wc.p = 1;
  wc.B = 2;
  wc.Q = 1;
  wc.column_offsets[11] = 18;
  wc.raw_columns = &raw;
  wc.recipes = &recipes;
  wc.result = &result;
  std::vector<double> band;
  assemble_location(wc, 0, local.data(), quantiles, band);
  EXPECT_EQ(std::bit_cast<uint64_t>(result.values[0]), std::bit_cast<uint64_t>(r::na_real()));
  EXPECT_EQ(result.values[1], 0.5);
  EXPECT_TRUE(std::isnan(result.values[2]));  // a one-radius band keeps its NaN
  EXPECT_EQ(result.values[3], 3.0);           // NaN left out of the mean
  EXPECT_EQ(result.values[4], 4.0);           // one level: every statistic reads the same band mean
  EXPECT_EQ(result.values[5], 0.0);
  EXPECT_EQ(result.values[6], 0.0);
}

// ---- memory -------------------------------------------------------------------

TEST(FieldMemory, SweepBoundary) {
  // 10 covariates, 9 buffers, 21 levels, 9 vario radii, 300,000 locations.
  const double example = sweep_memory_bytes(10, 9, 21, 8 * 9 + 2 + 9, 300000);
  EXPECT_EQ(example, 6.528e9);
  EXPECT_TRUE(raises([&] { check_sweep_memory(example); }, 1,
                     "The full sweep would need 6.5 GB of memory; turn it off or use fewer buffers/quantiles.",
                     "完整扫描需要 6.5 GB 内存；请关闭它，或减少缓冲半径/分位水平。"));
  const double exact = sweep_memory_bytes(1, 1, 740, 10, 1000000);
  EXPECT_EQ(exact, 6e9);
  EXPECT_NO_THROW(check_sweep_memory(exact));
  EXPECT_THROW(check_sweep_memory(std::nextafter(6e9, 7e9)), Error);
}

TEST(FieldMemory, ValuesEstimate) {
  struct Row {
    int64_t n, p, candidates, variables, k;
    double bytes;
  } rows[] = {
      // 5·p·n·8 + p·n + 4·k·n + 8·variables·n + 8·candidates·n
      {1000, 2, 3, 10, 23, 1000 * (80.0 + 2 + 92 + 80 + 24)},
      {1000000, 10, 10, 600, 23, 4e8 + 1e7 + 9.2e7 + 4.8e9 + 8e7},
      {1000000, 10, 12, 600, 23, 4e8 + 1e7 + 9.2e7 + 4.8e9 + 9.6e7},
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(field_memory_bytes(row.n, row.p, row.candidates, row.variables, row.k), row.bytes);
  }
  EXPECT_NO_THROW(check_field_memory(6e9));
  EXPECT_TRUE(raises([] { check_field_memory(6.25e9); }, 1,
                     "The GCF variables would need 6.2 GB of memory; use fewer covariates or buffers, or a coarser "
                     "grid.",
                     "GCF 变量需要 6.2 GB 内存；请减少协变量或缓冲半径，或使用更粗的格网。"));
}

// ---- progress and cancellation ------------------------------------------------

TYPED_TEST(Flavoured, ProgressAndCancellationInTheWindowStage) {
  Case c;
  for (int i = 0; i < 2000; ++i) {
    c.x.push_back(i % 50);
    c.y.push_back(i / 50);
  }
  c.covariates = {std::vector<double>(2000)};
  for (int i = 0; i < 2000; ++i) c.covariates[0][static_cast<size_t>(i)] = (i * 7919) % 101;
  c.names = {"a"};
  FieldParams p = small_params({2, 4});
  p.d_norm = 4;
  for (bool parallel : {true, false}) {
    std::vector<std::pair<double, std::string>> seen;
    Context quiet(2, 0, [&](double f, const char* m) {
      if (seen.empty() || seen.back().second != m) seen.emplace_back(f, m);
      return false;
    });
    (void)compute_field<TypeParam>(c.x, c.y, c.covariates, c.names, p, false, parallel, quiet);
    const std::vector<std::pair<double, std::string>> expected = {
        {0, "Preparing"}, {0.02, "Geocomplexity"}, {0.05, "Local normalisation"}, {0.08, "Computing GCF variables"}};
    EXPECT_EQ(seen, expected);
    Context cancel(2, 0, [](double f, const char*) { return f >= 0.08; });
    EXPECT_THROW(compute_field<TypeParam>(c.x, c.y, c.covariates, c.names, p, true, parallel, cancel), Cancelled);
  }
}

}  // namespace
}  // namespace morvex::gcf
