// Locations and the tool catalog are once per process, so each case runs a
// small host program copied into a folder of its own, beside a packed tools
// file, a VERSION file or inside a bundle.

#include "run/locations.h"

#include <sys/utsname.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "project/project_error.h"
#include "run/tool_catalog.h"
#include "run/testing_run.h"
#include "run/tool_pack.h"

namespace kestrow::run {
namespace {

namespace fs = std::filesystem;

using testing::Temp;
using testing::write;

std::string manifest(const std::string& id, const std::string& name, const std::string& extra = "") {
  return R"({"schema": "kestrow.tool/1", "id": ")" + id + R"(", "name": ")" + name +
         R"(", "title": {"en": ")" + name + R"("})" + extra + "}";
}

fs::path fixtureTools(const fs::path& at) {
  write(at / "opgd" / "tool.json", manifest("opgd", "OPGD"));
  write(at / "gcf" / "tool.json", manifest("gcf", "GCF", R"(, "tools": [)" + manifest("gcf.fields", "Fields") + "]"));
  write(at / "gcf" / "tutorial.md", "# Tutorial\n");
  return at;
}

// The host program copied to `exe`, run with `env` (names to values; an
// empty value unsets), its output lines as key=value.
std::map<std::string, std::string> host(const fs::path& exe, const std::map<std::string, std::string>& env,
                                        const std::vector<std::string>& args = {},
                                        const fs::path& workingFolder = {}) {
  fs::create_directories(exe.parent_path());
  fs::copy_file(LOCATIONS_DRIVER_PATH, exe, fs::copy_options::overwrite_existing);
  std::string command = workingFolder.empty() ? "" : "cd '" + workingFolder.string() + "' && ";
  command += "env -u MORVEX_WORKER -u MORVEX_TOOLS -u MORVEX_UNPACK_ROOT";
  for (const auto& [k, v] : env) command += " " + k + "='" + v + "'";
  command += " '" + exe.string() + "'";
  for (const auto& a : args) command += " '" + a + "'";
  std::map<std::string, std::string> out;
  FILE* f = ::popen(command.c_str(), "r");
  char line[8192];
  while (f && std::fgets(line, sizeof line, f)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    auto eq = s.find('=');
    if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
  }
  if (f) out["exit"] = std::to_string(::pclose(f));
  return out;
}

std::string kernelVersion() {
  utsname u{};
  ::uname(&u);
  std::string r = u.release;  // e.g. 6.1.0-18-amd64
  std::size_t end = r.find_first_not_of("0123456789.");
  r = r.substr(0, end);
  int dots = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] == '.' && ++dots == 3) return r.substr(0, i);
  }
  return r;
}

class LocationsTest : public ::testing::Test {
 protected:
  Temp tmp_;
  std::map<std::string, std::string> baseEnv() {
    return {{"XDG_CONFIG_HOME", (tmp_.path() / "config").string()},
            {"XDG_CACHE_HOME", (tmp_.path() / "cache").string()},
            {"MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n"}};
  }
};

TEST_F(LocationsTest, PackedToolsBesideTheProgram) {
  fs::path app = tmp_.path() / "app";
  fs::path tools = fixtureTools(tmp_.path() / "src");
  auto bytes = ToolPack::pack(tools);
  write(app / "kestrow.dat", std::string(bytes.begin(), bytes.end()));
  write(app / "VERSION", " 2.1.0\n");
  auto env = baseEnv();
  env["MORVEX_UNPACK_ROOT"] = (tmp_.path() / "root").string();
  auto out = host(app / "host", env, {"gcf.fields", "opgd", "gcf", ".x", "../x", "..", ""});
  EXPECT_EQ(out["exit"], "0");
  EXPECT_EQ(out["executable"], (app / "host").string());
  EXPECT_EQ(out["contents"], "none");
  EXPECT_EQ(out["worker"], (app / "morvexworker").string());  // whether or not it is there
  EXPECT_EQ(out["worker2"], "/changed/morvexworker");
  fs::path unpacked = out["tools"];
  EXPECT_EQ(unpacked.filename(), "Tools");
  EXPECT_EQ(unpacked.parent_path().parent_path(), tmp_.path() / "root");
  EXPECT_EQ(out["problem"], "none");
  EXPECT_EQ(out["tools2"], out["tools"]);  // MORVEX_TOOLS set later changes nothing
  EXPECT_EQ(out["version"], "2.1.0");
  EXPECT_EQ(out["platform"], "Linux " + kernelVersion() + " x86_64");
  EXPECT_EQ(out["catalog"], "gcf;opgd;");
  EXPECT_EQ(out["tool:gcf.fields"], "Fields");
  EXPECT_EQ(out["tool:opgd"], "OPGD");
  EXPECT_EQ(out["tool:gcf"], "none");  // a family offers its members, not itself
  EXPECT_EQ(out["folder:gcf.fields"], (unpacked / "gcf").string());
  EXPECT_EQ(out["folder:.x"], (unpacked / "x").string());
  EXPECT_EQ(out["folder:../x"], "none");
  EXPECT_EQ(out["folder:.."], "none");
  EXPECT_EQ(out["folder:"], "none");
  // The unpack folder went with the process.
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "root"));
}

