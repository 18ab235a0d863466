// The once-only set-up and the catalogue build reached from many threads at once.

#include <thread>
#include <vector>

#include <cpl_conv.h>
#include <gtest/gtest.h>

#include "data/crs_catalog.h"
#include "data/gdal_env.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

TEST(ConcurrencyDataKit, SetUpAndCatalogueBuildOnceUnderContention) {
  std::vector<const std::vector<CRSCatalog::Entry>*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      GDALEnv::setUp();
      seen[t] = &CRSCatalog::all();
    });
  }
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_FALSE(seen[0]->empty());
  EXPECT_STREQ(CPLGetConfigOption("OGR_ORGANIZE_POLYGONS", ""), "ONLY_CCW");
}

}  // namespace
}  // namespace kestrow::data
