#include "toolkit/folder_names.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
  // As a folder of data written long before the open is.
  void settled() const {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24), ec);
  }
};

// Back once the kernel's coarse clock has moved past the folder's last
// change: a tick, a few milliseconds, not seconds.
void untilTheCoarseClockPasses(const fs::path& folder) {
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  const auto at = [](const timespec& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec); };
  for (timespec now{};;) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (at(now) > at(st.st_mtim)) return;
    ASSERT_LT(at(now) - at(st.st_mtim), std::chrono::seconds(1)) << "the coarse clock stood still";
    ::usleep(1000);
  }
}

// Each name's kind as its listing tells it, beside it in the names' order:
// a link is to be looked at where it is used, as what it leads to may change
// while the folder stands still.
TEST(FolderNamesTest, EachEntryComesWithItsKindAsTheListingTellsIt) {
  const Folder folder;
  ASSERT_FALSE(folder.path.empty());
  folder.put("b.csv");
  fs::create_directory(folder.path / "d");
  ASSERT_EQ(::mkfifo((folder.path / "p").c_str(), 0600), 0);
  fs::create_symlink(folder.path / "b.csv", folder.path / "l");
  fs::create_symlink(folder.path / "none", folder.path / "gone");
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "in a scope" : "alone");
    std::optional<FolderNames::Scope> scope;
    if (kept) scope.emplace();
    const auto entries = FolderNames::entriesOf(folder.path);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->names, (std::vector<std::string>{"b.csv", "d", "gone", "l", "p"}));
    using Kind = FolderNames::Kind;
    EXPECT_EQ(entries->kinds, (std::vector<Kind>{Kind::file, Kind::folder, Kind::looked, Kind::looked, Kind::other}));
    EXPECT_EQ(*FolderNames::of(folder.path), entries->names);
  }
}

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
  folder.settled();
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

// Within an open, each look before a read sees the names there then: one
// put beside a file after an earlier look (a sidecar another program writes
// during the open) is listed, whether the folder was settled or written
// just now, and a settled folder left alone is listed once.
TEST(FolderNamesTest, ALookWithinAnOpenSeesANamePutThereAfterAnEarlierLook) {
  for (const bool settled : {true, false}) {
    SCOPED_TRACE(settled ? "settled folder" : "folder written just now");
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const std::string name : {"a.shp", "a.dbf"}) folder.put(name);
    if (settled) folder.settled();
    const FolderNames::Scope open;
    const auto first = FolderNames::of(folder.path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, (std::vector<std::string>{"a.dbf", "a.shp"}));
    if (settled) {
      EXPECT_EQ(FolderNames::of(folder.path), first) << "listed once while unchanged";
    }
    folder.put("a.cpg");
    const auto later = FolderNames::of(folder.path);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(*later, (std::vector<std::string>{"a.cpg", "a.dbf", "a.shp"}));
    fs::remove(folder.path / "a.dbf");
    EXPECT_EQ(*FolderNames::of(folder.path), (std::vector<std::string>{"a.cpg", "a.shp"}));
  }
}

// A project opened just after its data were copied in: its folder changed
// a moment before the open, yet once the clock its times are stamped by
// has moved past that change, the open lists it once for all the layers in
// it, and still sees a name put there after that listing.
TEST(FolderNamesTest, AFolderWrittenJustBeforeAnOpenIsListedOnceForIt) {
  const Folder folder;
  ASSERT_FALSE(folder.path.empty());
  for (int i = 0; i < 50; ++i) folder.put("layer" + std::to_string(i) + ".csv");
  // The copy's last change in an earlier tick than the open: a tick of the
  // coarse clock, a few milliseconds, not seconds.
  ASSERT_NO_FATAL_FAILURE(untilTheCoarseClockPasses(folder.path));
  const FolderNames::Scope open;
  const auto first = FolderNames::of(folder.path);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->size(), 50u);
  for (int layer = 1; layer < 50; ++layer) ASSERT_EQ(FolderNames::of(folder.path), first) << "look " << layer;
  folder.put("layer0.prj");
  const auto later = FolderNames::of(folder.path);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->size(), 51u);
}


// Whether a listing is kept within an open by the clock a folder's times are
// stamped by: on a file system stamped by the kernel's coarse clock, once
// that clock has moved past the folder's last change; on any other (FAT, a
// network share, simulated here by the rule that names the clock), only two
// seconds after that change, so a folder changed a moment before is listed
// at every look; a folder last changed long before is kept under either.
TEST(FolderNamesTest, AListingIsKeptByTheClockItsFileSystemStampsBy) {
  const struct {
    const char* name;
    FolderNames::StampRule rule;
    bool changedLongBefore;
    bool kept;
  } rows[] = {
      {"coarse clock, changed a tick before", [](const fs::path&) { return FolderNames::Stamp::coarseClock; }, false, true},
      {"coarse clock, changed long before", [](const fs::path&) { return FolderNames::Stamp::coarseClock; }, true, true},
      {"two seconds, changed a tick before", [](const fs::path&) { return FolderNames::Stamp::twoSeconds; }, false, false},
      {"two seconds, changed long before", [](const fs::path&) { return FolderNames::Stamp::twoSeconds; }, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    for (int i = 0; i < 5; ++i) folder.put("layer" + std::to_string(i) + ".csv");
    if (row.changedLongBefore) folder.settled();
    ASSERT_NO_FATAL_FAILURE(untilTheCoarseClockPasses(folder.path));
    const FolderNames::StampRule was = FolderNames::useStampRule(row.rule);
    {
      const FolderNames::Scope open;
      const auto first = FolderNames::of(folder.path);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->size(), 5u);
      EXPECT_EQ(FolderNames::of(folder.path) == first, row.kept);
    }
    FolderNames::useStampRule(was);
  }
}

}  // namespace
}  // namespace kestrow::toolkit
