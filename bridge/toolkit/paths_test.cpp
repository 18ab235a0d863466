/*
 * Exercises the path utilities in two groups: cases on path text, which set up no files, and cases
 * on a real folder tree for links, copying and reading. The fixture makes a fresh temporary folder
 * before each disk test and deletes it afterwards, so those tests share no files and can run in
 * any order. Links, pipes and device names are laid out first, then the utility is called, and
 * tables of cases pair each path with its expected outcome.
 */
#include "toolkit/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "testing_deadline.h"
#include <algorithm>

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "toolkit-paths-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters in place, so it needs a writable string
    // rather than a literal.
    root_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of the teardown.
    // remove_all deletes links themselves and does not follow them, so targets such as /dev/zero
    // stay untouched.
    fs::remove_all(root_, ec);
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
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
  // A relative clean-up result has no leading slash to double, so it must come back unchanged.
  EXPECT_EQ(keepingShare("//s/x", "rel").native(), "rel");
  // The share need not exist: resolving must still return a path, and only its first two
  // characters are compared.
  EXPECT_EQ(resolvedFile("//nonexistent-share-xyz/a/../b").native().substr(0, 2), "//");
}

// A path already clean comes back as given; every other one as normalising
// makes it.
TEST(PathsTest, StandardizedFileAgreesWithLexicalNormalisation) {
  for (const char* text : {"/a/b", "/a/b/", "a", "a/", "/", "", ".", "..", "./a", "a/.", "a/..", "/a/./b", "/a/../b",
                           "a//b", "/a/b//", "//", "///a", "/..", "a/.../b", "a/.b/c.", "/a/b/../../..", "..a/b..",
                           "/tmp/x/Untitled-1.kestrow/runs/opgd_2026-01-01T00-00-00"}) {
    const fs::path p(text);
    // Compared as native text because path equality goes piece by piece and would take "a//b" and
    // "a/b" for equal. The table mixes names that merely contain dots, such as "..." or "..a",
    // with real "." and ".." pieces.
    EXPECT_EQ(standardizedFile(p).native(), keepingShare(p, p.lexically_normal()).native()) << text;
  }
}

TEST_F(Scratch, ResolvedFileFollowsLinks) {
  write(root_ / "real" / "f.txt", "x");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  // The temporary folder may itself be reached through a link, so the expected side is made
  // canonical too.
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
  // Made beforehand on purpose: the same situation was refused for the local destination above,
  // and only the "//" prefix makes it acceptable.
  fs::create_directories(root_ / "share");
  copyFolder(root_ / "src", shareStyle);
  // Linux reads the doubled leading slash as a single one, so the copied files are found under the
  // plain path.
  EXPECT_EQ(read(root_ / "share" / "a.txt"), "A");
  EXPECT_EQ(read(root_ / "share" / "sub" / "deep" / "b.txt"), "B");
}

// A copy of a folder (a project's Save As) takes nothing from outside it:
// links that leave it are left out and named, links that stay inside are kept
// as links, and the walk never follows a link.
TEST_F(Scratch, CopyFolderLeavesOutLinksThatLeaveIt) {
  write(root_ / "outside" / "private.txt", "secret");
  write(root_ / "outside" / "folder" / "more.txt", "secret");
  write(root_ / "src" / "runs" / "r1" / "outputs" / "a.csv", "A");
  write(root_ / "src" / "data" / "b.csv", "B");
  const fs::path src = root_ / "src";
  struct Link {
    const char* name;
    fs::path target;
    bool kept;
  };
  // Relative targets count from the folder that holds the link. From runs/r1/outputs, three ".."
  // reach src and the fourth leaves it; from runs/r1, the third already does. The dangling link is
  // kept because its target would lie inside src, whether or not it exists.
  const Link links[] = {
      {"runs/r1/outputs/out_file.csv", root_ / "outside" / "private.txt", false},
      {"runs/r1/outputs/out_rel.csv", "../../../../outside/private.txt", false},
      {"runs/r2", root_ / "outside" / "folder", false},
      {"runs/r1/linked_outputs", "../../../outside/folder", false},
      {"data/in_abs.csv", src / "data" / "b.csv", false},  // absolute: would name the old bundle
      {"data/in_rel.csv", "b.csv", true},
      {"runs/r1/in_folder", "outputs", true},
      {"data/dangling", "nowhere/at/all", true},
  };
  for (const Link& l : links) fs::create_symlink(l.target, src / l.name);
  // A pipe is not a link, so linksLeaving must not name it, while copyFolder must report it as
  // left out.
  ASSERT_EQ(::mkfifo((src / "data" / "pipe").c_str(), 0600), 0);

  std::vector<std::string> leaving;
  for (const Link& l : links) {
    if (!l.kept) leaving.push_back(l.name);
  }
  // Folder iteration has no fixed order, so both sides are sorted before they are compared.
  std::sort(leaving.begin(), leaving.end());
  std::vector<std::string> found = linksLeaving(src);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, leaving);

  std::vector<std::string> skipped = copyFolder(src, root_ / "dst");
  std::sort(skipped.begin(), skipped.end());
  std::vector<std::string> expected = leaving;
  expected.push_back("data/pipe");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(skipped, expected);
  const fs::path dst = root_ / "dst";
  EXPECT_EQ(read(dst / "runs" / "r1" / "outputs" / "a.csv"), "A");
  for (const Link& l : links) {
    // symlink_status looks at the link itself; following it would make the kept dangling link seem
    // absent.
    const fs::file_status status = fs::symlink_status(dst / l.name);
    EXPECT_EQ(fs::exists(status), l.kept) << l.name;
    if (l.kept) {
      EXPECT_TRUE(fs::is_symlink(status)) << l.name << ": a link stays a link";
    }
  }
  // The relative target now resolves inside the copy, to the b.csv that was copied with it.
  EXPECT_EQ(read(dst / "data" / "in_rel.csv"), "B");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "data" / "pipe")));

  EXPECT_FALSE(linkLeaves(src / "runs", resolvedFile(src)));
  EXPECT_TRUE(linkLeaves(src / "runs" / "r2", resolvedFile(src)));
  EXPECT_FALSE(linkLeaves(src / "data" / "in_rel.csv", resolvedFile(src)));
}