TEST_F(LocationsTest, FallBacksAndProblems) {
  auto env = baseEnv();
  // A damaged packed file: the Tools folder beside the program and a problem.
  fs::path bad = tmp_.path() / "bad";
  write(bad / "kestrow.dat", std::string(200, 'x'));
  write(bad / "VERSION", "\n\r\n");
  auto out = host(bad / "host", env);
  EXPECT_EQ(out["tools"], (bad / "Tools").string());
  EXPECT_EQ(out["problem"],
            "Kestrow’s tools file kestrow.dat is damaged; it uses the Tools folder beside the program instead. "
            "Reinstall Kestrow to repair it.");
  EXPECT_EQ(out["version"], "dev");

  // MORVEX_TOOLS set: the packed file is never read.
  env["MORVEX_TOOLS"] = "/nowhere/tools";
  env["MORVEX_UNPACK_ROOT"] = (tmp_.path() / "root2").string();
  out = host(bad / "host", env);
  EXPECT_EQ(out["tools"], "/nowhere/tools");
  EXPECT_EQ(out["problem"], "none");
  EXPECT_EQ(out["catalog"], "");
  EXPECT_FALSE(fs::exists(tmp_.path() / "root2"));
  env.erase("MORVEX_TOOLS");

  // A valid packed file that no root can take.
  fs::path app = tmp_.path() / "app";
  auto bytes = ToolPack::pack(fixtureTools(tmp_.path() / "src"));
  write(app / "kestrow.dat", std::string(bytes.begin(), bytes.end()));
  write(tmp_.path() / "plain", "a file");
  env["MORVEX_UNPACK_ROOT"] = (tmp_.path() / "plain" / "root").string();
  out = host(app / "host", env);
  EXPECT_EQ(out["tools"], (app / "Tools").string());
  EXPECT_EQ(out["problem"].rfind("Kestrow could not unpack its tools (", 0), 0u) << out["problem"];
  EXPECT_EQ(out["version"], "dev");  // no VERSION file

  // Neither MORVEX_TOOLS nor a packed file.
  env.erase("MORVEX_UNPACK_ROOT");
  fs::path plain = tmp_.path() / "plainapp";
  out = host(plain / "host", env);
  EXPECT_EQ(out["tools"], (plain / "Tools").string());
  EXPECT_EQ(out["problem"], "Kestrow found no tools: “" + plain.string() +
                                "” holds neither the tools file “kestrow.dat” nor a “Tools” folder. Reinstall Kestrow "
                                "to bring them back.");
  fs::create_directories(plain / "Tools");
  out = host(plain / "host", env);
  EXPECT_EQ(out["problem"], "none");
  env["MORVEX_WORKER"] = "";
  EXPECT_EQ(host(plain / "host", env)["worker"], "");
}

// A relative MORVEX_TOOLS names a folder of the working folder the program
// started in; readers that check a manifest's paths against the tool's folder
// need it whole, so it is made absolute once.
TEST_F(LocationsTest, ARelativeToolsFolderIsTakenAgainstTheWorkingFolderOnce) {
  auto env = baseEnv();
  fs::path work = tmp_.path() / "work";
  fixtureTools(work / "tools");
  env["MORVEX_TOOLS"] = "./tools/../tools";
  auto out = host(tmp_.path() / "app" / "host", env, {"opgd"}, work);
  EXPECT_EQ(out["tools"], (work / "tools").string());
  EXPECT_EQ(out["catalog"], "gcf;opgd;");
  EXPECT_EQ(out["folder:opgd"], (work / "tools" / "opgd").string());
  // Read once: a later change of the variable is not seen.
  EXPECT_EQ(out["tools2"], (work / "tools").string());
  env["MORVEX_TOOLS"] = "";
  EXPECT_EQ(host(tmp_.path() / "app" / "host", env, {}, work)["tools"], "");
}

TEST_F(LocationsTest, BundleContents) {
  auto env = baseEnv();
  fs::path bundle = tmp_.path() / "Kestrow.app" / "Contents";
  write(bundle / "Info.plist", "<plist/>");
  EXPECT_EQ(host(bundle / "MacOS" / "host", env)["contents"], bundle.string());
  fs::path lower = tmp_.path() / "Other.app" / "contents";
  write(lower / "Info.plist", "<plist/>");
  EXPECT_EQ(host(lower / "MacOS" / "host", env)["contents"], "none");
  fs::path bare = tmp_.path() / "Bare.app" / "Contents";
  EXPECT_EQ(host(bare / "MacOS" / "host", env)["contents"], "none");
}

