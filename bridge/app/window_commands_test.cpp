// The window commands as a host sends them through kestrow_call.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "app/product_info.h"
#include "app/testing_windows.h"
#include "toolkit/settings_store.h"

namespace kestrow::app::testing {
namespace {

// A file that cannot be opened counts as an empty object, so tests can ask about a member before
// anything has been stored. Text that is no JSON makes the parse throw, which fails the test.
Json settingsOnDisk(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return Json::object();
  return Json::parse(in);
}

// The result keeps the order in which the object yields its keys, and the tests compare it
// position by position with lists written alphabetically.
std::vector<std::string> names(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// The members of a reply with the contact members this build shows.
std::vector<std::string> withContact(std::vector<std::string> members) {
  // The contact members come from the product's own function, so the expected lists follow what it
  // returns. They are appended at the end, and the sort then moves them to their alphabetical
  // places.
  const Json contact = ProductInfo::contact(ProductInfo::website(), ProductInfo::address());
  for (auto it = contact.begin(); it != contact.end(); ++it) members.push_back(it.key());
  std::sort(members.begin(), members.end());
  return members;
}

// The steps share one session and one settings file, so their order matters. A first start reports
// the first launch and the next does not; choosing a language makes exactly one more start report
// it, now in that language.
TEST_F(WindowTest, StartSequenceOnAFreshSettingsFile) {
  struct Step {
    std::string request;
    std::string member;  // of the reply
    Json value;
  };
  // index 2 is Chinese, while the system (and so the session) is English.
  const Step steps[] = {
      {R"({"op":"start"})", "firstLaunch", true},
      {R"({"op":"start"})", "firstLaunch", false},
      {R"({"op":"welcome_language","index":2})", "relaunch", true},
      {R"({"op":"start"})", "firstLaunch", true},
      {R"({"op":"start"})", "firstLaunch", false},
  };
  // Both arrays run parallel to the steps. The null at index 2 marks the welcome_language request,
  // whose reply is not that of a start, so the checks on start members are skipped there and the
  // null in lang is never read.
  const Json asked[] = {true, false, nullptr, true, false};
  const char* lang[] = {"en", "en", nullptr, "zh-Hans", "zh-Hans"};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Json r = reply(steps[i].request);
    ASSERT_EQ(r.value("ok", false), true) << r.dump();
    ASSERT_TRUE(r.contains(steps[i].member)) << i << " " << r.dump();
    EXPECT_EQ(r.at(steps[i].member), steps[i].value) << i << " " << r.dump();
    if (!asked[i].is_null()) {
      EXPECT_EQ(names(r), (std::vector<std::string>{"askLanguage", "firstLaunch", "lang", "ok", "problem", "version"}));
      // The expectation above does not end the test when it fails. Skipping the row keeps at()
      // from throwing on an absent member, and the later steps still run.
      if (!r.contains("askLanguage") || !r.contains("lang") || !r.contains("problem")) continue;
      EXPECT_EQ(r.at("askLanguage"), asked[i]) << i << " " << r.dump();
      EXPECT_EQ(r.at("lang"), lang[i]) << i;
      EXPECT_TRUE(r.at("problem").is_null());
    }
  }
  const Json stored = settingsOnDisk(settingsFile());
  ASSERT_TRUE(stored.contains("language")) << stored.dump();
  EXPECT_EQ(stored.at("language"), "zh-Hans") << stored.dump();
  EXPECT_EQ(stored.value("welcomeShown", false), true) << stored.dump();
  // The fourth step's start has used up the mark that asked for another welcome, while the
  // language and welcomeShown stay stored.
  EXPECT_FALSE(stored.contains("welcomeLanguageChosen")) << stored.dump();
}

// Each row starts from the language the row before it left. "fr" and "zh-Hant" give zh-Hans
// because "zh" set it, and 42 gives en because "en-GB" did; moving a row changes what its
// neighbours must expect.
TEST_F(WindowTest, StartTakesTheLanguageTheHostAsksFor) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"op":"start","lang":"zh"})", "zh-Hans"},
      {R"({"op":"start","lang":"fr"})", "zh-Hans"},
      // Another script is no language of the catalogue: the language stays.
      {R"({"op":"start","lang":"zh-Hant"})", "zh-Hans"},
      {R"({"op":"start","lang":"en-GB"})", "en"},
      {R"({"op":"start","lang":42})", "en"},
      {R"({"op":"start","lang":"zh-Hans"})", "zh-Hans"},
  };
  for (const auto& [request, lang] : cases) EXPECT_EQ(reply(request)["lang"], lang) << request;
  // "" takes the stored language.
  EXPECT_EQ(reply(R"({"op":"welcome_language","index":2})")["ok"], true);
  EXPECT_EQ(reply(R"({"op":"start","lang":""})")["lang"], "zh-Hans");
  // The session was already in zh-Hans for the check above, which keeping the current language
  // would pass as well. With English stored instead, the empty text has to switch the session to
  // en.
  EXPECT_EQ(reply(R"({"op":"welcome_language","index":1})")["ok"], true);
  EXPECT_EQ(reply(R"({"op":"start","lang":""})")["lang"], "en");
  EXPECT_EQ(reply(R"({"op":"about"})")["title"], "About Kestrow");
}

