// The tutorial panel in this process: the guide in the interface language
// with its English fallback, the guards of the load button and a tool id that
// cannot name the project's copy folder.
#include "app/tutorial_panel.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/testing_app.h"
#include "project/testing_project.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::testing::TempFolder;
using toolkit::L;

// KESTROW_SOURCE_DIR is a macro the build has to define. The tests only copy out of this folder,
// so the checked-in data stays as it is.
const fs::path kTutorial = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tutorial";

// Replaces a file that is already there, because opening an ofstream truncates it. The temporary
// stream closes at the end of its statement, so the text is on disk before the next line runs.
void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The argument is pasted between the brackets of the data array: an empty string gives a tutorial
// with no data, kMeuse one with a single file. Runs and expected results stay empty, so only
// loading and the guide are exercised.
std::string tutorialJSON(const std::string& data) {
  return R"({"schema":"kestrow.tutorial/1","tool":"opgd","title":{"en":"Zinc","zh":"锌"},"estimatedSeconds":2.5,)"
         R"("guide":{"en":"guide.en.md","zh":"guide.zh.md"},"data":[)" + data +
         R"(],"runs":[],"steps":[],"expected":[],"tolerance":{"relative":0}})";
}
const std::string kMeuse = R"({"id":"meuse","path":"meuse.csv","csv":{"x":"x","y":"y","crs":"EPSG:28992"}})";

class TutorialPanelTest : public ::testing::Test {
 protected:
  // The test home is set before the App is built, so that anything the App looks up there during
  // construction falls inside the temporary folder.
  void SetUp() override {
    testing::useTestHome(home.path());
    app = std::make_unique<App>(lock, nullptr);
    folder = home.path() / "tutorial";
    fs::create_directories(folder);
    fs::copy_file(kTutorial / "meuse.csv", folder / "meuse.csv");
    // The Chinese guide named in tutorial.json is left out on purpose: the fallback to English can
    // only be seen while it is absent.
    writeText(folder / "guide.en.md", "# English guide\n");
    writeText(folder / "tutorial.json", tutorialJSON(kMeuse));
  }
  // The language and the loading flag belong to the whole process. An ASSERT that leaves a test
  // early would otherwise hand its values to the next test.
  void TearDown() override {
    toolkit::Language::setCurrent(toolkit::Language::en());
    TutorialPanel::loadingExample = false;
  }
  // Giving the folder directly skips the look-up of the tool's folder, so any id can be tried,
  // even one no tool has. The session reads tutorial.json here, so a test must rewrite that file
  // before calling this.
  std::shared_ptr<TutorialPanel> panel(const std::string& id = "opgd") {
    auto p = TutorialPanel::make(TutorialSession(id, folder, app->document), app->runner, app->workspace, app->document);
    p->onEffect = [this](const toolkit::Json& e) { effects.push_back(e); };
    p->onExampleLoaded = [this] { ++loaded; };
    return p;
  }
  fs::path copies() const { return app->workspace.bundle().url() / "data"; }

  // Members are destroyed in reverse order, so the App goes first, while the mutex it was given
  // and the folder it works in still exist.
  TempFolder home;
  std::mutex lock;
  std::unique_ptr<App> app;
  fs::path folder;
  std::vector<toolkit::Json> effects;
  int loaded = 0;
};

TEST_F(TutorialPanelTest, TheGuideFollowsTheInterfaceLanguageAndFallsBackToEnglish) {
  auto p = panel();
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  p->showGuide();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["guide"]["markdown"], "# English guide\n");
  // The title comes from tutorial.json and not from the guide file, so it is Chinese even above
  // the English text.
  EXPECT_EQ(effects[0]["guide"]["title"], "锌");
  EXPECT_EQ(effects[0]["guide"]["folder"], folder.string());
  // The same panel finds this file on the next press: the guide is looked up each time it is
  // shown.
  writeText(folder / "guide.zh.md", "# 中文指南\n");
  p->showGuide();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[1]["guide"]["markdown"], "# 中文指南\n");
  // A guide that is no regular file is no guide: the alert names it.
  fs::remove(folder / "guide.zh.md");
  fs::remove(folder / "guide.en.md");
  fs::create_directory(folder / "guide.en.md");
  p->showGuide();
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_FALSE(effects[2].contains("guide"));
  EXPECT_EQ(effects[2]["alert"]["title"], L("morvex.tutorialpanel.the_guide_could_not_be_opened.72e827").text());
  EXPECT_EQ(effects[2]["alert"]["text"],
            L("toolkit.filefailure.cannot_be_read_a_folder.a19832", {{"file", "guide.en.md"}}).text());
}

