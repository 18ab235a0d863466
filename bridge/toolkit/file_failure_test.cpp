#include "toolkit/file_failure.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

bool holdsADigit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

// Every error number the system knows is worded, reading and writing, in
// both languages: the catalogue's words with the file in them, never the
// number and never the C library's English.
TEST(FileFailureTest, EveryErrorNumberHasWordsAndNoNumber) {
  for (int error = 0; error < 134; ++error) {
    for (const FileUse use : {FileUse::read, FileUse::write}) {
      SCOPED_TRACE(std::to_string(error) + (use == FileUse::read ? " read" : " write"));
      const LocalizedText text = FileFailure::text(use, "x.kestrow", error);
      for (const Language& language : {Language::en(), Language::zhHans()}) {
        const std::string shown = text.render(language);
        EXPECT_NE(shown.find("x.kestrow"), std::string::npos) << shown;
        EXPECT_FALSE(holdsADigit(shown)) << shown;
        EXPECT_EQ(shown.find("toolkit."), std::string::npos) << shown;
        if (error != 0) {
          EXPECT_EQ(shown.find(std::strerror(error)), std::string::npos) << shown;
        }
      }
    }
  }
  // A link loop, a disk error, another disk, open files and memory each have words of their own.
  for (const int error : {ELOOP, EIO, EXDEV, EMFILE, ENOMEM}) {
    EXPECT_NE(FileFailure::text(FileUse::write, "x", error).en(), FileFailure::text(FileUse::write, "x", EINVAL).en())
        << error;
  }
}

// A folder that is there but makes no new files (as /proc) is no missing folder.
TEST(FileFailureTest, AFolderThatTakesNoNewFilesIsNotMissing) {
  const std::string missing = FileFailure::text(FileUse::write, "/nowhere/at/all/x.kestrow", ENOENT).en();
  const std::string refusing = FileFailure::text(FileUse::write, "/proc/x.kestrow", ENOENT).en();
  EXPECT_NE(missing, refusing);
  EXPECT_EQ(refusing, LocalizedText::key("toolkit.filefailure.cannot_be_written_no_new_files.6f1e2a",
                                         {{"file", "/proc/x.kestrow"}})
                          .en());
  EXPECT_EQ(missing, LocalizedText::key("toolkit.filefailure.cannot_be_written_no_folder.72bbf8",
                                        {{"file", "/nowhere/at/all/x.kestrow"}})
                         .en());
}

// A library's words (an SQL statement, its English) give the cause only.
TEST(FileFailureTest, ALibrarysWriteFailureIsWordedByTheCauseItNames) {
  const std::string statement =
      "sqlite3_exec(CREATE TABLE \"w\" (\"fid\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"geom\" POINT)) failed: "
      "database or disk is full";
  const LocalizedText full = FileFailure::written("w.gpkg", statement);
  EXPECT_EQ(full.en(), FileFailure::text(FileUse::write, "w.gpkg", ENOSPC).en());
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    EXPECT_EQ(full.render(language).find("CREATE"), std::string::npos);
    const std::string other = FileFailure::written("w.gpkg", "Field width 300 too large for DBF").render(language);
    EXPECT_EQ(other.find("DBF"), std::string::npos) << other;
    EXPECT_FALSE(holdsADigit(other)) << other;
  }
}

// A write a library dropped the error of is worded by the room left where it
// wrote: a file size limit (what the kernel enforces as it does a full disk's
// end, part-way through a write) is the cause, over the library's words, and
// a folder with room has no such cause.
TEST(FileFailureTest, ALackOfRoomWhereAFileWasWrittenIsItsCause) {
  std::string pattern = ::testing::TempDir() + "room-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  std::ofstream(folder / "cut.geojson") << std::string(4096, 'x');
  EXPECT_EQ(FileFailure::roomError(folder), 0);
  EXPECT_EQ(FileFailure::written("w.gpkg", "disk I/O error", folder).en(),
            FileFailure::text(FileUse::write, "w.gpkg", EIO).en());

  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  rlimit limit = old;
  limit.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const int error = FileFailure::roomError(folder);
  const LocalizedText said = FileFailure::written("w.gpkg", "disk I/O error", folder);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &before, nullptr);

  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(said.en(), FileFailure::text(FileUse::write, "w.gpkg", EFBIG).en());
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"cut.geojson"}) << "the probe leaves nothing";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrow::toolkit
