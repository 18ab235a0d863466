// The licence window and the about window as a host shows them, from the
// library in the build tree and from an installed copy: the GPL text, the
// notice, each component's licence and the component list come from the
// files shipped beside the program, not from anything the library holds.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "app/host/testing_host.h"

namespace kestrow::host_testing {
namespace {

const fs::path kSource = KESTROW_SOURCE_DIR;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Component {
  std::string name, version;
  // 0: the components, 1: the libraries GDAL loads, 2: the C and C++ runtime,
  // 3: the data sets
  int table;
};

// The rows of the component list's tables, read as a person reads them.
std::vector<Component> components() {
  std::vector<Component> out;
  std::istringstream in(fileText(kSource / "docs" / "THIRD_PARTY.md"));
  bool header = true;
  int table = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) header = true;
    if (line.empty() || line[0] != '|') continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    if (header) ++table;
    if (header || cells[0].find_first_not_of('-') == std::string::npos) {
      header = false;
      continue;
    }
    out.push_back({cells[0], cells[1], table});
  }
  return out;
}

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "kestrow-licences-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// One request per line through a command-line host, with fresh settings and
// nothing in the environment that points at the checkout.
std::vector<Reply> ask(const std::vector<std::string>& hostAndLibrary, const fs::path& home,
                       const std::optional<fs::path>& catalogue) {
  for (const char* name : {"MORVEX_TOOLS", "MORVEX_I18N", "MORVEX_WORKER"}) unsetenv(name);
  if (catalogue) setenv("MORVEX_I18N", catalogue->c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("LANGUAGE", "en", 1);
  std::vector<std::string> args = hostAndLibrary;
  for (const char* r : {R"({"op":"licences"})", R"({"op":"about"})", R"({"op":"version"})"}) args.push_back(r);
  const ProgramRun run = runProgram(args);
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<Reply> replies;
  for (const auto& line : lines(run.out)) replies.push_back(parsedReply(line));
  EXPECT_EQ(replies.size(), 3u) << run.out;
  replies.resize(3);
  return replies;
}

void expectShippedTexts(const std::vector<Reply>& replies) {
  ASSERT_EQ(replies[0]["ok"], true) << replies[0].dump();
  std::map<std::string, Reply> files;
  for (const auto& f : replies[0]["files"]) files[f["file"].get<std::string>()] = f;

  ASSERT_TRUE(files.count("Kestrow-LICENSE.txt")) << replies[0].dump().substr(0, 400);
  const std::string gpl = files["Kestrow-LICENSE.txt"]["text"];
  EXPECT_EQ(gpl, fileText("/usr/share/common-licenses/GPL-3"));
  EXPECT_NE(gpl.find("GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"), std::string::npos);
  ASSERT_TRUE(files.count("Kestrow-NOTICE.txt"));
  EXPECT_EQ(files["Kestrow-NOTICE.txt"]["text"], fileText(kSource / "NOTICE"));
  EXPECT_EQ(replies[0]["files"][0]["file"], "Kestrow-LICENSE.txt");
  EXPECT_EQ(replies[0]["files"][0]["title"], "Kestrow licence (GNU GPL 3.0)");
  EXPECT_EQ(replies[0]["files"][1]["file"], "Kestrow-NOTICE.txt");

  const auto listed = components();
  std::size_t shown = 0;
  for (const auto& c : listed) {
    if (c.table != 0 && c.table != 2) continue;
    const std::string file = c.name + ".txt";
    ASSERT_TRUE(files.count(file)) << file;
    EXPECT_EQ(files[file]["title"], c.name);
    EXPECT_EQ(files[file]["text"], fileText(kSource / "licenses" / file)) << file;
    EXPECT_NE(files[file]["text"].get<std::string>().find("Copyright"), std::string::npos) << file;
    ++shown;
  }
  ASSERT_GE(shown, 16u);
  // The runtime every program loads is listed; what only the tests and the
  // benchmarks use is not shipped, so neither listed nor shown.
  for (const char* runtime : {"libc6", "libgcc-s1", "libstdc++6"}) {
    const auto isRuntime = [&](const Component& c) { return c.name == runtime && c.table == 2; };
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), isRuntime)) << runtime;
  }
  for (const char* unshipped : {"GoogleTest", "GoogleBenchmark", "libgtest-dev", "libbenchmark-dev"}) {
    EXPECT_FALSE(files.count(std::string(unshipped) + ".txt")) << unshipped;
    EXPECT_EQ(replies[1].dump().find(unshipped), std::string::npos) << unshipped;
  }
  // Every common licence text a shipped file points to travels with it, so a
  // copy on another machine shows the text, not a path of this one.
  std::vector<std::string> texts;
  for (const auto& [file, entry] : files) texts.push_back(entry["text"]);
  for (const auto& entry : fs::directory_iterator(kSource / "licenses" / "through-gdal"))
    texts.push_back(fileText(entry.path()));
  std::set<std::string> pointed;
  for (const std::string& text : texts) {
    for (std::size_t at = text.find("/usr/share/common-licenses/"); at != std::string::npos;
         at = text.find("/usr/share/common-licenses/", at + 1)) {
      std::size_t begin = at + std::string("/usr/share/common-licenses/").size(), end = begin;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                   text[end] == '.' || text[end] == '+'))
        ++end;
      std::string name = text.substr(begin, end - begin);
      while (!name.empty() && name.back() == '.') name.pop_back();
      if (!name.empty() && fs::is_regular_file("/usr/share/common-licenses/" + name)) pointed.insert(name);
    }
  }
  EXPECT_TRUE(pointed.count("Apache-2.0") && pointed.count("GPL-2") && pointed.count("LGPL-2.1"));
  for (const auto& name : pointed) {
    ASSERT_TRUE(files.count(name + ".txt")) << name;
    EXPECT_EQ(files[name + ".txt"]["text"], fileText("/usr/share/common-licenses/" + name)) << name;
  }
  // The two own texts, the components and the common texts; GDAL's own
  // libraries keep theirs in a sub-folder the window does not list.
  EXPECT_EQ(files.size(), shown + pointed.size() + 2);

  ASSERT_EQ(replies[1]["ok"], true);
  const std::string about = replies[1].dump();
  for (const auto& c : listed) {
    EXPECT_NE(about.find("**" + c.name + "  " + c.version + "**"), std::string::npos) << c.name;
  }

  std::string version = fileText(kSource / "VERSION");
  version.erase(version.find_last_not_of("\n ") + 1);
  EXPECT_EQ(replies[2]["app"], version);
}

