#include "toolkit/save_path.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

// A name holding any character that cannot be typed again or read as it is
// (every kind of line break, C0 and C1 controls, the marks that turn or
// isolate the direction of text) is refused, in a file name, a folder name
// and a name typed for the program to use; a name of other characters is not.
TEST(SavePathTest, EveryControlOrDirectionMarkIsRefusedWhereverItStands) {
  std::string pattern = (fs::temp_directory_path() / "toolkit-savepath-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder(pattern);
  const struct {
    std::string what;
    std::string character;
    // A mark that turns the text's direction is said to be one: it was
    // called "a control character, such as a line break".
    bool turns = false;
  } refused[] = {
      {"line feed", "\n"},       {"tab", "\t"},           {"delete", "\x7f"},         {"next line U+0085", "\u0085"},
      {"C1 U+009B", "\u009b"},   {"line separator", "\u2028"}, {"paragraph separator", "\u2029"},
      {"right-to-left override", "\u202e", true}, {"left-to-right embedding", "\u202a", true},
      {"isolate U+2067", "\u2067", true},          {"right-to-left mark", "\u200f", true},
      {"Arabic letter mark", "\u061c", true},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    // The path is quoted whole; which character is said is the name's that
    // holds it, a folder's where a folder's does.
    for (const std::string& path : {(folder / ("map" + r.character + "gpj.svg")).string(),
                                    (folder / ("a" + r.character + "b") / "map.svg").string()}) {
      const auto why = SavePath::refusal(path);
      ASSERT_TRUE(why.has_value()) << path;
      // Quoted with the character written visibly, as every quoted name is.
      EXPECT_EQ(why->en(), L(r.turns ? "toolkit.savepath.holds_a_direction_mark.4b9e17" : "toolkit.savepath.holds_a_control_character.8c14d2",
                             {{"path", echoedPath(path)}})
                               .en());
      EXPECT_EQ(why->en().find(r.character), std::string::npos);
    }
    EXPECT_TRUE(SavePath::nameRefusal("run" + r.character, ".csv").has_value());
    // A name the program makes of it is one these checks take.
    const std::string mended = SavePath::mendedName("a" + r.character + "b");
    EXPECT_EQ(mended, "a b");
    EXPECT_FALSE(SavePath::nameRefusal(mended, ".csv").has_value());
  }
  for (const std::string name : {"地图", "café", "x\u00a0y", "a\u200db"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SavePath::refusal((folder / (name + ".svg")).string()).has_value());
    EXPECT_FALSE(SavePath::nameRefusal(name, ".csv").has_value());
    EXPECT_EQ(SavePath::mendedName(name), name);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// A project saved as a name that begins with a dot would hide, as a file would.
TEST(SavePathTest, AProjectNameThatBeginsWithADotIsRefused) {
  std::string pattern = (fs::temp_directory_path() / "toolkit-savepath-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder(pattern);
  for (const std::string name : {".hidden.kestrow", ".hidden.kestrow/"}) {
    const std::string path = (folder / name).string();
    const auto why = SavePath::refusal(path, SavePath::Target::folder);
    ASSERT_TRUE(why.has_value()) << path;
    EXPECT_EQ(why->en(), L("toolkit.savepath.begins_with_a_dot.0d6e43", {{"path", path}}).en());
  }
  EXPECT_FALSE(SavePath::refusal((folder / "shown.kestrow").string(), SavePath::Target::folder).has_value());
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// A path that names a pipe or a device is no file to write: a save would
// replace it with a file, or send the data wherever it leads. A file, or a
// link to one, is replaced as before.
TEST(SavePathTest, APathThatNamesAPipeOrADeviceIsRefused) {
  std::string pattern = (fs::temp_directory_path() / "toolkit-savepath-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder(pattern);
  const fs::path pipe = folder / "pipe.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& p : {pipe, fs::path("/dev/null")}) {
    const auto why = SavePath::refusal(p.string());
    ASSERT_TRUE(why.has_value()) << p;
    EXPECT_EQ(why->en(), FileFailure::text(FileUse::write, p.string(), ENODEV).en());
    EXPECT_NE(why->en().find("not a regular file"), std::string::npos) << why->en();
  }
  const fs::path file = folder / "file.csv";
  { std::ofstream(file) << "x\n"; }
  fs::create_symlink(file, folder / "link.csv");
  EXPECT_FALSE(SavePath::refusal(file.string()).has_value());
  EXPECT_FALSE(SavePath::refusal((folder / "link.csv").string()).has_value());
  EXPECT_TRUE(fs::is_fifo(pipe));
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// A name whose links lead round in a circle was taken: the save's new file,
// moved over the name, replaced the link with the saved file.
TEST(SavePathTest, ANameWhoseLinksLeadRoundInACircleIsRefused) {
  std::string pattern = (fs::temp_directory_path() / "toolkit-savepath-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder(pattern);
  fs::create_symlink(folder / "b.svg", folder / "a.svg");
  fs::create_symlink(folder / "a.svg", folder / "b.svg");
  const auto why = SavePath::refusal((folder / "a.svg").string());
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(why->en(), FileFailure::text(FileUse::write, (folder / "a.svg").string(), ELOOP).en());
  EXPECT_TRUE(fs::is_symlink(folder / "a.svg"));
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace kestrow::toolkit