TEST_F(WindowTest, WelcomeLanguageRelaunchesOnlyAnEmptySession) {
  reply(R"({"op":"start"})");
  struct Case {
    const char* setup;
    const char* undo;
  };
  // The layer has no undo and stays in the session, so its case must come last: no later case
  // could get back to an empty session and see the relaunch.
  const Case cases[] = {
      {R"({"op":"test.box"})", R"({"op":"test.box","clear":true})"},
      {R"({"op":"test.run"})", R"({"op":"test.run","clear":true})"},
      {R"({"op":"test.layer"})", nullptr},
  };
  for (const auto& c : cases) {
    reply(c.setup);
    // The choice is stored even when no relaunch follows. Only the mark for another welcome is
    // left out, since the running session carries on.
    EXPECT_EQ(reply(R"({"op":"welcome_language","index":2})")["relaunch"], false) << c.setup;
    EXPECT_EQ(settingsOnDisk(settingsFile())["language"], "zh-Hans") << c.setup;
    EXPECT_FALSE(settingsOnDisk(settingsFile()).contains("welcomeLanguageChosen")) << c.setup;
    // Index 0 removes it; one that is no whole number changes nothing (read
    // as 0, it removed it too).
    EXPECT_EQ(reply(R"({"op":"welcome_language","index":0})")["relaunch"], false);
    EXPECT_FALSE(settingsOnDisk(settingsFile()).contains("language"));
    reply(R"({"op":"welcome_language","index":2})");
    // The texts are spliced into the request unquoted, giving a fraction, a string and a null.
    // zh-Hans was stored just before, so a removal or a change would show on disk.
    for (const char* index : {"1.5", "\"2\"", "null"}) {
      const Json r = reply(std::string(R"({"op":"welcome_language","index":)") + index + "}");
      EXPECT_EQ(r["relaunch"], false);
      EXPECT_TRUE(r.contains("note")) << index;
      EXPECT_EQ(settingsOnDisk(settingsFile())["language"], "zh-Hans") << index;
    }
    // 2.0 is 2.
    reply(R"({"op":"welcome_language","index":0})");
    // Index 0 has just removed the language, so zh-Hans on disk can only come from this request.
    reply(R"({"op":"welcome_language","index":2.0})");
    EXPECT_EQ(settingsOnDisk(settingsFile())["language"], "zh-Hans");
    // An index past the list names no entry of it and changes nothing.
    for (const char* index : {"3", "-1"}) {
      // The list has three entries, 0 to 2, so 3 is the first index past its end and -1 lies just
      // before its start.
      EXPECT_EQ(reply(std::string(R"({"op":"welcome_language","index":)") + index + "}")["relaunch"], false);
      EXPECT_EQ(settingsOnDisk(settingsFile())["language"], "zh-Hans") << index;
    }
    if (c.undo) {
      // Emptied again, the session relaunches; the start clears the request.
      reply(c.undo);
      EXPECT_EQ(reply(R"({"op":"welcome_language","index":2})")["relaunch"], true) << c.undo;
      // Asking for English also puts the session back where the next case needs it: index 2 is a
      // change of language again, and no mark from this case is left in the file.
      EXPECT_EQ(reply(R"({"op":"start","lang":"en"})")["firstLaunch"], true);
    }
  }
  // The current language itself never asks for a relaunch.
  EXPECT_EQ(reply(R"({"op":"welcome_language","index":1})")["relaunch"], false);
  EXPECT_EQ(settingsOnDisk(settingsFile())["language"], "en");
}

