// The parallel loops of this folder on many threads at once: every result
// equals the one-thread result (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/thread_pool.h"
#include "lisp/max_distance.h"
#include "lisp/pipeline.h"
#include "lisp/reference_matrices.h"
#include "lisp/test_data.h"
#include "lisp/variogram.h"
#include "lisp/window_finder.h"

namespace morvex::methods::lisp {
namespace {

// Equal value by value, an undefined window's NA matching an NA.
bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  // Checked first because the loop indexes b by the size of a.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // NaN equals nothing, itself included, so == alone would reject two results that agree on an
    // undefined window. A NaN facing a number still fails. No tolerance is allowed: a difference
    // in the last bit counts as a mismatch.
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  }
  return true;
}

// Compares the inner vectors in order, each by the overload above, so inner vectors of unequal
// length also differ.
bool same_values(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t j = 0; j < a.size(); ++j) {
    if (!same_values(a[j], b[j])) return false;
  }
  return true;
}

TEST(ConcurrencyLisp, EightThreadsGiveTheOneThreadResults) {
  const auto planar = test_data::clustered_planar(3500, 31);
  const auto geo = test_data::lonlat_across_antimeridian(3500, 32);
  const std::vector<double> z(planar.y.begin(), planar.y.end());
  Context one(1, 0, {});
  Context many(8, 0, {});
  // Exact equality on doubles: a maximum that depended on how the points were divided among
  // threads would show here.
  EXPECT_EQ(max_dist_fast(many, planar.x, planar.y, Space::planar),
            max_dist_fast(one, planar.x, planar.y, Space::planar));
  EXPECT_EQ(max_dist_fast(many, geo.x, geo.y, Space::geographic),
            max_dist_fast(one, geo.x, geo.y, Space::geographic));

  const auto a = empirical_variogram_fast(one, planar.x, planar.y, z, 12, 10.0, 0, Space::planar);
  const auto b = empirical_variogram_fast(many, planar.x, planar.y, z, 12, 10.0, 0, Space::planar);
  // Distances and semivariances are compared bit for bit too, so sums added up in an order that
  // varies with the thread count could fail here.
  EXPECT_EQ(a.dist, b.dist);
  EXPECT_EQ(a.gamma, b.gamma);
  EXPECT_EQ(a.np, b.np);

  const auto m = test_data::meuse();
  const WindowFinderHandle finder = make_window_finder(m.lon, m.lat, many);
  // Sized before the loop starts: each task then fills only the elements of its own indices, and
  // the outer vector never reallocates under another thread.
  std::vector<std::vector<int32_t>> windows(m.lon.size());
  parallel_for(many, static_cast<int64_t>(m.lon.size()), 8, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      // All tasks query the one finder at the same time, so local_window must not change state
      // shared through it.
      local_window(*finder, i, 0.3, 10, windows[static_cast<size_t>(i)]);
    }
  });
  // The expected windows come from the full distance matrix, not from a second run of the finder.
  // The 0.3 and 10 must stay the same as in the loop above.
  EXPECT_EQ(windows, windows_from_matrix(geographic_distance_matrix(m.lon, m.lat, nullptr),
                                         static_cast<int64_t>(m.lon.size()), 0.3, 10, nullptr));
}

TEST(ConcurrencyLisp, PipelineWindowsAndTreesOnEightThreads) {
  // Every window's statistics, its tree included (the trees of different
  // windows grow at once), written by the task of its point only.
  const auto m = test_data::meuse();
  std::vector<double> a(m.x.size()), b(m.x.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // The remainder folds a coordinate into a short repeating range: an x of 181072 becomes 70.
    // The variable so rises and drops back many times across the area.
    a[i] = std::fmod(m.x[i], 97.0);
    b[i] = std::fmod(m.y[i], 89.0);
  }
  // The spans only view a and b, which must stay alive and unresized until both runs are done.
  const std::vector<std::span<const double>> xs = {a, b};
  const std::vector<std::string> names = {"a", "b"};
  Settings s;
  s.automap = false;
  s.kappa_km = 0.6;
  Context one(1, 0, {});
  Context many(8, 0, {});
  const LispResult r1 = run_lisp_pipeline(one, m.lon, m.lat, m.zinc, xs, names, s);
  const LispResult r8 = run_lisp_pipeline(many, m.lon, m.lat, m.zinc, xs, names, s);
  EXPECT_EQ(r1.n_window, r8.n_window);
  // same_values and not EXPECT_EQ, which would fail on a NaN that both runs share.
  EXPECT_TRUE(same_values(r1.q, r8.q));
  EXPECT_TRUE(same_values(r1.sig, r8.sig));
  EXPECT_TRUE(same_values(r1.omega, r8.omega));
  EXPECT_TRUE(same_values(r1.omega0, r8.omega0));
  EXPECT_TRUE(same_values(r1.sig_omega0, r8.sig_omega0));
}

TEST(ConcurrencyLisp, WideWindowsAgreeOnThreadsAndRunModes) {
  // Windows of about 200 points: most members taken on their chords alone,
  // their classes formed by selection, and each pair cutting its variables at
  // the breaks the single variables found.
  const test_data::WidePoints w = test_data::wide_points(41, false);
  const size_t n = w.lon.size();
  const std::vector<std::span<const double>> xs = {w.a, w.b, w.c};
  const std::vector<std::string> names = {"a", "b", "c"};
  Settings s;
  s.automap = false;
  s.kappa_km = 32.0;
  // Two of the three pairs that a, b and c can form; the size of r1.pairs is checked against it
  // below.
  s.n_pairs = 2;
  Context one(1, 0, {});
  Context many(4, 0, {});
  Context reference(1, 1, {});
  const LispResult r1 = run_lisp_pipeline(one, w.lon, w.lat, w.y, xs, names, s);
  int64_t members = 0;
  for (int32_t size : r1.n_window) members += size;
  // A mean above 150 members ensures that some windows exceed the 128 values up to which
  // quantile_class_breaks sorts; with smaller windows the selections could go untested.
  EXPECT_GT(members, static_cast<int64_t>(150 * n));
  ASSERT_EQ(r1.pairs.size(), 2u);
  // The first differs from the baseline in its thread count, the second in the run mode alone, so
  // a failure in one of them points to its cause.
  for (Context* ctx : {&many, &reference}) {
    const LispResult r = run_lisp_pipeline(*ctx, w.lon, w.lat, w.y, xs, names, s);
    EXPECT_EQ(r1.n_window, r.n_window);
    // Plain equality here also requires that no value is NaN, unlike the test above.
    EXPECT_EQ(r1.q, r.q);
    EXPECT_EQ(r1.sig, r.sig);
    EXPECT_EQ(r1.omega, r.omega);
    EXPECT_EQ(r1.sig_omega, r.sig_omega);
    EXPECT_EQ(r1.omega0, r.omega0);
    EXPECT_EQ(r1.sig_omega0, r.sig_omega0);
  }
}

}  // namespace
}  // namespace morvex::methods::lisp
