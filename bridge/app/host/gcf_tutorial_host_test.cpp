// A new user walking the tutorial that ships with the gcf toolset, as a host
// drives it: the page, the samples and the grid copied and loaded, the three
// steps of the flow run in order through the real worker, each to the green
// self-check, in both interface languages, and the saved project reopened as
// the tutorial on its last step. The reference tables themselves are checked
// against R here too.
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_changed_tutorial_host.h"
#include "app/host/testing_flow_host.h"
#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

const fs::path kTutorial = tutorialFolder("gcf");

// gcf as it ships: its manifest and its tutorial.
void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "gcf"); }

namespace {

const nlohmann::json& document() {
  static const nlohmann::json d = tutorialDocument("gcf");
  return d;
}
std::string stepText(std::size_t i, const std::string& language) {
  return shown(document()["steps"][i]["text"], language);
}
// The tutorial's steps by their place: the flow step they note or show the
// results of, from their tool and highlight.
struct Placed {
  std::size_t index;
  std::string highlight;
};
std::vector<Placed> stepsAt(int flowStep, bool results) {
  std::vector<Placed> out;
  for (std::size_t i = 0; i < document()["steps"].size(); ++i) {
    const nlohmann::json& step = document()["steps"][i];
    const std::string h = step["highlight"];
    if (h == "load" || flowStepOf(document(), step) != static_cast<std::size_t>(flowStep)) continue;
    if (isResultStep(step) == results) out.push_back({i, h});
  }
  return out;
}

// On the shown flow step: its notes, a frame round every control they point
// at, and after its run the green self-check and its result sentences, the
// outputs' ones as links.
void expectNotes(const Reply& s, int flowStep, const std::string& language) {
  std::size_t pointed = 0;
  for (const Placed& p : stepsAt(flowStep, false)) {
    EXPECT_NE(containing(nodes(s), "label", stepText(p.index, language)), nullptr) << stepText(p.index, language);
    pointed += p.highlight.starts_with("param:");
  }
  EXPECT_EQ(framedBoxes(nodes(s)), pointed) << "step " << flowStep;
}
void expectResults(const Reply& s, int flowStep, const std::string& language) {
  EXPECT_EQ(selfCheck(s), "green") << "step " << flowStep;
  for (const Placed& p : stepsAt(flowStep, true)) {
    const Reply* sentence = withText(nodes(s), "label", stepText(p.index, language));
    ASSERT_NE(sentence, nullptr) << stepText(p.index, language);
    EXPECT_EQ((*sentence)["style"], p.highlight == "results" ? "body" : "link");
  }
}

// Runs every step of the tutorial's flow that runs a tool, in order, each to
// the green self-check; answers the last state.
Reply runFlowSteps(Reply s, const std::string& language = "en") {
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(marks(s).size(), 3u);
    expectNotes(s, step, language);
    EXPECT_EQ(problem(s), "") << "step " << step;
    s = runFrom(s);
    expectResults(s, step, language);
    EXPECT_EQ(marks(s)[step], "done");
    if (step < 2) s = act(action(withID(nodes(s), "next")));
  }
  EXPECT_EQ(withID(nodes(s), "next"), nullptr) << "the flow ends with the prediction";
  return s;
}

