// The host's own windows through the command-line host: the start sequence
// across a relaunch, then every window in the language chosen; and the
// command-line host's exit status, which scripts read.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/host/testing_host.h"

namespace kestrow::host_testing {
namespace {

struct Home {
  Home() {
    std::string pattern = (fs::temp_directory_path() / "kestrow-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
    setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
    setenv("LANGUAGE", "en", 1);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::vector<Reply> session(const std::vector<std::string>& requests) {
  std::vector<std::string> args = {KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY};
  args.insert(args.end(), requests.begin(), requests.end());
  const ProgramRun run = runProgram(args);
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<Reply> replies;
  for (const auto& line : lines(run.out)) replies.push_back(parsedReply(line));
  EXPECT_EQ(replies.size(), requests.size()) << run.out;
  replies.resize(requests.size());
  return replies;
}

TEST(KestrowCliWindowsTest, StartWelcomeRelaunchAndEveryWindowInBothLanguages) {
  Library::shared();  // the catalogue and tools folders for the child
  Home home;
  const auto first = session({R"({"op":"start"})", R"({"op":"welcome","askLanguage":true})",
                              R"({"op":"welcome_language","index":2})", R"({"op":"about"})"});
  EXPECT_EQ(first[0]["lang"], "en");
  EXPECT_EQ(first[0]["firstLaunch"], true);
  EXPECT_EQ(first[0]["askLanguage"], true);
  EXPECT_EQ(first[1]["title"], "Welcome to Kestrow");
  EXPECT_EQ(first[1]["languages"][2], "简体中文");
  EXPECT_EQ(first[2]["relaunch"], true);
  // The choice waits for the relaunch.
  EXPECT_EQ(first[3]["title"], "About Kestrow");

  const std::vector<std::string> windows = {R"({"op":"start"})",    R"({"op":"about"})",      R"({"op":"licences"})",
                                            R"({"op":"settings"})", R"({"op":"menu_words"})", R"({"op":"run_cancel"})"};
  const auto second = session(windows);
  EXPECT_EQ(second[0]["lang"], "zh-Hans");
  EXPECT_EQ(second[0]["firstLaunch"], true);
  EXPECT_EQ(second[0]["askLanguage"], true);
  EXPECT_EQ(second[1]["title"], "关于 Kestrow");
  EXPECT_NE(second[1]["markdown"].get<std::string>().find("### 引用方式\n\n"), std::string::npos);
  EXPECT_EQ(second[2]["title"], "许可证");
  EXPECT_EQ(second[3]["title"], "设置");
  EXPECT_EQ(second[3]["language"], 2);
  EXPECT_EQ(second[4]["zoomSelection"], "缩放至所选");
  EXPECT_EQ(second[4].size(), 83u);
  EXPECT_EQ(second[5]["running"], false);

  const auto third = session(windows);
  EXPECT_EQ(third[0]["firstLaunch"], false);
  EXPECT_EQ(third[0]["askLanguage"], false);
  EXPECT_EQ(third[4]["zoomSelection"], "缩放至所选");

  const auto english = session({R"({"op":"start","lang":"en"})", R"({"op":"settings"})", R"({"op":"menu_words"})"});
  EXPECT_EQ(english[1]["title"], "Settings");
  EXPECT_EQ(english[2]["zoomSelection"], "Zoom to Selection");
}

// The command-line host copied into an empty folder, without MORVEX_TOOLS:
// no packed tools file and no Tools folder where they are looked for.
TEST(KestrowCliWindowsTest, MissingToolsAreReportedWithWhereTheyWereLookedFor) {
  Library::shared();
  Home home;
  const fs::path folder = home.path / "app";
  fs::create_directories(folder);
  const fs::path cli = folder / "kestrow-cli";
  fs::copy_file(KESTROW_CLI, cli);
  const std::string tools = std::getenv("MORVEX_TOOLS") ? std::getenv("MORVEX_TOOLS") : "";
  unsetenv("MORVEX_TOOLS");
  const ProgramRun run = runProgram({cli.string(), "--lib", KESTROW_BRIDGE_LIBRARY, R"({"op":"start","lang":"en"})",
                                     R"({"op":"tools"})", R"({"op":"start","lang":"zh"})", R"({"op":"tools"})"});
  if (!tools.empty()) setenv("MORVEX_TOOLS", tools.c_str(), 1);
  std::vector<Reply> replies;
  for (const auto& line : lines(run.out)) replies.push_back(parsedReply(line));
  ASSERT_EQ(replies.size(), 4u) << run.out;
  const std::vector<std::pair<std::string, std::string>> where = {{"folder", folder.string()}, {"fileName", "kestrow.dat"}};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string language = i < 2 ? "en" : "zh-Hans";
    EXPECT_EQ(replies[i]["problem"], wording("runkit.locations.kestrow_found_no_tools.93b550", where, language)) << i;
  }
  EXPECT_EQ(replies[1]["tools"], Reply::array());
}

// A settings file over the store's 4 MB cap that holds the user's language:
// the start says it could not be read and where the file was kept, the file is
// kept byte for byte, and the settings written afterwards hold whole numbers.
TEST(KestrowCliWindowsTest, AnUnreadableSettingsFileIsKeptAsideAndNamed) {
  Library::shared();
  Home home;
  const fs::path folder = home.path / "config" / "kestrow";
  fs::create_directories(folder);
  const std::string big = "{\"language\": \"zh-Hans\", \"padding\": \"" + std::string(5u << 20, 'x') + "\"}\n";
  writeFile(folder / "settings.json", big);

  const auto first = session({R"({"op":"start"})", R"({"op":"settings_set","thread":5})"});
  fs::path kept;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("settings-unread-", 0) == 0) kept = entry.path();
  }
  ASSERT_FALSE(kept.empty());
  // The problem may also name tools the shared tools folder holds damaged.
  const std::string told = wording("toolkit.settingsstore.your_settings_file_could_not.4a7d19",
                                   {{"file", kept.filename().string()}, {"folder", folder.string()}}, "en");
  ASSERT_TRUE(first[0]["problem"].is_string()) << first[0].dump();
  EXPECT_NE(first[0]["problem"].get<std::string>().find(told), std::string::npos) << first[0].dump();
  EXPECT_EQ(first[0]["lang"], "en");
  std::ifstream in(kept, std::ios::binary);
  const std::string keptBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(keptBytes == big) << "kept whole";