// A guide behind a link out of the tutorial folder (to /etc/passwd, say) is
// not shown: the alert says why, in the interface language.
TEST_F(TutorialPanelTest, AGuideBehindALinkOutOfTheFolderIsNotShown) {
  fs::remove(folder / "guide.en.md");
  fs::create_symlink("/etc/passwd", folder / "guide.en.md");
  auto p = panel();
  for (const toolkit::Language& language : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
    toolkit::Language::setCurrent(language);
    effects.clear();
    p->showGuide();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_FALSE(effects[0].contains("guide")) << effects[0].dump();
    EXPECT_EQ(effects[0]["alert"]["title"], L("morvex.tutorialpanel.the_guide_could_not_be_opened.72e827").text());
    EXPECT_EQ(effects[0]["alert"]["text"],
              L("runkit.toolcatalog.leads_outside_its_tool_folder.5d1e07", {{"name", "guide.en.md"}}).text());
  }
}

TEST_F(TutorialPanelTest, TheLoadButtonDoesNothingWhileALoadIsUnderWayOrWhenTheOwnerSaysNo) {
  auto p = panel();
  // Says no to exactly this panel's id, so the refusal also proves that the panel passes its own
  // id to the owner.
  p->onLoadExample = [](const std::string& id) { return id != "opgd"; };
  p->load();
  EXPECT_FALSE(fs::exists(copies())) << "refused before anything is copied";
  EXPECT_EQ(loaded, 0);

  p->onLoadExample = nullptr;
  // The flag is static, so setting it by hand looks to this panel just like another panel's load
  // in progress.
  TutorialPanel::loadingExample = true;
  p->load();
  EXPECT_FALSE(fs::exists(copies()));
  TutorialPanel::loadingExample = false;

  p->load();
  EXPECT_TRUE(p->session.isLoaded());
  EXPECT_TRUE(fs::exists(copies() / "opgd/meuse.csv"));
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(app->workspace.isExample);
  EXPECT_EQ(app->workspace.exampleID, "opgd");
  EXPECT_FALSE(TutorialPanel::loadingExample);
  p->load();
  EXPECT_EQ(loaded, 1) << "a loaded example is not loaded again";
  EXPECT_EQ(app->document.layers().size(), 1u);
}

TEST_F(TutorialPanelTest, AFailedLoadAlertsAndClearsTheFlagAndAToolIdOutsideTheAllowListCopiesNothing) {
  // The session still constructs, since it reads only tutorial.json; the missing data file shows
  // up when load() runs.
  fs::remove(folder / "meuse.csv");
  auto p = panel();
  p->load();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_TRUE(effects[0].contains("alert"));
  EXPECT_FALSE(TutorialPanel::loadingExample);
  EXPECT_EQ(loaded, 0);
  EXPECT_FALSE(app->workspace.isExample);

  fs::copy_file(kTutorial / "meuse.csv", folder / "meuse.csv");
  // With the data file back, the id is the only obstacle left: copyFolder() gives no folder for
  // it.
  auto escaping = panel("../../escape");
  escaping->load();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_TRUE(effects[1].contains("alert"));
  EXPECT_TRUE(app->document.layers().empty());
  // Joined unchecked, data/../../escape would climb out of data and then out of the project,
  // ending beside the bundle, which is the place looked at here.
  EXPECT_FALSE(fs::exists(app->workspace.bundle().url().parent_path() / "escape"));
  // The missing file was found before anything was copied: no folder either.
  EXPECT_FALSE(fs::exists(copies()));
}

TEST_F(TutorialPanelTest, ATutorialWithoutDataStaysUnloadedYetEachPressMarksTheExample) {
  writeText(folder / "tutorial.json", tutorialJSON(""));
  auto p = panel();
  UIActions actions;
  for (int press = 1; press <= 2; ++press) {
    p->load();
    // isLoaded() is false for an empty data list, so the second press is not turned away and the
    // count goes from 1 to 2.
    EXPECT_EQ(loaded, press);
  }
  EXPECT_TRUE(app->workspace.isExample);
  const auto nodes = p->describe(UI{actions});
  ASSERT_GE(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]["style"], "note") << "without a summary the page starts with the computation time";
  // The tutorial's estimate of 2.5 seconds is expected to read “2 s”.
  EXPECT_NE(nodes[0]["text"].get<std::string>().find("2 s"), std::string::npos) << nodes[0]["text"];
  EXPECT_TRUE(nodes[1]["items"][0]["enabled"]);
}

}  // namespace
}  // namespace kestrow::app