// The walk of a new user in one interface language ("en" or "zh-Hans").
void walk(const std::string& lang) {
  const std::string language = documentLanguage(lang);
  ASSERT_EQ(send({{"op", "set_language"}, {"lang", lang}})["lang"], lang);

  const Reply tools = send({{"op", "tools"}});
  EXPECT_TRUE(listsTutorial(tools, "gcf")) << tools.dump().substr(0, 2000);

  Reply s = send({{"op", "tutorial"}, {"tool", "gcf"}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const Reply& page = nodes(s);
  ASSERT_GE(page.size(), 3u) << page.dump();
  EXPECT_EQ(page[0]["text"], shown(document()["summary"], language));
  EXPECT_NE(withText(page, "label", stepText(0, language)), nullptr) << page.dump();
  EXPECT_NE(withText(page, "label", stepText(1, language)), nullptr) << page.dump();

  // The guide in the interface language, before anything is loaded.
  const std::vector<Reply> guides = effects(act(action(withID(page, "guide"))), "guide");
  ASSERT_EQ(guides.size(), 1u);
  EXPECT_EQ(guides[0]["title"], shown(document()["title"], language));
  EXPECT_EQ(guides[0]["markdown"], readText(kTutorial / document()["guide"][language].get<std::string>()));

  s = act(action(withID(nodes(send({{"op", "state"}})), "load-example")));
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(layerNames(s), (std::vector<std::string>{"Meuse grid", "Meuse samples"}));
  EXPECT_EQ(marks(s), (std::vector<std::string>{"none", "none", "none"}));
  EXPECT_EQ(selected(withID(nodes(s), "param:grid")), "Meuse grid");

  s = runFlowSteps(s, language);
  expectTutorialChartsReadable("gcf", lang);
  const Reply* check = withID(nodes(s), "self-check");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ((*check)["text"], wording("kestrowbridge.tutorialpanel.matches_the_reference_results_this.dbc2ef", {}, lang));
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
}

TEST(KestrowGcfTutorialHostTest, ANewUserRunsTheThreeStepsToTheGreenSelfCheckInEnglish) { walk("en"); }

TEST(KestrowGcfTutorialHostTest, ANewUserRunsTheThreeStepsToTheGreenSelfCheckInChinese) { walk("zh-Hans"); }

TEST(KestrowGcfTutorialHostTest, TheSavedExampleReopensAsTheTutorialOnItsStepAndRunsAgain) {
  Reply s = savedAndReopened("gcf", "meuse gcf", [](Reply loaded) { return runFlowSteps(loaded); });
  // The newest run is the prediction: the panel reopens on its step, with
  // every step done and its self-check green.
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  EXPECT_EQ((*stepbar(s))["selected"], 2) << stepbar(s)->dump();
  expectResults(s, 2, "en");

  // Continuing: the first step again, then the two after it.
  s = toStep(s, 0);
  EXPECT_EQ(selfCheck(s), "green");
  s = runFlowSteps(s);
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(s["projectLabel"], "meuse gcf");
  const std::vector<std::string> layers = layerNames(s);
  EXPECT_NE(std::find(layers.begin(), layers.end(), "Meuse samples"), layers.end());
  EXPECT_NE(std::find(layers.begin(), layers.end(), "Meuse grid"), layers.end());
}

// Walked to green, step 1 given a broad band of 480 m and run again leaves
// the later steps stale; given it and not run, step 1 itself is stale. Saved
// and opened again, the tutorial shows the same marks and the same form as
// before, as the plain panel does.
TEST(KestrowGcfTutorialHostTest, StaleStepsSurviveSaveAndReopen) {
  struct Case {
    bool run;  // step 1 run again after the change
    std::vector<std::string> marks;
  };
  for (const Case& c : {Case{true, {"done", "stale", "stale"}}, Case{false, {"stale", "stale", "stale"}}}) {
    SCOPED_TRACE(c.run ? "run again" : "not run");
    send({{"op", "new_project"}});
    std::vector<std::string> ticked;
    std::string missing;
    Reply changed;
    Reply s = savedAndReopened("gcf", c.run ? "stale gcf" : "edited gcf", [&](Reply loaded) {
      Reply r = toStep(runFlowSteps(loaded), 0);
      r = setParam("buffers", "160, 240, 480");
      if (c.run) r = runFrom(r);
      EXPECT_EQ(marks(r), c.marks);
      changed = *withID(nodes(withAdvanced(r)), "param:buffers");
      r = toStep(r, 1);
      ticked = tickedInList(r);
      missing = problem(r);
      return r;
    });
    EXPECT_EQ(marks(s), c.marks);
    s = toStep(s, 1);
    EXPECT_EQ(marks(s), c.marks);
    EXPECT_EQ(tickedInList(s), ticked);
    EXPECT_EQ(problem(s), missing);
    s = toStep(s, 0);
    ASSERT_TRUE(changed.is_object()) << changed.dump();
    const Reply advanced = withAdvanced(s);
    const Reply* shown = withID(nodes(advanced), "param:buffers");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->value("text", ""), changed.value("text", ""));
  }
}

// Step 1 with a broad band of 480 m: the candidates keep their names, so the
// selection's own settings are still the example's, but it reads different
// candidates; neither it nor the prediction may report a failure.
TEST(KestrowGcfTutorialHostTest, AChangedFirstStepLeadsEveryStepToTheNeutralNoteNeverToAFailure) {
  Reply s = send({{"op", "tutorial"}, {"tool", "gcf"}});
  s = act(action(withID(nodes(s), "load-example")));
  expectChangedFirstStepNeverFails(s, "buffers", "160, 240, 480", "160, 240, 400");
}

TEST(KestrowGcfTutorialHostTest, TheSelectionNotesSayWhatTheRunSelectedAndWhy) {
  expectSelectionNotesFollowTheRun("gcf", "gcf.select");
}

// ---- the reference tables against R ----

const fs::path kOracle = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/host/testdata";

// Every column of R's table against the reference table's, row by row: texts
// exactly, numbers to a relative tolerance of the column's largest value (R
// sums in long double, and candidates.csv and prediction.csv hold 15 digits).
void expectAsR(const std::string& reference, const std::string& oracle) {
  SCOPED_TRACE(reference + " against R's " + oracle);
  const NamedRows ours = namedRows(kTutorial / reference);
  const NamedRows r = namedRows(kOracle / oracle);
  ASSERT_EQ(ours.size(), r.size());
  ASSERT_FALSE(r.empty());
  for (const auto& [column, unused] : r[0]) {
    double scale = 0;
    for (const auto& row : r) {
      char* end = nullptr;
      const double v = std::strtod(row.at(column).c_str(), &end);
      if (*end == '\0' && std::isfinite(v)) scale = std::max(scale, std::fabs(v));
    }
    for (std::size_t i = 0; i < r.size(); ++i) {
      ASSERT_TRUE(ours[i].contains(column)) << column;
      const std::string& want = r[i].at(column);
      const std::string& got = ours[i].at(column);
      char* end = nullptr;
      const double v = std::strtod(want.c_str(), &end);
      if (want.empty() || *end != '\0') {
        EXPECT_EQ(got, want) << column << " row " << i + 1;
      } else {
        EXPECT_LE(std::fabs(std::stod(got) - v), 1e-12 * scale) << column << " row " << i + 1 << ": " << got
                                                                 << " against R's " << want;
      }
    }
  }
}

// The field step's candidates that the models use, and two more operators,
// recomputed in base R from their definitions at every grid cell
// (testdata/gcf_tutorial_field.R).
TEST(KestrowGcfTutorialHostTest, TheCandidatesAgreeWithTheirDefinitionsInBaseR) {
  expectAsR("candidates.csv", "gcf_tutorial_candidates.csv");
}

// The prediction step refitted in R with randomForest (testdata/gcf_tutorial_cv.R):
// the same matched cells, the same spatial and random folds from the same
// seeds, the same forests (learnerSeed 1) over the variables each fold and
// the grid model selected, so the out-of-fold predictions, the accuracy per
// fold and overall, and the prediction map repeat R's.
TEST(KestrowGcfTutorialHostTest, TheCrossValidationAndThePredictionRepeatRandomForestInR) {
  expectAsR("oof.csv", "gcf_tutorial_oof.csv");
  expectAsR("folds.csv", "gcf_tutorial_folds.csv");
  expectAsR("cv.csv", "gcf_tutorial_cv.csv");
  expectAsR("prediction.csv", "gcf_tutorial_prediction.csv");
  // The correlation of the kept variable with zinc at the sampled cells.
  expectAsR("selected_vars.csv", "gcf_tutorial_selected_vars.csv");
}

// The selection frequencies come from ranger's importance over the resamples,
// which the allowed R packages lack, and the catalogue is names and texts:
// selection.csv, catalog.csv, fold_selections.csv and the kinds of
// selected_vars.csv only guard against change. What the guide says of them
// holds: two groups of dist, of which only the distribution statistics pass
// the threshold 0.6 of the group frequency.
TEST(KestrowGcfTutorialHostTest, TheSelectionKeepsTheGroupThatPassesTheThreshold) {
  const NamedRows selection = namedRows(kTutorial / "selection.csv");
  ASSERT_EQ(selection.size(), 29u);
  std::map<std::string, std::string> fire;
  for (const auto& row : selection) {
    if (row.at("category") == "X") continue;
    fire[row.at("category")] = row.at("group_fire");
    if (row.at("selected") == "TRUE") {
      EXPECT_EQ(row.at("variable"), "dist_D_fine_med");
    }
  }
  EXPECT_EQ(std::stod(fire.at("D")), 1.0);
  EXPECT_EQ(std::stod(fire.at("P")), 0.5);
  const NamedRows catalog = namedRows(kTutorial / "catalog.csv");
  ASSERT_EQ(catalog.size(), 29u);
  EXPECT_EQ(catalog[1].at("description"),
            "Median of dist among locations within 160 m (neighbourhood distribution, fine band)");
}

}  // namespace
}  // namespace kestrow::host_testing