TEST_F(WindowTest, WelcomeMembersAndCards) {
  reply(R"({"op":"start"})");
  const Json plain = reply(R"({"op":"welcome"})");
  EXPECT_EQ(names(plain), withContact({"cards", "heading", "ok", "sub", "title"}));
  const Json asked = reply(R"({"op":"welcome","askLanguage":true})");
  // The three extra members are languages, language and languageLabel. Language 0 is the entry
  // that follows the system, as this test has stored no choice.
  EXPECT_EQ(asked.size(), plain.size() + 3);
  EXPECT_EQ(asked.at("languages"), (Json{"Follow the system (English)", "English", "简体中文"}));
  EXPECT_EQ(asked.at("language"), 0);
  EXPECT_EQ(asked.at("languageLabel"), "Language");
  // A number is no Boolean: the reply is the plain one, with the member named.
  const Json numbered = reply(R"({"op":"welcome","askLanguage":1})");
  // The one extra member is mistyped, which lists the argument that was not accepted.
  EXPECT_EQ(numbered.size(), plain.size() + 1);
  EXPECT_EQ(numbered.at("mistyped").at("members"), (Json{"askLanguage"}));

  struct Card {
    const char* id;
    const char* time;
    const char* color;
  };
  const Card cards[] = {
      {"a_het", "About 90 s", "#ff7f00"},  // 90.5 rounds to even
      {"b_pattern", "About 0 s", "#377eb8"},    {"c_prediction", "About 0 s", "#4daf4a"},
      {"d_evaluation", "About 0 s", "#984ea3"}, {"e_data", "About 1000000 s", "#a65628"},
      {"f_none", "About 0 s", "accent"},
  };
  const Json& got = plain.at("cards");
  // The rows are compared by index, so the order of the cards is part of the check. The assertion
  // on the count comes first so that the loop never reads past the reply.
  ASSERT_EQ(got.size(), std::size(cards)) << got.dump();
  for (std::size_t i = 0; i < std::size(cards); ++i) {
    EXPECT_EQ(got[i]["id"], cards[i].id);
    EXPECT_EQ(got[i]["time"], cards[i].time) << cards[i].id;
    EXPECT_EQ(got[i]["color"], cards[i].color) << cards[i].id;
    EXPECT_EQ(got[i]["symbol"], "wrench");
    EXPECT_EQ(got[i]["title"], std::string("Tool ") + cards[i].id + " (" + cards[i].id + ")");
    EXPECT_EQ(names(got[i]), (std::vector<std::string>{"color", "id", "summary", "symbol", "time", "title"}));
  }
  EXPECT_EQ(got[0].at("summary"), "Strata");
  // A card without a summary still carries the member, as an empty text, so the six names checked
  // in the loop hold for every card.
  EXPECT_EQ(got[1].at("summary"), "");
}