  std::ifstream fresh(folder / "settings.json");
  const std::string written((std::istreambuf_iterator<char>(fresh)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("\"threads\": 5"), std::string::npos) << written;
  EXPECT_EQ(written.find("5.0"), std::string::npos) << written;

  // Told once: the next start reads the new file.
  const auto second = session({R"({"op":"start"})", R"({"op":"settings"})"});
  const std::string again = second[0]["problem"].is_string() ? second[0]["problem"].get<std::string>() : "";
  EXPECT_EQ(again.find(wording("toolkit.settingsstore.your_settings_file_could_not.4a7d19", {}, "en").substr(0, 30)),
            std::string::npos)
      << again;
}

TEST(KestrowCliWindowsTest, TheExitStatusSaysWhetherEveryReplyWasOK) {
  Library::shared();
  Home home;
  struct Case {
    std::vector<std::string> requests;
    int status;
  };
  const std::vector<Case> cases = {
      {{R"({"op":"version"})"}, 0},
      // A long state reply, whose "ok" sits between members holding objects.
      {{R"({"op":"new_project"})", R"({"op":"state"})", R"({"op":"tool","tool":"alpha"})"}, 0},
      {{R"({"op":"version"})", R"({"op":"no_such_command"})"}, 1},
      {{R"({"op":"no_such_command"})", R"({"op":"version"})"}, 1},
      {{"not a request"}, 1},
      // A tool this installation lacks is refused, not shown as an empty panel.
      {{R"({"op":"version"})", R"({"op":"tool","tool":"opgd"})"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY};
    args.insert(args.end(), c.requests.begin(), c.requests.end());
    const ProgramRun run = runProgram(args);
    EXPECT_EQ(run.status, c.status) << c.requests.back() << "\n" << run.out;
    // Every request still gets its reply line.
    EXPECT_EQ(lines(run.out).size(), c.requests.size()) << run.out;
  }
}

// The about window's English reads as every other English text: an
// apostrophe between letters is the curly one ("R’s sp package", "the
// library’s files"), in its credits of data and components too.
TEST(KestrowCliWindowsTest, TheAboutTextsApostrophesAreCurly) {
  const auto replies = session({R"({"op":"start","lang":"en"})", R"({"op":"about"})"});
  const std::string markdown = replies[1]["markdown"];
  ASSERT_NE(markdown.find("R\u2019s sp package"), std::string::npos) << markdown.substr(0, 600);
  for (std::size_t at = markdown.find('\''); at != std::string::npos; at = markdown.find('\'', at + 1)) {
    const bool between = at > 0 && at + 1 < markdown.size() && std::isalpha(static_cast<unsigned char>(markdown[at - 1])) &&
                         std::isalpha(static_cast<unsigned char>(markdown[at + 1]));
    EXPECT_FALSE(between) << markdown.substr(at < 40 ? 0 : at - 40, 80);
  }
}

}  // namespace
}  // namespace kestrow::host_testing
