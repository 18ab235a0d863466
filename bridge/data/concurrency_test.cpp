// The once-only set-up and the catalogue build reached from many threads at once.

#include <thread>
#include <vector>

#include <cpl_conv.h>
#include <gtest/gtest.h>

#include "data/crs_catalog.h"
#include "data/gdal_env.h"
#include "data/source_text.h"
#include "data/testing_shapefile.h"
#include "data/testing_data.h"

// GDAL's driver registration takes its own mutexes in both orders on one
// thread; ThreadSanitizer reports that as a possible deadlock inside GDAL.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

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

int memoryTextFolders() {
  int n = 0;
  char** entries = VSIReadDir("/vsimem/");
  for (char** e = entries; e && *e; ++e) {
    if (std::string(*e).rfind("kestrow-text-", 0) == 0) ++n;
  }
  CSLDestroy(entries);
  return n;
}

TEST(ConcurrencyDataKit, OneDecisionAndOneCopyForAChangedSource) {
  testing::TempDir dir;
  auto shp = testing::writeShapefile(dir.path(), "cells", {{"v", 5}}, 1);
  std::filesystem::remove(dir / "cells.cpg");
  testing::setCells(dir / "cells.dbf", {{"\xD6\xD0\xCE\xC4\x81"}});
  // Only its path kept: a reading held would keep its copy.
  const std::string oldPath = SourceText::reading(shp).path;
  const int folders = memoryTextFolders();
  auto t = testing::modificationTime(dir / "cells.dbf");
  t.tv_sec += 10;
  testing::keepTime(dir / "cells.dbf", t);

  std::vector<SourceText::Reading> readings(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    threads.emplace_back([&, i] { readings[i] = SourceText::reading(shp); });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : readings) EXPECT_EQ(r.path, readings[0].path);
  EXPECT_NE(readings[0].path, oldPath);
  EXPECT_EQ(memoryTextFolders(), folders);  // the old copy went, one new came
}

}  // namespace
}  // namespace kestrow::data
