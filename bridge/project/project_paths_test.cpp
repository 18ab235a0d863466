// Stored paths on Windows and POSIX forms, and the containment checks.

#include "project/project_paths.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace kestrow::project {
namespace {

using Parts = std::vector<std::string>;

// The expectation where "\\" separates (Windows) or where it is a character of
// a file name (POSIX).
template <typename T>
T where(T separating, T named) {
  return ProjectPaths::backslashSeparates ? separating : named;
}

TEST(ProjectPathsTest, Components) {
  struct Case {
    const char* path;
    Parts parts;
  } cases[] = {
      {"\\\\srv\\share\\a\\..\\b", where<Parts>({"//srv", "share", "b"}, {"\\\\srv\\share\\a\\..\\b"})},
      {"/c:/Users/./x/", {"C:", "Users", "x"}},
      {"../x", {"x"}},
      {"a//b\\\\c/", where<Parts>({"a", "b", "c"}, {"a", "b\\\\c"})},
      {"/home/u/\\input{x}.shp", {"home", "u", "\\input{x}.shp"}},
      {"//srv", {"//srv"}},
      {"//c:/x", {"C:", "x"}},
      {"a/../../b", {"b"}},
      {"/", {}},
      {"", {}},
      {"./.", {}},
      {"x:", {"X:"}},
      {"1:/a", {"1:", "a"}},  // not a drive: its first character is no letter
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectPaths::components(c.path), c.parts) << c.path;
}

TEST(ProjectPathsTest, AbsoluteAndIsAbsolute) {
  EXPECT_EQ(ProjectPaths::absolute({"C:", "work"}), "C:/work");
  EXPECT_EQ(ProjectPaths::absolute({"//srv", "data"}), "//srv/data");
  EXPECT_EQ(ProjectPaths::absolute({"home", "u"}), "/home/u");
  EXPECT_EQ(ProjectPaths::absolute({}), "/");
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"C:\\a", where(true, false)}, {"/C:/a", true}, {"\\\\srv\\s", where(true, false)}, {"/tmp", true}, {"//x", true},
               {"C:", true},    {"C:a", false},  {"a/b", false},       {"", false},     {"\\a", false},
               {".", false}};
  for (const auto& c : cases) EXPECT_EQ(ProjectPaths::isAbsolute(c.path), c.absolute) << c.path;
  EXPECT_TRUE(ProjectPaths::isDrive("c:"));
  EXPECT_FALSE(ProjectPaths::isDrive("cc:"));
  EXPECT_FALSE(ProjectPaths::isDrive(":c"));
}