TEST_F(LocationsTest, CatalogCases) {
  fs::path tools = tmp_.path() / "tools";
  write(tools / "a" / "tool.json", manifest("dup", "First"));
  write(tools / "b" / "tool.json", manifest("dup", "Second"));
  write(tools / "c" / "tool.json", manifest("c", "Empty family", R"(, "tools": [])"));
  write(tools / "d" / "tool.json", "{ not json");
  write(tools / "e" / "tool.json", manifest("e", "After the broken one"));
  write(tools / "f.json", manifest("f", "A plain file"));
  fs::create_directories(tools / "g");
  // Links out of the tools folder: a manifest, and a whole tool folder.
  write(tmp_.path() / "elsewhere" / "h.json", manifest("h", "Behind a file link"));
  write(tmp_.path() / "elsewhere" / "i" / "tool.json", manifest("i", "Behind a folder link"));
  fs::create_directories(tools / "h");
  fs::create_symlink(tmp_.path() / "elsewhere" / "h.json", tools / "h" / "tool.json");
  fs::create_symlink(tmp_.path() / "elsewhere" / "i", tools / "i");
  // A link that stays inside is only another name.
  fs::create_directories(tools / "j");
  fs::create_symlink("../e/tool.json", tools / "j" / "tool.json");
  auto env = baseEnv();
  env["MORVEX_TOOLS"] = tools.string();
  auto out = host(tmp_.path() / "app" / "host", env, {"dup", "c", "e", "f", "h", "i"});
  EXPECT_EQ(out["catalog"], "dup;dup;c;e;e;");
  EXPECT_EQ(out["tool:h"], "none");
  EXPECT_EQ(out["tool:i"], "none");
  EXPECT_EQ(out["folder:i"], "none");
  // The host hears which tools it does not get, and why.
  EXPECT_EQ(out["catalogProblem"],
            "Some tools could not be read and are not offered: d, h, i. Their tool.json is damaged, too large or a "
            "link out of the tools folder; reinstall Kestrow to repair them.");
  EXPECT_EQ(out["tool:dup"], "First");
  EXPECT_EQ(out["tool:c"], "none");
  EXPECT_EQ(out["tool:e"], "After the broken one");
  EXPECT_EQ(out["tool:f"], "none");
  EXPECT_EQ(out["folder:e"], (tools / "e").string());
}

// Every file a tool folder names (its tutorial folder, tutorial.json, guides,
// data and reference tables) is read only when it stays inside the folder
// with its links resolved; otherwise it is refused, naming the file.
TEST_F(LocationsTest, FilesOfAToolFolderStayInside) {
  const fs::path tool = tmp_.path() / "Tools" / "gc";
  write(tool / "tutorial" / "tutorial.json", "{}");
  write(tool / "tutorial" / "data" / "points.csv", "x,y\n");
  write(tmp_.path() / "secret" / "guide.en.md", "private");
  fs::create_symlink(tmp_.path() / "secret" / "guide.en.md", tool / "tutorial" / "guide.en.md");
  fs::create_symlink("/etc/passwd", tool / "tutorial" / "guide.zh-Hans.md");
  fs::create_symlink(tmp_.path() / "secret", tool / "tutorial" / "reference");
  fs::create_symlink("data/points.csv", tool / "tutorial" / "points.csv");
  struct Case {
    const char* name;
    bool read;
  } cases[] = {
      {"tutorial.json", true},           {"data/points.csv", true},      {"points.csv", true},
      {"guide.en.md", false},            {"guide.zh-Hans.md", false},    {"reference/guide.en.md", false},
      {"../../secret/guide.en.md", false}, {"/etc/passwd", false},       {"data/../../tutorial/tutorial.json", false},
  };
  const fs::path folder = tool / "tutorial";
  for (const Case& c : cases) {
    try {
      const fs::path file = ToolCatalog::fileIn(folder, c.name);
      EXPECT_TRUE(c.read) << c.name;
      EXPECT_EQ(file, folder / c.name) << c.name;
    } catch (const kestrow::project::ProjectError& e) {
      EXPECT_FALSE(c.read) << c.name;
      EXPECT_EQ(e.message().render(toolkit::Language::en()),
                "“" + std::string(c.name) + "” is not read: it leads outside its tool folder, through a link or a "
                "path that leaves it.");
      EXPECT_EQ(e.message().render(toolkit::Language::zhHans()),
                "未读取“" + std::string(c.name) + "”：它经由链接或离开文件夹的路径指向其工具文件夹之外。");
    }
  }
  // The tutorial folder itself behind a link out of its tool folder.
  const fs::path other = tmp_.path() / "Tools" / "gd";
  fs::create_directories(other);
  fs::create_symlink(tool / "tutorial", other / "tutorial");
  EXPECT_THROW(ToolCatalog::fileIn(other, "tutorial"), kestrow::project::ProjectError);
}

TEST(ToolCatalogTest, FolderNamesAreAllowListed) {
  const fs::path tools = "/opt/kestrow/Tools";
  struct Case {
    const char* id;
    std::optional<fs::path> folder;
  } cases[] = {
      {"gcf.fields", tools / "gcf"}, {"opgd", tools / "opgd"}, {".x", tools / "x"},   {"..x.y", tools / "x"},
      {"../x", std::nullopt},        {"a/b", std::nullopt},    {"", std::nullopt},    {"...", std::nullopt},
      {"a b", std::nullopt},         {"x\\y", std::nullopt},   {"gcf-2_a", tools / "gcf-2_a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToolCatalog::folderIn(tools, c.id), c.folder) << c.id;
}

}  // namespace
}  // namespace kestrow::run
