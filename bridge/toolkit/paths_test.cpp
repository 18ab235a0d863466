#include "toolkit/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "toolkit-paths-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST(PathsTest, SharePrefixSurvivesCleanUp) {
  EXPECT_EQ(standardizedFile("//server/share/a/../b").native(), "//server/share/b");
  EXPECT_EQ(standardizedFile("/home/u/./a/../b").native(), "/home/u/b");
  EXPECT_EQ(keepingShare("//s/x", "/s/x").native(), "//s/x");
  EXPECT_EQ(keepingShare("/s/x", "/s/y").native(), "/s/y");
  EXPECT_EQ(keepingShare("//s/x", "//s/x").native(), "//s/x");
  EXPECT_EQ(keepingShare("//s/x", "rel").native(), "rel");
  EXPECT_EQ(resolvedFile("//nonexistent-share-xyz/a/../b").native().substr(0, 2), "//");
}

// A path already clean comes back as given; every other one as normalising
// makes it.
TEST(PathsTest, StandardizedFileAgreesWithLexicalNormalisation) {
  for (const char* text : {"/a/b", "/a/b/", "a", "a/", "/", "", ".", "..", "./a", "a/.", "a/..", "/a/./b", "/a/../b",
                           "a//b", "/a/b//", "//", "///a", "/..", "a/.../b", "a/.b/c.", "/a/b/../../..", "..a/b..",
                           "/tmp/x/Untitled-1.kestrow/runs/opgd_2026-01-01T00-00-00"}) {
    const fs::path p(text);
    EXPECT_EQ(standardizedFile(p).native(), keepingShare(p, p.lexically_normal()).native()) << text;
  }
}

TEST_F(Scratch, ResolvedFileFollowsLinks) {
  write(root_ / "real" / "f.txt", "x");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  EXPECT_EQ(resolvedFile(root_ / "link" / "f.txt"), fs::canonical(root_ / "real" / "f.txt"));
}

TEST_F(Scratch, CopyFolderLocallyAndEntryByEntry) {
  write(root_ / "src" / "a.txt", "A");
  write(root_ / "src" / "sub" / "deep" / "b.txt", "B");
  copyFolder(root_ / "src", root_ / "dst");
  EXPECT_EQ(read(root_ / "dst" / "sub" / "deep" / "b.txt"), "B");
  // A local destination that exists already is refused.
  EXPECT_THROW(copyFolder(root_ / "src", root_ / "dst"), fs::filesystem_error);

  // A share-style path ("//" prefix) goes entry by entry into an existing folder.
  fs::path shareStyle = "/" + (root_ / "share").native();
  fs::create_directories(root_ / "share");
  copyFolder(root_ / "src", shareStyle);
  EXPECT_EQ(read(root_ / "share" / "a.txt"), "A");
  EXPECT_EQ(read(root_ / "share" / "sub" / "deep" / "b.txt"), "B");
}

TEST_F(Scratch, ReadRegularFileOnly) {
  write(root_ / "f.txt", "hello");
  EXPECT_EQ(readRegularFile(root_ / "f.txt", 100), "hello");
  EXPECT_EQ(readRegularFile(root_ / "f.txt", 4), std::nullopt);
  EXPECT_EQ(readRegularFile(root_, 100), std::nullopt);
  EXPECT_EQ(readRegularFile(root_ / "missing", 100), std::nullopt);
  EXPECT_EQ(readRegularFile("/dev/zero", 100), std::nullopt);
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(readRegularFile(root_ / "pipe", 100), std::nullopt);
  ASSERT_TRUE(executableFile());
  EXPECT_EQ(executableFile()->filename(), "ToolKitCore_test");
  ASSERT_TRUE(libraryFile());
}

// The reason reaches the caller's error: what it reads, the path and errno.
TEST_F(Scratch, ANamedFileThatIsNoRegularFileFailsWithItsReason) {
  write(root_ / "f.txt", "hello");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root_ / "zero");
  const struct {
    fs::path path;
    std::size_t cap;
    int error;
  } cases[] = {{root_ / "pipe", 100, EINVAL},
               {root_ / "zero", 100, EINVAL},
               {root_, 100, EISDIR},
               {root_ / "missing", 100, ENOENT},
               {root_ / "f.txt", 4, EFBIG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      readNamedFile(c.path, c.cap, "cannot read the test file");
      ADD_FAILURE();
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), c.error);
      EXPECT_EQ(e.path1(), c.path);
      EXPECT_NE(std::string(e.what()).find("cannot read the test file"), std::string::npos);
    }
  }
  EXPECT_EQ(readNamedFile(root_ / "f.txt", 5, "x"), "hello");
  // The descriptor of a regular file reads as a blocking one again.
  const int fd = openRegularFile(root_ / "f.txt", "x");
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

}  // namespace
}  // namespace kestrow::toolkit