TEST(ProjectPathsTest, Relative) {
  struct Case {
    const char* path;
    const char* base;
    const char* relative;
  } cases[] = {
      {"C:/work/data/p.csv", "C:/work/Study.kestrow", "../data/p.csv"},
      {"C:/work/Study.kestrow/layouts/layout1.json", "C:/work/Study.kestrow", "layouts/layout1.json"},
      {"D:/other/p.csv", "C:/work/Study.kestrow", "D:/other/p.csv"},
      {"C:/work/Study.kestrow", "C:/work/Study.kestrow", "."},
      {"c:\\work\\data\\p.csv", "/C:/work/Study.kestrow", where("../data/p.csv", "/c:\\work\\data\\p.csv")},
      {"/home/u/\\x/..\\a.shp", "/home/u/P.kestrow", where("../a.shp", "../\\x/..\\a.shp")},
      {"C:/Work/x", "C:/work/y", "../../Work/x"},
      {"/home/u/a", "/srv/b", "/home/u/a"},
      {"//srv/share/a", "//srv/share/Study.kestrow", "../a"},
      {"//other/share/a", "//srv/share/Study.kestrow", "//other/share/a"},
      {"/", "/home/u", "/"},
      {"/home/u/./x/../y.csv", "/home/u/P.kestrow", "../y.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectPaths::relative(c.path, c.base), c.relative) << c.path;
}

TEST(ProjectPathsTest, Resolve) {
  struct Case {
    const char* stored;
    const char* base;
    const char* absolute;
  } cases[] = {
      {"../data/p.csv", "C:/work/Study.kestrow", "C:/work/data/p.csv"},
      {"D:\\x.tif", "C:/work/Study.kestrow", where("D:/x.tif", "C:/work/Study.kestrow/D:\\x.tif")},
      {"layouts/layout1.json", "/home/u/Study.kestrow", "/home/u/Study.kestrow/layouts/layout1.json"},
      {"/home/u/../v/./p.csv", "/srv/Study.kestrow", "/home/v/p.csv"},  // absolute paths are normalised too
      {"\\\\srv\\s\\p.csv", "/home/u/Study.kestrow", where("//srv/s/p.csv", "/home/u/Study.kestrow/\\\\srv\\s\\p.csv")},
      {".", "/home/u/Study.kestrow", "/home/u/Study.kestrow"},
      {"../d/\\input{x}.shp", "/home/u/Study.kestrow", where("/home/u/d/input{x}.shp", "/home/u/d/\\input{x}.shp")},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectPaths::resolve(c.stored, c.base), c.absolute) << c.stored;
}

TEST(ProjectPathsTest, RunFolderNames) {
  auto t = Timestamp::Seconds(std::chrono::seconds(1714554303));  // 2024-05-01 09:05:03 UTC
  std::set<std::string, std::less<>> existing;
  EXPECT_EQ(ProjectPaths::runFolderName("opgd", t, existing), "2024-05-01T09-05-03_opgd");
  existing.insert("2024-05-01T09-05-03_opgd");
  EXPECT_EQ(ProjectPaths::runFolderName("opgd", t, existing), "2024-05-01T09-05-03_opgd-2");
  existing.insert("2024-05-01T09-05-03_opgd-2");
  EXPECT_EQ(ProjectPaths::runFolderName("opgd", t, existing), "2024-05-01T09-05-03_opgd-3");
  EXPECT_EQ(ProjectPaths::runFolderName("gcf.fields", t, existing), "2024-05-01T09-05-03_gcf.fields");
}

TEST(ProjectPathsTest, InsideKeepsPathsInTheirFolder) {
  const char* base = "/home/u/Study.kestrow";
  struct Case {
    const char* stored;
    std::optional<std::string> absolute;
  } cases[] = {
      {"layouts/layout1.json", "/home/u/Study.kestrow/layouts/layout1.json"},
      {"layouts\\a.json", where<std::optional<std::string>>("/home/u/Study.kestrow/layouts/a.json",
                                                            "/home/u/Study.kestrow/layouts\\a.json")},
      {"./outputs/t.csv", "/home/u/Study.kestrow/outputs/t.csv"},
      {"../data/p.csv", std::nullopt},
      {"layouts/../../x", std::nullopt},
      {"layouts/../a.json", std::nullopt},  // ".." is refused even where it would stay inside
      {"/etc/passwd", std::nullopt},
      {"\\\\srv\\s\\x", std::nullopt},
      {"layouts\\..\\..\\x", std::nullopt},  // leaves the folder where "\\" separates
      {"data/\\input{x}.gpkg", where<std::optional<std::string>>("/home/u/Study.kestrow/data/input{x}.gpkg",
                                                                 "/home/u/Study.kestrow/data/\\input{x}.gpkg")},
      {"data/..x.gpkg", "/home/u/Study.kestrow/data/..x.gpkg"},
      {"C:/x", std::nullopt},
      {"C:x", std::nullopt},
      {"/vsizip/a.zip/b", std::nullopt},
      {"http://example.com/a.json", std::nullopt},
      {"file:a.json", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectPaths::inside(c.stored, base), c.absolute) << c.stored;
}

// Links on the disk are followed: one leading out of the folder is refused,
// one inside it and a folder reached through a link are not.
TEST(ProjectPathsTest, InsideFollowsLinksOnTheDisk) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "project-paths-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root(pattern);
  const fs::path run = root / "runs/opgd-1";
  fs::create_directories(run / "outputs");
  std::ofstream(root / "secret.csv") << "x\n";
  std::ofstream(run / "outputs/real.csv") << "y\n";
  fs::create_symlink(root / "secret.csv", run / "outputs/best.csv");
  fs::create_symlink(root, run / "outputs/up");
  fs::create_symlink(run / "outputs/real.csv", run / "outputs/alias.csv");
  fs::create_symlink(run, root / "linked-run");
  const std::string folder = run.string();
  EXPECT_EQ(ProjectPaths::inside("outputs/best.csv", folder), std::nullopt);
  EXPECT_EQ(ProjectPaths::inside("outputs/up/secret.csv", folder), std::nullopt);
  EXPECT_EQ(ProjectPaths::inside("outputs/alias.csv", folder), folder + "/outputs/alias.csv");
  EXPECT_EQ(ProjectPaths::inside("outputs/not-yet.csv", folder), folder + "/outputs/not-yet.csv");
  const std::string linked = (root / "linked-run").string();
  EXPECT_EQ(ProjectPaths::inside("outputs/real.csv", linked), linked + "/outputs/real.csv");
  EXPECT_EQ(ProjectPaths::inside("outputs/best.csv", linked), std::nullopt);
  fs::remove_all(root);
}

TEST(ProjectPathsTest, PlainFilePaths) {
  struct Case {
    const char* stored;
    bool plain;
  } cases[] = {
      {"../data/p.csv", true},       {"/data/nc.gpkg", true},        {"C:/data/p.csv", true},
      {"\\\\srv\\s\\p.csv", true},   {"vsidata/p.csv", true},        {"/vsicurl/http://x/a.tif", false},
      {"\\vsizip\\a.zip", false},    {"/VSIMEM/x", false},           {"https://x/a.gpkg", false},
      {"PG:dbname=x", false},        {"WMS:http://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectPaths::isPlainFilePath(c.stored), c.plain) << c.stored;
}

}  // namespace
}  // namespace kestrow::project