TEST_F(Scratch, ReadRegularFileOnly) {
  write(root_ / "f.txt", "hello");
  EXPECT_EQ(readRegularFile(root_ / "f.txt", 100), "hello");
  // "hello" is 5 bytes: a cap of 4 gives nothing at all, not the first 4 bytes.
  EXPECT_EQ(readRegularFile(root_ / "f.txt", 4), std::nullopt);
  EXPECT_EQ(readRegularFile(root_, 100), std::nullopt);
  EXPECT_EQ(readRegularFile(root_ / "missing", 100), std::nullopt);
  // Reading either would never end.
  EXPECT_EQ(deadlines::withinDeadline("Reading /dev/zero", [] { return readRegularFile("/dev/zero", 100); }),
            std::nullopt);
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  // A plain blocking open would wait here for a writer that never comes.
  EXPECT_EQ(deadlines::withinDeadline("Reading a named pipe", [&] { return readRegularFile(root_ / "pipe", 100); }),
            std::nullopt);
  ASSERT_TRUE(executableFile());
  // Tied to the name of the test program: renaming the build target means changing this string.
  EXPECT_EQ(executableFile()->filename(), "ToolKitCore_test");
  ASSERT_TRUE(libraryFile());
}

// The reason reaches the caller's error: what it reads, the path and errno.
// A file read inside a folder is checked where it lies as opened: a link to a
// file inside reads, a link leading out of the folder (or one level up, or
// through a linked folder) does not, whenever it was put there.
TEST_F(Scratch, AFileReadInsideAFolderMustLieInsideItAsOpened) {
  const fs::path run = root_ / "runs/r1";
  write(run / "outputs/table.csv", "inside");
  write(root_ / "secret.csv", "outside");
  fs::create_directories(root_ / "elsewhere");
  write(root_ / "elsewhere/x.csv", "outside");
  fs::create_symlink("table.csv", run / "outputs/near.csv");
  fs::create_symlink(root_ / "secret.csv", run / "outputs/far.csv");
  fs::create_symlink("../../../secret.csv", run / "outputs/up.csv");
  // Here the last piece, x.csv, is a regular file and only a folder on the way is a link, so a
  // check of the last piece alone would let it through.
  fs::create_symlink(root_ / "elsewhere", run / "linked");
  const struct {
    fs::path file;
    bool reads;
  } cases[] = {{run / "outputs/table.csv", true},
               {run / "outputs/near.csv", true},
               {run / "outputs/far.csv", false},
               {run / "outputs/up.csv", false},
               {run / "linked/x.csv", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    EXPECT_EQ(readRegularFile(c.file, 100, run).has_value(), c.reads);
    // The same file read without the folder shows that a refusal comes from its location and not
    // from the file being unreadable.
    EXPECT_TRUE(readRegularFile(c.file, 100).has_value()) << "without a folder, any regular file reads";
    if (!c.reads) {
      try {
        readNamedFile(c.file, 100, "cannot read", run);
        ADD_FAILURE() << "read";
      } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);
      }
    }
  }
}

TEST_F(Scratch, ANamedFileThatIsNoRegularFileFailsWithItsReason) {
  write(root_ / "f.txt", "hello");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  // The link is followed to the device, so the expected error is that of a non-regular file, not
  // one about links.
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
      // The error carries the path as the caller gave it, so for the link to /dev/zero it names
      // the link.
      EXPECT_EQ(e.path1(), c.path);
      EXPECT_NE(std::string(e.what()).find("cannot read the test file"), std::string::npos);
    }
  }
  // The cap is inclusive: 5 bytes under a cap of 5 are read in full.
  EXPECT_EQ(readNamedFile(root_ / "f.txt", 5, "x"), "hello");
  // The descriptor of a regular file reads as a blocking one again.
  const int fd = openRegularFile(root_ / "f.txt", "x");
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

}  // namespace
}  // namespace kestrow::toolkit
