// The parallel loops of this folder on many threads at once: every result
// equals the one-thread result (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <vector>

#include "core/context.h"
#include "core/thread_pool.h"
#include "lisp/max_distance.h"
#include "lisp/reference_matrices.h"
#include "lisp/test_data.h"
#include "lisp/variogram.h"
#include "lisp/window_finder.h"

namespace morvex::methods::lisp {
namespace {

TEST(ConcurrencyLisp, EightThreadsGiveTheOneThreadResults) {
  const auto planar = test_data::clustered_planar(3500, 31);
  const auto geo = test_data::lonlat_across_antimeridian(3500, 32);
  const std::vector<double> z(planar.y.begin(), planar.y.end());
  Context one(1, 0, {});
  Context many(8, 0, {});
  EXPECT_EQ(max_dist_fast(many, planar.x, planar.y, Space::planar),
            max_dist_fast(one, planar.x, planar.y, Space::planar));
  EXPECT_EQ(max_dist_fast(many, geo.x, geo.y, Space::geographic),
            max_dist_fast(one, geo.x, geo.y, Space::geographic));

  const auto a = empirical_variogram_fast(one, planar.x, planar.y, z, 12, 10.0, 0, Space::planar);
  const auto b = empirical_variogram_fast(many, planar.x, planar.y, z, 12, 10.0, 0, Space::planar);
  EXPECT_EQ(a.dist, b.dist);
  EXPECT_EQ(a.gamma, b.gamma);
  EXPECT_EQ(a.np, b.np);

  const auto m = test_data::meuse();
  const WindowFinderHandle finder = make_window_finder(m.lon, m.lat, many);
  std::vector<std::vector<int32_t>> windows(m.lon.size());
  parallel_for(many, static_cast<int64_t>(m.lon.size()), 8, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      local_window(*finder, i, 0.3, 10, windows[static_cast<size_t>(i)]);
    }
  });
  EXPECT_EQ(windows, windows_from_matrix(geographic_distance_matrix(m.lon, m.lat, nullptr),
                                         static_cast<int64_t>(m.lon.size()), 0.3, 10, nullptr));
}

}  // namespace
}  // namespace morvex::methods::lisp
