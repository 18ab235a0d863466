/*
 * Builds interpolation trees through ehg131 and checks them against reference figures from R and
 * against properties of the tree itself. A Tree allocates the whole workspace in its constructor,
 * build() hands it to ehg131, and at() evaluates the finished surface at one point, so build() has
 * to run before at(), coord() or corner() give meaningful answers. The tests build their own trees
 * but read messages from the core state, and they clear that list wherever a later assertion
 * counts or indexes it.
 */
#include "fitting/loess_kd_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "fitting/loess_core_state.h"
#include "fitting/loess_interpolate.h"
#include "fitting/loess_local_fit.h"
#include "fitting/loess_testing.h"
#include "fitting/loess_vertex_fits.h"

namespace morvex::r::loess_core {
namespace {

using namespace morvex::r::loess_core::testing;

// A tree with its workspace, built by ehg131 as the surface build calls it.
struct Tree {
  // Array sizes follow the capacities, not the tree that results: ncmax starts equal to nvmax.
  // nvmax is also the column stride of vertex_coords and op_index, so changing it after
  // construction would shift what coord() reads when d is above 1.
  Tree(std::vector<double> x_in, std::vector<double> y_in, int32_t d_in, int32_t q_in,
       double span_in, int32_t fc_in, std::vector<int32_t> cdeg_in, int32_t tdeg_in = 2,
       int32_t nvmax_in = 200)
      : x(std::move(x_in)), y(std::move(y_in)), d(d_in), q(q_in), span(span_in), fc(fc_in),
        tdeg(tdeg_in), nvmax(nvmax_in), ncmax(nvmax_in), cdeg(std::move(cdeg_in)) {
    n = static_cast<int32_t>(y.size());
    vc = 1 << d;
    // k must be known before design is sized below. One predictor of degree 2 gives 3 columns
    // (constant, linear, square); two such predictors give 6, the cross product included.
    k = local_fit_columns(d, tdeg, cdeg.data());
    w.assign(n, 1.0);
    diagonal.assign(n, 0.0);
    cut_dim.assign(ncmax, 0);
    cell_lo.assign(ncmax, 0);
    cell_hi.assign(ncmax, 0);
    cut_value.assign(ncmax, 0.0);
    corners.assign(static_cast<size_t>(vc) * ncmax, 0);
    perm.assign(n, 0);
    order.assign(n, 0);
    vertex_coords.assign(static_cast<size_t>(nvmax) * d, 0.0);
    vertex_cell.assign(nvmax, 0);
    vertex_values.assign(static_cast<size_t>(d + 1) * nvmax, 0.0);
    trace_work.assign(static_cast<size_t>(d + 1) * nvmax, 0.0);
    dist.assign(n, 0.0);
    eta.assign(q, 0.0);
    root_weights.assign(q, 0.0);
    design.assign(static_cast<size_t>(q) * k, 0.0);
    op_index.assign(static_cast<size_t>(nvmax) * q, 0);
    op_rows.assign(static_cast<size_t>(d + 1) * nvmax * q, 0.0);
  }
  // trace and fd carry a request in and a result out, so both are set again before the call. rcond
  // and sing are not reset and would carry over into a second build of the same Tree.
  void build(bool want_trace, bool want_operator = false, double fd_in = 0.0) {
    trace = want_trace ? 1.0 : 0.0;
    fd = fd_in;
    ehg131(x.data(), y.data(), w.data(), trace, diagonal.data(), 1, k, n, d, nc, ncmax, vc, nv,
           nvmax, q, span, cut_dim.data(), corners.data(), cell_hi.data(), cell_lo.data(),
           perm.data(), order.data(), vertex_coords.data(), vertex_cell.data(),
           vertex_values.data(), cut_value.data(), dist.data(), eta.data(), design.data(), fc, fd,
           root_weights.data(), trace_work.data(), rcond, sing, d, tdeg, cdeg.data(),
           op_index.data(), op_rows.data(), want_operator);
  }
  double at(const double* z, const std::vector<double>& values) const {
    return eval(z, d, ncmax, vc, cut_dim.data(), cut_value.data(), cell_lo.data(),
                cell_hi.data(), corners.data(), vertex_coords.data(), nvmax, values.data());
  }
  // Vertex and dimension numbers are one-based, as in the tree's own arrays; the subtraction
  // happens here so that callers can pass entries of corners unchanged.
  double coord(int32_t v, int32_t m) const { return vertex_coords[(v - 1) + (m - 1) * nvmax]; }
  int32_t corner(int32_t i, int32_t c) const { return corners[(i - 1) + (c - 1) * vc]; }

