// Window orders taken from the ranks of all points, and the window statistics
// they feed: the same numbers as each window sorting its own values, on data
// full of ties.
#include "lisp/window_order.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/context.h"
#include "lisp/pipeline.h"
#include "lisp/test_data.h"
#include "lisp/window_finder.h"
#include "lisp/window_stats.h"
#include "lisp/zones.h"

namespace morvex::methods::lisp {
namespace {

TEST(LispWindowOrder, EqualValuesFollowThePointIndexWhateverTheWindowOrder) {
  // Values 3 1 2 1 3 at points 0 to 4; a window listed by distance, as a
  // window of nearest points is: points 4, 3, 0, 1 hold 3, 1, 3, 1. Ascending,
  // ties by point: point 1 (position 3), 3 (1), 0 (2), 4 (0).
  const std::vector<double> x = {3, 1, 2, 1, 3};
  const PresortRanks ranks({x});
  std::vector<int32_t> order;
  ranks.order_window(0, std::vector<int32_t>{4, 3, 0, 1}, order);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2, 0}));
  ranks.order_window(0, std::vector<int32_t>{2}, order);
  EXPECT_EQ(order, (std::vector<int32_t>{0}));
}

TEST(LispWindowOrder, RankedWindowsGiveEachWindowsOwnStatistics) {
  // Windows of about 200 points, nearly all of them ranked. a has distinct
  // values, so its trees take their first order from the ranks; b, c and y
  // hold ties, so their breaks come from the ranks while the trees sort b and
  // c themselves, their ties in the order R's sort leaves them.
  const test_data::WidePoints p = test_data::wide_points(17, true);
  const size_t n = p.lon.size();
  const std::vector<std::span<const double>> xs = {p.a, p.b, p.c};
  const std::vector<std::string> names = {"a", "b", "c"};
  Settings s;
  s.automap = false;
  s.kappa_km = 32.0;
  s.n_pairs = 2;
  Context ctx(2, 0, {});
  const LispResult out = run_lisp_pipeline(ctx, p.lon, p.lat, p.y, xs, names, s);
  ASSERT_EQ(out.pairs.size(), 2u);

  const WindowFinderHandle finder = make_window_finder(p.lon, p.lat, ctx);
  std::vector<int32_t> window;
  WindowData w;
  size_t ranked = 0;
  for (size_t i = 0; i < n; ++i) {
    local_window(*finder, static_cast<int64_t>(i), s.kappa_km, s.min_window, window);
    ASSERT_EQ(out.n_window[i], static_cast<int32_t>(window.size()));
    if (window.size() > kRankedWindowsAbove) ++ranked;
    gather_window(p.y, xs, window, w);
    for (size_t j = 0; j < xs.size(); ++j) {
      const gd::FactorQ single = local_q_single(w.y, w.xs[j], s.discnum);
      EXPECT_EQ(out.q[j][i], single.q) << "point " << i << " variable " << j;
      EXPECT_EQ(out.sig[j][i], single.p) << "point " << i << " variable " << j;
    }
    for (size_t t = 0; t < out.pairs.size(); ++t) {
      const Pair& pair = out.pairs[t];
      const gd::FactorQ both = local_q_pair(w.y, w.xs[static_cast<size_t>(pair.a)],
                                            w.xs[static_cast<size_t>(pair.b)], s.discnum);
      EXPECT_EQ(out.omega[t][i], both.q) << "point " << i << " pair " << t;
      EXPECT_EQ(out.sig_omega[t][i], both.p) << "point " << i << " pair " << t;
    }
    const gd::FactorQ all = local_q_all(w.y, w.xs, names, 0, nullptr);
    EXPECT_EQ(out.omega0[i], all.q) << "point " << i;
    EXPECT_EQ(out.sig_omega0[i], all.p) << "point " << i;
  }
  EXPECT_GT(ranked, n * 9 / 10);
}

}  // namespace
}  // namespace morvex::methods::lisp
