#include "toolkit/folder_names.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = ::testing::TempDir() + "folder-names-XXXXXX";
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void put(const std::string& name) const { std::ofstream(path / name) << "x"; }
};

// Names are sorted by their bytes whether kept or not, a folder that cannot
// be listed gives nothing, and what an open kept is let go with it: a file
// put beside later (a sidecar written after the open) is listed by the next
// read.
TEST(FolderNamesTest, AnOpenListsEachFolderOnceAndKeepsNothingAfterIt) {
  const Folder folder;
  ASSERT_FALSE(folder.path.empty());
  for (const std::string name : {"b.shp", "a.dbf", "B.prj", "a.shp"}) folder.put(name);
  const std::vector<std::string> sorted{"B.prj", "a.dbf", "a.shp", "b.shp"};
  EXPECT_EQ(*FolderNames::of(folder.path), sorted);
  EXPECT_EQ(FolderNames::of(folder.path / "none"), nullptr);
  {
    const FolderNames::Scope open;
    const auto first = FolderNames::of(folder.path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, sorted);
    {
      const FolderNames::Scope nested;
      EXPECT_EQ(FolderNames::of(folder.path), first) << "listed once for the open";
    }
    EXPECT_EQ(FolderNames::of(folder.path), first) << "an inner scope ends nothing of the open";
  }
  folder.put("a.cpg");
  const std::vector<std::string> later{"B.prj", "a.cpg", "a.dbf", "a.shp", "b.shp"};
  EXPECT_EQ(*FolderNames::of(folder.path), later);
  const FolderNames::Scope again;
  EXPECT_EQ(*FolderNames::of(folder.path), later);
}

}  // namespace
}  // namespace kestrow::toolkit
