#include "data/source_identity.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/testing_data.h"
#include "data/testing_shapefile.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kPoints = "x,y,v\n1,1,10\n2,2,20\n";

// The same bytes are the same source whatever their time says; other bytes
// of the same size, another member, or a member gone are not.
TEST(SourceIdentityTest, TheBytesDecideAndEveryMemberCounts) {
  TempDir dir;
  testing::writeFile(dir / "p.csv", kPoints);
  const auto layer = CSVImport::load(dir / "p.csv", "x", "y", std::nullopt, std::nullopt);
  ASSERT_TRUE(layer->identity);
  EXPECT_EQ(layer->identity->kind, "CSV");
  ASSERT_EQ(layer->identity->members.size(), 1u);
  EXPECT_EQ(layer->identity->members[0].bytes, kPoints.size());
  EXPECT_FALSE(SourceIdentity::changed(*layer));

  fs::last_write_time(dir / "p.csv", fs::last_write_time(dir / "p.csv") + std::chrono::hours(1));
  EXPECT_FALSE(SourceIdentity::changed(*layer)) << "touched, not changed";
  testing::writeFile(dir / "p.csv", "x,y,v\n1,1,90\n2,2,20\n");
  const auto said = SourceIdentity::changed(*layer);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->id(), "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c");
  EXPECT_THROW(SourceIdentity::requireUnchanged(*layer), DataError);
  fs::remove(dir / "p.csv");
  EXPECT_TRUE(SourceIdentity::changed(*layer)) << "gone";

  // A shapefile is its members: its .dbf alone written again, to the same
  // size, changes it.
  const fs::path shp = testing::writeShapefile(dir.path(), "s", {{"name", 4}}, 2);
  const auto shapes = DataSource::loadVector(shp);
  ASSERT_TRUE(shapes->identity);
  EXPECT_EQ(shapes->identity->kind, "ESRI Shapefile");
  EXPECT_EQ(shapes->identity->members.size(), 5u) << "shp, shx, dbf, prj, cpg";
  EXPECT_FALSE(SourceIdentity::changed(*shapes));
  const auto size = fs::file_size(dir / "s.dbf");
  testing::setCells(dir / "s.dbf", {{"abcd"}, {"efgh"}});
  ASSERT_EQ(fs::file_size(dir / "s.dbf"), size);
  EXPECT_TRUE(SourceIdentity::changed(*shapes));
}

// A file written to after its identity was taken (another program appending
// while it is read) fails the last look of the read.
TEST(SourceIdentityTest, AFileWrittenToWhileItIsReadIsSaidToHaveChanged) {
  TempDir dir;
  testing::writeFile(dir / "p.csv", kPoints);
  const auto before = SourceIdentity::take(dir / "p.csv");
  ASSERT_TRUE(before);
  EXPECT_NO_THROW(SourceIdentity::requireStillAsRead(before, dir / "p.csv"));
  testing::writeFile(dir / "p.csv", kPoints + "7777.77,");
  try {
    SourceIdentity::requireStillAsRead(before, dir / "p.csv");
    ADD_FAILURE() << "no refusal";
  } catch (const DataError& e) {
    EXPECT_EQ(e.message().id(), "datakit.sourceidentity.changed_while_it_was_read.9d31f0");
  }
}

}  // namespace
}  // namespace kestrow::data