TEST(KestrowLicencesHostTest, TheBuildTreeReadsTheCheckoutsTexts) {
  Folder home;
  expectShippedTexts(
      ask({KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY}, home.path, kSource / "Resources" / "i18n"));
}

// The build tree's install script, as "cmake --install" runs it, but with its
// list of the installed files written into `folder`, not into the build tree.
fs::path installScript(const fs::path& folder) {
  std::string script = fileText(fs::path(KESTROW_BINARY_DIR) / "cmake_install.cmake");
  const std::string list = "file(WRITE \"" KESTROW_BINARY_DIR "/${CMAKE_INSTALL_MANIFEST}\"";
  const std::size_t at = script.find(list);
  EXPECT_NE(at, std::string::npos) << "the install script writes no list of installed files";
  if (at != std::string::npos) {
    script.replace(at, list.size(), "file(WRITE \"" + folder.string() + "/${CMAKE_INSTALL_MANIFEST}\"");
  }
  writeFile(folder / "cmake_install.cmake", script);
  return folder / "cmake_install.cmake";
}

TEST(KestrowLicencesHostTest, AnInstalledCopyReadsTheTextsBesideIt) {
  Folder prefix;
  const ProgramRun install = runProgram({KESTROW_CMAKE, "-DCMAKE_INSTALL_PREFIX=" + (prefix.path / "inst").string(),
                                         "-P", installScript(prefix.path).string()});
  ASSERT_EQ(install.status, 0) << install.out;
  const fs::path folder = prefix.path / "inst" / "lib" / "kestrow";
  for (const char* name : {"libKestrowBridge.so", "morvexworker", "cpuprobe", "kestrow-cli", "LICENSE", "NOTICE",
                           "VERSION", "licenses/THIRD_PARTY.md", "i18n/en.json", "i18n/zh-Hans.json"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
  }
  std::size_t gdalLibraries = 0;
  for (const auto& c : components()) {
    if (c.table != 1) continue;
    EXPECT_EQ(fileText(folder / "licenses" / "through-gdal" / (c.name + ".txt")),
              fileText("/usr/share/doc/" + c.name + "/copyright"))
        << c.name;
    ++gdalLibraries;
  }
  EXPECT_GE(gdalLibraries, 20u);
  // Moved away from the build tree, the copy knows no checkout: everything
  // it shows lies beside it.
  const fs::path moved = prefix.path / "app";
  fs::rename(folder, moved);
  Folder home;
  const auto replies = ask({(moved / "kestrow-cli").string()}, home.path, std::nullopt);
  expectShippedTexts(replies);
  // The catalogue beside the copy renders the window's own words.
  EXPECT_EQ(replies[0]["title"], "Licences") << replies[0]["title"];
}

}  // namespace
}  // namespace kestrow::host_testing