// The settings reply of a child process whose affinity holds `cpus` CPUs.
Json settingsPinned(int cpus, const fs::path& config) {
  // The reply is computed in a forked child, so neither the narrowed affinity nor the changed
  // XDG_CONFIG_HOME reaches the test process. Null stands for a pipe that could not be made or a
  // child that did not exit with 0.
  int out[2];
  if (::pipe(out) != 0) return nullptr;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cpus; ++c) CPU_SET(c, &set);
    // The affinity is set before the command runs, so that the command sees the narrowed set. Exit
    // status 3 means the pinning was refused and 4 that the reply was not written whole.
    if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(3);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string text = call(R"({"op":"settings"})");
    const ssize_t written = ::write(out[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  // The loop ends when no write end of the pipe is open, which is why the parent closed its own
  // first. Reading comes before waitpid because a reply larger than the pipe's buffer would
  // otherwise block the child while the parent waits for it.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return nullptr;
  return Json::parse(text);
}

TEST_F(WindowTest, SettingsOfferTheActiveProcessors) {
  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  // The child pins itself to the first CPUs, which it must be allowed.
  int available = 0;
  while (available < CPU_SETSIZE && CPU_ISSET(available, &mine)) ++available;
  // Row cpus - 1 belongs to a child with that many CPUs. The list starts with the entry for all
  // cores, so two CPUs give three entries.
  const std::vector<std::vector<std::string>> offered = {{"All cores (1)", "1"}, {"All cores (2)", "1", "2"}};
  // available counts the allowed CPUs from 0 up to the first gap. If CPU 0 is not allowed it is 0
  // and no child is started; the checks on this process below still run.
  for (int cpus = 1; cpus <= std::min(available, 2); ++cpus) {
    const Json r = settingsPinned(cpus, home_.path() / "config");
    ASSERT_FALSE(r.is_null()) << cpus;
    EXPECT_EQ(r.at("threads"), Json(offered[static_cast<std::size_t>(cpus - 1)])) << r.dump();
    EXPECT_EQ(r.at("thread"), 0);
    EXPECT_EQ(r.size(), 10u);
  }
  const Json here = reply(R"({"op":"settings"})");
  EXPECT_EQ(here.at("threads").size(), static_cast<std::size_t>(CPU_COUNT(&mine)) + 1);
  EXPECT_EQ(here.at("labels"), (Json{"Language", "Threads for runs"}));
  // Reports are written in English in either language: the note promises no other.
  const std::string note = here.at("languageNote");
  EXPECT_NE(note.find("reports are always written in English"), std::string::npos) << note;
}

// Only the entries the window lists are stored: 2147483647 was kept and
// shown beside a list of a few entries.
TEST_F(WindowTest, SettingsSetStoresOnlyTheCountsTheWindowLists) {
  // The entry for all cores has index 0, so the last index equals the highest count offered. With
  // four CPUs the list has five entries, last is 4 and past is 5.
  const std::int64_t last = static_cast<std::int64_t>(reply(R"({"op":"settings"})").at("threads").size()) - 1;
  const std::string past = std::to_string(last + 1);
  const std::string lastText = std::to_string(last);
  struct Case {
    std::string request;
    Json stored;  // null: nothing stored yet
    bool refused;
  };
  // The rows build on each other: a refused request must leave the 1 stored by the second row. The
  // row ending in .0 shows that a whole number written as a fraction is accepted, for example 4.0
  // stored as 4.
  const Case cases[] = {
      {R"({"op":"settings_set"})", nullptr, false},
      {R"({"op":"settings_set","thread":1})", 1, false},
      {R"({"op":"settings_set","thread":-1})", 1, true},
      {R"({"op":"settings_set","thread":2147483648})", 1, true},
      {R"({"op":"settings_set","thread":2147483647})", 1, true},
      {R"({"op":"settings_set","thread":)" + past + "}", 1, true},
      {R"({"op":"settings_set","thread":"1"})", 1, true},
      {R"({"op":"settings_set","thread":1.5})", 1, true},
      {R"({"op":"settings_set","thread":)" + lastText + ".0}", last, false},
      {R"({"op":"settings_set","thread":0})", 0, false},
  };
  for (const auto& c : cases) {
    const Json r = reply(c.request.c_str());
    // A count that is none (a text, a fraction, one past the range) is
    // refused in the note, as every command says so.
    EXPECT_EQ(names(r), c.refused ? (std::vector<std::string>{"note", "ok"}) : (std::vector<std::string>{"ok"})) << r.dump();
    const Json stored = settingsOnDisk(settingsFile());
    EXPECT_EQ(stored.contains("threads") ? stored.at("threads") : Json(nullptr), c.stored) << c.request;
    // The window must show what the file holds; with nothing stored it shows entry 0.
    EXPECT_EQ(reply(R"({"op":"settings"})")["thread"], c.stored.is_null() ? Json(0) : c.stored) << c.request;
  }
}

TEST_F(WindowTest, LanguageChangeAsksOnlyWhenWorkCouldBeLost) {
  reply(R"({"op":"start"})");
  // An empty session has nothing to lose, so the reply holds neither a question nor a notice.
  EXPECT_EQ(reply(R"({"op":"language_change","index":2})"), (Json{{"ok", true}}));
  reply(R"({"op":"test.layer"})");
  const Json ask = reply(R"({"op":"language_change","index":2})");
  ASSERT_TRUE(ask.contains("ask")) << ask.dump();
  EXPECT_EQ(ask.at("ask").at("untitled"), true);
  EXPECT_EQ(ask.at("ask").at("question"), "Kestrow restarts in 简体中文. Save the project first?");
  EXPECT_EQ(ask.at("ask").at("text"), "Its layers, runs and results are lost unless you save it as a project.");
  EXPECT_EQ(ask.at("ask").at("buttons"), (Json{"Save", "Cancel", "Don’t Save"}));
  EXPECT_EQ(ask.at("ask").at("saveName"), "Untitled.kestrow");
  // The layer is still there, yet the reply now holds only the notice about the running tool: that
  // comes before the question about saving.
  reply(R"({"op":"test.box"})");
  const Json running = reply(R"({"op":"language_change","index":2})");
  EXPECT_EQ(names(running), (std::vector<std::string>{"ok", "running"}));
  EXPECT_EQ(running.at("running").at("title"), "A tool is running");
  EXPECT_EQ(running.at("running").at("buttons"), (Json{"Wait", "Cancel the Analysis"}));
}

TEST_F(WindowTest, LanguageApplyStopsOnAFailedSaveAndWhileABoxIsPresent) {
  reply(R"({"op":"start"})");
  reply(R"({"op":"test.layer"})");
  // A plain file stands where the save needs a folder, so the project cannot be written below it
  // whatever rights the user has.
  const fs::path file = home_.path() / "a-file";
  project::testing::writeBytes(file, "x");
  const Json failed = reply(R"({"op":"language_apply","index":2,"save":true,"path":)" +
                            Json((file / "p.kestrow").string()).dump() + "}");
  EXPECT_EQ(failed.at("relaunch"), false) << failed.dump();
  ASSERT_EQ(failed.at("effects").size(), 1u) << failed.dump();
  EXPECT_EQ(failed.at("effects")[0].at("alert").at("title"), "The project could not be saved");
  EXPECT_FALSE(settingsOnDisk(settingsFile()).contains("language"));
  // The effects were handed over once.
  EXPECT_EQ(reply(R"({"op":"language_apply","index":2,"save":false})")["effects"], Json::array());
  // The failed save above stored no language; this request saves nothing and goes through, so the
  // choice is stored only now.
  EXPECT_EQ(settingsOnDisk(settingsFile())["language"], "zh-Hans");

  reply(R"({"op":"test.box"})");
  const Json busy = reply(R"({"op":"language_apply","index":1})");
  EXPECT_EQ(busy.at("relaunch"), false);
  ASSERT_EQ(busy.at("effects").size(), 1u) << busy.dump();
  EXPECT_EQ(busy.at("effects")[0].at("alert").at("title"), "A tool is running");
  EXPECT_EQ(settingsOnDisk(settingsFile())["language"], "zh-Hans");
}

TEST_F(WindowTest, LanguageApplySavesIntoABundleFolder) {
  reply(R"({"op":"start"})");
  reply(R"({"op":"test.layer"})");
  // The extension is matched without regard to case, so this folder keeps its name. The .bundle
  // path below is saved under .kestrow instead.
  const fs::path target = home_.path() / "Saved.KESTROW";
  const Json r = reply(R"({"op":"language_apply","index":2,"save":true,"path":)" + Json(target.string()).dump() + "}");
  EXPECT_EQ(r.at("relaunch"), true) << r.dump();
  EXPECT_TRUE(fs::exists(target / "project.json"));
  const fs::path other = home_.path() / "Other.bundle";
  EXPECT_EQ(
      reply(R"({"op":"language_apply","index":2,"save":true,"path":)" + Json(other.string()).dump() + "}")["relaunch"],
      true);
  EXPECT_TRUE(fs::exists(home_.path() / "Other.kestrow" / "project.json"));
}

TEST_F(WindowTest, OneApplicationStateHoweverManyRequestsComeFirst) {
  // No start is sent first: these requests themselves are the first to need the application state.
  for (const char* request : {R"({"op":"run_cancel"})", R"({"op":"language_change"})", R"({"op":"welcome_language"})",
                              R"({"op":"run_cancel"})"}) {
    EXPECT_EQ(reply(request)["ok"], true) << request;
  }
  // The folders in the cache stand for the states created, so a second state made by a later
  // request would raise the count to 2.
  std::size_t bundles = 0;
  for (const auto& e : fs::directory_iterator(home_.path() / "cache" / "kestrow" / "Kestrow")) {
    if (e.is_directory()) ++bundles;
  }
  EXPECT_EQ(bundles, 1u);
}

TEST_F(WindowTest, MenuWordsAndRunCancelWithoutARun) {
  reply(R"({"op":"start"})");
  const Json function = Bridge::menuWords();
  EXPECT_EQ(function.size(), 82u);
  EXPECT_EQ(function.at("ok"), "OK");
  // The reply's own "ok" takes the place of the word: it comes as "okButton".
  const Json words = reply(R"({"op":"menu_words"})");
  // One more than the 82 words: the word "ok" moves to okButton and the reply adds its own "ok".
  EXPECT_EQ(words.size(), 83u);
  EXPECT_EQ(words.at("ok"), true);
  EXPECT_EQ(words.at("okButton"), "OK");
  EXPECT_EQ(words.at("zoomSelection"), words.at("tableZoom"));
  EXPECT_EQ(words.at("zoomSelection"), "Zoom to Selection");
  EXPECT_EQ(words.at("free"), reply(R"({"op":"welcome"})")["free"]);
  for (auto it = words.begin(); it != words.end(); ++it) {
    // "ok" is a Boolean here, and reading it as a string would throw.
    if (it.key() != "ok" && it.key() != "okButton") {
      EXPECT_FALSE(it.value().get<std::string>().empty()) << it.key();
    }
  }
  EXPECT_EQ(reply(R"({"op":"run_cancel"})"), (Json{{"ok", true}, {"running", false}}));

  EXPECT_EQ(reply(R"({"op":"start","lang":"zh"})")["lang"], "zh-Hans");
  // The words follow the language set by the latest start.
  EXPECT_EQ(reply(R"({"op":"menu_words"})")["zoomSelection"], "缩放至所选");
}

TEST_F(WindowTest, AboutAndLicencesReplies) {
  reply(R"({"op":"start"})");
  const Json about = reply(R"({"op":"about"})");
  EXPECT_EQ(names(about), withContact({"head", "licences", "markdown", "ok", "text", "title"}));
  EXPECT_EQ(about.at("head"), "Kestrow " + reply(R"({"op":"version"})")["app"].get<std::string>() + " (Linux)");
  // Searching backwards from position 0 can match only at the very beginning, so this checks how
  // the text starts.
  EXPECT_EQ(about.at("markdown").get<std::string>().rfind("### How to cite\n\n", 0), 0u);
  const Json licences = reply(R"({"op":"licences"})");
  EXPECT_EQ(licences.at("title"), "Licences");
  EXPECT_TRUE(licences.at("files").is_array());
}

}  // namespace
}  // namespace kestrow::app::testing
