#include "workerclient/platform.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrow::workerclient::platform {
namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "folderwatch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name;
    fs::create_directories(root_ / "runs/a");
    write(root_ / "runs/a/run.json", "{}");
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  fs::path root_;
};

// Every change that can alter a listing of run records is told, and only
// once; what happens beside a record is not.
TEST_F(FolderWatchTest, TellsEveryChangeOfTheWatchedRecordsOnce) {
  FolderWatch watch;
  ASSERT_TRUE(watch.start((root_ / "runs").string(), "run.json"));
  watch.add((root_ / "runs/a").string());
  EXPECT_FALSE(watch.changed());
  write(root_ / "runs/a/log.txt", "beside");
  fs::create_directories(root_ / "runs/a/outputs");
  EXPECT_FALSE(watch.changed());

  const struct {
    const char* change;
    void (*make)(const fs::path&);
  } cases[] = {
      {"rewritten in place", [](const fs::path& r) { write(r / "runs/a/run.json", "{\"x\":1}"); }},
      {"replaced by a rename",
       [](const fs::path& r) {
         write(r / "runs/a/next.json", "{}");
         fs::rename(r / "runs/a/next.json", r / "runs/a/run.json");
       }},
      {"its mode changed",
       [](const fs::path& r) { fs::permissions(r / "runs/a/run.json", fs::perms::owner_read | fs::perms::owner_write); }},
      {"a new run folder", [](const fs::path& r) { fs::create_directories(r / "runs/b"); }},
      {"removed", [](const fs::path& r) { fs::remove(r / "runs/a/run.json"); }},
      {"the run folder removed", [](const fs::path& r) { fs::remove_all(r / "runs/a"); }},
  };
  for (const auto& c : cases) {
    c.make(root_);
    EXPECT_TRUE(watch.changed()) << c.change;
    EXPECT_FALSE(watch.changed()) << c.change << ", asked again";
  }
  // The watched folder itself moved away: told, and every later look says so
  // too until it is watched again.
  fs::rename(root_ / "runs", root_ / "moved");
  EXPECT_TRUE(watch.changed());
}

TEST_F(FolderWatchTest, WhatCannotBeWatchedAlwaysCountsAsChanged) {
  FolderWatch watch;
  // Not a folder, a missing one, and a file system whose changes raise no
  // events here.
  for (const fs::path& root : {root_ / "runs/a/run.json", root_ / "missing", fs::path("/proc/self")}) {
    EXPECT_FALSE(watch.start(root.string(), "run.json")) << root;
    EXPECT_FALSE(watch.watching());
    EXPECT_TRUE(watch.changed()) << root;
  }
  ASSERT_TRUE(watch.start((root_ / "runs").string(), "run.json"));
  watch.add((root_ / "runs/missing").string());
  EXPECT_FALSE(watch.watching()) << "a folder that cannot be watched stops all watching";
  EXPECT_TRUE(watch.changed());
}

}  // namespace
}  // namespace kestrow::workerclient::platform