  std::vector<double> x, y;
  int32_t d, q;
  double span;
  int32_t fc, tdeg, nvmax, ncmax;
  std::vector<int32_t> cdeg;
  int32_t n = 0, vc = 0, k = 0, nc = 0, nv = 0, sing = 0;
  double trace = 0.0, fd = 0.0, rcond = 1.0;
  std::vector<double> w, diagonal, cut_value, vertex_coords, vertex_values, trace_work, dist, eta,
      root_weights, design, op_rows;
  std::vector<int32_t> cut_dim, cell_lo, cell_hi, corners, perm, order, vertex_cell, op_index;
};

// The neighbourhood size 37 is 0.75 * 50 rounded down, for the 50 observations of cars.
Tree cars_tree() {
  return Tree({std::begin(kSpeed), std::end(kSpeed)}, {std::begin(kDist), std::end(kDist)}, 1, 37,
              0.75, 7, {2});
}

class KdTreeTest : public ::testing::Test {
 protected:
  LoessCoreCall call_{nullptr};
  std::vector<std::string>& messages() { return loess_core_state().messages; }
};

// fit <- loess(dist ~ speed, cars); kd <- fit$kd (parameter 1 50 2 19 11 1049 849);
// kd$a, kd$xi, kd$vert, kd$vval and fit$trace.hat
TEST_F(KdTreeTest, CarsTreeEqualsR) {
  Tree t = cars_tree();
  t.build(true);
  EXPECT_EQ(t.nc, 19);
  EXPECT_EQ(t.nv, 11);
  // A cut dimension of 0 marks a leaf. The nine cuts account for both counts above: 1 + 2 * 9 = 19
  // cells, and the 2 ends of the box plus one vertex per cut make 11 vertices.
  const std::vector<int32_t> a = {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> xi = {15, 12, 19, 10, 14, 17, 22, 8, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int c = 0; c < 19; ++c) {
    EXPECT_EQ(t.cut_dim[c], a[c]) << c;
    EXPECT_EQ(t.cut_value[c], xi[c]) << c;
  }
  // Speeds run from 4 to 25, so the margin is 0.5% of 21, or 0.105, on either side.
  EXPECT_EQ(t.coord(1, 1), 3.895);
  EXPECT_EQ(t.coord(2, 1), 25.105);
  // Values come in pairs, the fitted value and then the slope at a vertex, in the order the
  // vertices were created: the two box ends first, then the cut at 15.
  const double vval[22] = {
      5.7115662044522129, 1.7176182419857227, 96.45904540963096,  10.877077610174267,
      41.205226197755991, 3.706626021570198,  29.35038588185305,  3.7901688873872708,
      51.986702166573238, 3.9918451457991253, 21.865315372875248, 3.4268257550802392,
      37.167935183233531, 3.9257289799529422, 48.355888975095624, 2.6059105664506714,
      68.569312909199041, 7.1942970294169886, 15.281082223986438, 2.9203040178329922,
      33.230660349185207, 3.8983104674582276};
  for (int i = 0; i < 22; ++i) {
    EXPECT_LE(std::fabs(t.vertex_values[i] - vval[i]), 1e-12 * std::fabs(vval[i])) << i;
  }
  EXPECT_LE(std::fabs(t.trace - 5.2387806128773269), 1e-12 * 5.2387806128773269);
  EXPECT_TRUE(messages().empty());

  // Every vertex evaluates to its own value; the same build without the
  // diagonal leaves the trace request at 0 and the values unchanged.
  for (int32_t v = 1; v <= t.nv; ++v) {
    const double z = t.coord(v, 1);
    EXPECT_EQ(t.at(&z, t.vertex_values), t.vertex_values[(v - 1) * 2]) << v;
  }
  Tree plain = cars_tree();
  plain.build(false);
  EXPECT_EQ(plain.trace, 0.0);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(plain.vertex_values[i], t.vertex_values[i]);
  // On the root's cut both leaves hold the point, the lower first.
  int32_t leaves[kVleafLeafCapacity];
  // The point equals the root's cut value, so the descent has to follow both children; 15.5 below
  // lies strictly between cuts and reaches one leaf.
  const double on_cut = 15.0;
  ASSERT_EQ(vleaf(&on_cut, t.cut_dim.data(), t.cut_value.data(), t.cell_lo.data(),
                  t.cell_hi.data(), leaves),
            2);
  EXPECT_LT(t.coord(t.corner(1, leaves[0]), 1), t.coord(t.corner(1, leaves[1]), 1));
  const double inside = 15.5;
  EXPECT_EQ(vleaf(&inside, t.cut_dim.data(), t.cut_value.data(), t.cell_lo.data(),
                  t.cell_hi.data(), leaves),
            1);
}

TEST_F(KdTreeTest, InterpolationLimitsAndCancellation) {
  Tree t = cars_tree();
  t.build(false);
  // The last leaf is [22, 25.105]: h = 1.0005 passes quietly, 1.002 does not.
  const double lo = 3.895;
  const double quiet = 25.105 + 0.0005 * (25.105 - 22.0);
  t.at(&quiet, t.vertex_values);
  EXPECT_TRUE(messages().empty());
  const double loud = 25.105 + 0.002 * (25.105 - 22.0);
  t.at(&loud, t.vertex_values);
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[0].rfind("eval  25.1", 0), 0u) << messages()[0];
  EXPECT_EQ(messages()[1], "upperlimit  25.105");
  EXPECT_EQ(messages()[2], "extrapolation not allowed with blending");
  messages().clear();
  // The first leaf is [3.895, 8], so 0.01 below its edge is about 0.0024 of its width, again
  // beyond what passes quietly.
  const double below = lo - 0.01;
  t.at(&below, t.vertex_values);
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[1], "lowerlimit  3.895");
  messages().clear();

  // The callback answers true, which makes progress() throw Cancelled. The same context is then
  // installed in the core state, where the long evaluation meets the cancellation.
  Context context(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(context.progress(0.1, "ask"), Cancelled);
  loess_core_state().context = &context;
  std::vector<double> z(5000, 10.0), out(5000);
  const auto run = [&](int32_t m) {
    eval_many(m, z.data(), out.data(), t.d, t.ncmax, t.vc, t.cut_dim.data(), t.cut_value.data(),
              t.cell_lo.data(), t.cell_hi.data(), t.corners.data(), t.vertex_coords.data(),
              t.nvmax, t.vertex_values.data());
  };
  EXPECT_NO_THROW(run(4095));  // the first check comes before point 4,096
  EXPECT_EQ(out[4094], t.at(&z[0], t.vertex_values));
  EXPECT_THROW(run(5000), Cancelled);
  // context is a local of this test, so the pointer to it is dropped before it goes out of scope.
  loess_core_state().context = nullptr;
}

// x is column-major: the 32 weights come first, then the 32 horsepower values. The neighbourhood
// size 24 is 0.75 * 32.
Tree mtcars_tree(int32_t fc) {
  std::vector<double> x(std::begin(kWt), std::end(kWt));
  x.insert(x.end(), std::begin(kHp), std::end(kHp));
  return Tree(x, {std::begin(kMpg), std::end(kMpg)}, 2, 24, 0.75, fc, {2, 2});
}

TEST_F(KdTreeTest, TwoPredictorTreeSharesCornersAndCoversTheData) {
  Tree t = mtcars_tree(3);
  t.build(true, true);
  // A cut adds two cells, so more than 5 cells means at least three cuts, enough for neighbouring
  // cells to have corners in common.
  ASSERT_GT(t.nc, 5);
  // Every vertex exists once.
  std::set<std::pair<double, double>> seen;
  for (int32_t v = 1; v <= t.nv; ++v) {
    // A corner stored once per cell instead of being shared would appear as a repeated coordinate
    // pair, and the insertion would fail.
    EXPECT_TRUE(seen.insert({t.coord(v, 1), t.coord(v, 2)}).second) << v;
  }
  // Leaves own disjoint runs of perm that together cover every point, and
  // each point lies in its leaf's box.
  std::vector<int> owned(t.n, 0);
  for (int32_t c = 1; c <= t.nc; ++c) {
    // Only for a leaf are cell_lo and cell_hi read as the ends of a run in perm.
    if (t.cut_dim[c - 1] != 0) continue;
    for (int32_t p = t.cell_lo[c - 1]; p <= t.cell_hi[c - 1]; ++p) {
      const int32_t obs = t.perm[p - 1];
      ++owned[obs - 1];
      for (int32_t m = 1; m <= 2; ++m) {
        const double v = t.x[(obs - 1) + (m - 1) * t.n];
        // Corner 1 is the low end of the box in both dimensions and corner 4 the high end. The
        // bounds are inclusive because an observation may lie exactly on a cut.
        EXPECT_GE(v, t.coord(t.corner(1, c), m));
        EXPECT_LE(v, t.coord(t.corner(4, c), m));
      }
    }
  }
  for (int i = 0; i < t.n; ++i) EXPECT_EQ(owned[i], 1) << i;
  // eval at every vertex returns its value, blending included.
  for (int32_t v = 1; v <= t.nv; ++v) {
    const double z[2] = {t.coord(v, 1), t.coord(v, 2)};
    const double want = t.vertex_values[(v - 1) * 3];
    EXPECT_NEAR(t.at(z, t.vertex_values), want, 1e-12 * std::fabs(want) + 1e-12) << v;
  }
  // The trace is the sum of the diagonal; the vertex operator reproduces the
  // vertex values from the responses.
  double sum = 0;
  // The comparison below is exact and floating-point sums depend on their order, so the loop
  // direction matters: adding from 1 to n could differ in the last bits.
  for (int i = t.n; i >= 1; --i) sum += t.diagonal[i - 1];
  EXPECT_EQ(t.trace, sum);
  EXPECT_GT(t.trace, 3.0);
  EXPECT_LT(t.trace, t.n);
  for (int32_t v = 1; v <= t.nv; ++v) {
    for (int32_t j = 0; j <= 2; ++j) {
      double value = 0;
      for (int32_t i = 1; i <= t.q; ++i) {
        const int32_t obs = t.op_index[(v - 1) + (i - 1) * t.nvmax];
        // The operator is indexed by coefficient, then vertex, then neighbour. With nvmax 200, the
        // next vertex is 3 entries on and the next neighbour 600. j = 0 is the value and j = 1, 2
        // are the slopes, and op_index names the observation each weight applies to.
        value += t.op_rows[j + (v - 1) * 3 + (i - 1) * 3 * t.nvmax] * t.y[obs - 1];
      }
      const double want = t.vertex_values[j + (v - 1) * 3];
      EXPECT_NEAR(value, want, 1e-10 * (std::fabs(want) + 1)) << v << "," << j;
    }
  }
}

// The leaf size of 100 exceeds the 32 observations, so the root stays whole and vertex numbers
// coincide with its corner numbers. Random vertex values then test the blending alone, independent
// of any fit.
TEST_F(KdTreeTest, OneCellTreeBlendsToTheTensorValue) {
  Tree t = mtcars_tree(100);
  t.build(false);
  ASSERT_EQ(t.nc, 1);
  ASSERT_EQ(t.nv, 4);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-50, 50);
  for (double& v : t.vertex_values) v = u(gen);
  const double x0 = t.coord(1, 1), x1 = t.coord(4, 1), y0 = t.coord(1, 2), y1 = t.coord(4, 2);
  const auto val = [&](int32_t corner, int32_t r) { return t.vertex_values[r + (corner - 1) * 3]; };
  // Cubic Hermite interpolation on the unit interval: h = 0 gives a and h = 1 gives b. The factor
  // w, the cell width, turns slopes per data unit into slopes per unit of h. At h = 0.5 the result
  // is (a + b) / 2 + (da - db) * w / 8.
  const auto hermite = [](double h, double a, double b, double da, double db, double w) {
    return (1 - h) * (1 - h) * (1 + 2 * h) * a + h * h * (3 - 2 * h) * b +
           (h * (1 - h) * (1 - h) * da + h * h * (h - 1) * db) * w;
  };
  for (int trial = 0; trial < 50; ++trial) {
    // The periods 7 and 11 have no common factor, so the 50 trials give 50 different pairs. Both
    // fractions reach 0 and 1, which puts points on the cell's edges too.
    const double h1 = (trial % 7) / 6.0, h2 = ((trial * 3) % 11) / 10.0;
    const double z[2] = {x0 + h1 * (x1 - x0), y0 + h2 * (y1 - y0)};
    // Fold dimension 2, then dimension 1, as the tensor interpolant does.
    const auto along2 = [&](int32_t c, int32_t r) {
      return r == 0 ? hermite(h2, val(c, 0), val(c + 2, 0), val(c, 2), val(c + 2, 2), y1 - y0)
                    : (1 - h2) * (1 - h2) * (1 + 2 * h2) * val(c, r) +
                          h2 * h2 * (3 - 2 * h2) * val(c + 2, r);
    };
    const double tensor =
        hermite(h1, along2(1, 0), along2(2, 0), along2(1, 1), along2(2, 1), x1 - x0);
    EXPECT_NEAR(t.at(z, t.vertex_values), tensor, 1e-11 * (std::fabs(tensor) + 1)) << trial;
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(KdTreeTest, CapacityLimitsAreRecordedWithoutOverrunningStorage) {
  // Constant data in one dimension still gives a box of positive width.
  Tree flat({0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, 1, 4, 0.8, 10, {2});
  flat.build(false);
  EXPECT_EQ(flat.nc, 1);
  EXPECT_GT(flat.coord(2, 1), flat.coord(1, 1));
  // ncmax = nc + 1: no cut happens.
  Tree small = cars_tree();
  // Only the limit passed to ehg131 shrinks; the arrays keep their size. A first cut would need 3
  // cells.
  small.ncmax = 2;
  small.build(false);
  EXPECT_EQ(small.nc, 1);
  // More than 8 predictors: nothing is built.
  std::vector<double> x9(9 * 20);
  for (size_t i = 0; i < x9.size(); ++i) x9[i] = static_cast<double>((i * 7919) % 97);
  // Nine predictors give a box of 2^9 = 512 corners, so the default capacity of 200 is raised to
  // 600.
  Tree nine(x9, std::vector<double>(20, 1.0), 9, 19, 1.0, 5, std::vector<int32_t>(9, 1), 1, 600);
  nine.build(false);
  EXPECT_EQ(nine.nc, 0);
  EXPECT_EQ(nine.nv, 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(),
            "d>dMAX in ehg131.  Need to recompile with increased dimensions.");
  messages().clear();
  // A vertex beyond nvmax is not made.
  Tree t = cars_tree();
  t.build(false);
  int32_t nv = t.nv;
  // Capacity is set to the 11 vertices already present, and 5.5 matches none of them, so the cut
  // would need a twelfth. With one dimension the smaller nvmax does not change where coordinates
  // are found.
  const int32_t nvmax = nv;
  int32_t lower[2], upper[2];
  const int32_t parent[2] = {1, 2};
  cpvert(1, nv, t.vertex_coords.data(), t.vertex_cell.data(), nvmax, 1, 1, 5.5, 1, 1, parent,
         lower, upper);
  EXPECT_EQ(nv, nvmax);
  EXPECT_EQ(messages().back(), "nv>nvmax in cpvert.");
  // The child's upper corner must still be a usable vertex number, since evaluation would index
  // the vertex arrays with it.
  EXPECT_GE(lower[1], 1);
  EXPECT_LE(lower[1], nvmax);
}

}  // namespace
}  // namespace morvex::r::loess_core
