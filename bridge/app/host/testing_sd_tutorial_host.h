#pragma once
// The tests of a new user walking the tutorial that ships with an SD toolset
// ("sda" or "sdo"), as a host drives it: the page, the example's samples and
// grid copied and loaded, each of the three steps shown with its notes and
// framed controls and run through the real worker to the green self-check in
// both interface languages, and the project saved half-way, reopened as the
// tutorial on its step and continued. Each program names its toolset by
// KESTROW_SD_TUTORIAL and its suite by KESTROW_SD_TUTORIAL_SUITE, and checks
// the reference tables against R itself.
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"
#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

// The toolset as it ships: its manifest and its tutorial.
void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, KESTROW_SD_TUTORIAL); }

namespace sd_tutorial {

inline const nlohmann::json& document() {
  static const nlohmann::json d = tutorialDocument(KESTROW_SD_TUTORIAL);
  return d;
}

inline std::int64_t shownStep(const Reply& state) {
  const Reply* bar = stepbar(state);
  return bar ? (*bar)["selected"].get<std::int64_t>() : -1;
}

// The shown flow step as the tutorial dresses it before its run: every note
// of the step, a frame round each control a note points at, and no note of
// another step.
inline void expectNotesOfStep(const Reply& state, std::size_t flowStep, const std::string& language) {
  std::size_t pointed = 0;
  const auto& steps = document()["steps"];
  for (const auto& step : steps) {
    const std::string h = step.value("highlight", "");
    if (h == "load" || isResultStep(step)) continue;
    const std::string text = shown(step["text"], language);
    if (flowStepOf(document(), step) == flowStep) {
      EXPECT_NE(containing(nodes(state), "label", text), nullptr) << "step " << flowStep << ": " << text;
      pointed += h.starts_with("param:");
    } else {
      EXPECT_EQ(containing(nodes(state), "label", text), nullptr) << "step " << flowStep << ": " << text;
    }
  }
  EXPECT_EQ(framedBoxes(nodes(state)), pointed) << "step " << flowStep;
}

// The shown flow step after its run: the green self-check, then the results
// sentences, those that name an output as links.
inline void expectResultsOfStep(const Reply& state, std::size_t flowStep, const std::string& lang) {
  EXPECT_EQ(selfCheck(state), "green") << "step " << flowStep;
  const Reply* check = withID(nodes(state), "self-check");
  if (check) {
    EXPECT_EQ((*check)["text"], wording("kestrowbridge.tutorialpanel.matches_the_reference_results_this.dbc2ef", {}, lang));
  }
  for (const auto& step : document()["steps"]) {
    if (!isResultStep(step) || flowStepOf(document(), step) != flowStep) continue;
    const std::string text = shown(step["text"], documentLanguage(lang));
    const Reply* label = withText(nodes(state), "label", text);
    ASSERT_NE(label, nullptr) << text;
    EXPECT_EQ((*label)["style"], step["highlight"] == "results" ? "body" : "link") << text;
  }
}

// Runs the shown step and every later one, in the order of the flow, each to
// the green self-check; answers the last state.
inline Reply runOnFrom(Reply s, const std::string& lang) {
  const std::string language = documentLanguage(lang);
  for (std::size_t guard = 0; guard < 5; ++guard) {
    const std::int64_t step = shownStep(s);
    EXPECT_GE(step, 0);
    if (step < 0) return s;
    expectNotesOfStep(s, static_cast<std::size_t>(step), language);
    s = runFrom(s);
    expectResultsOfStep(s, static_cast<std::size_t>(step), lang);
    EXPECT_EQ(marks(s)[static_cast<std::size_t>(step)], "done");
    const Reply* next = withID(nodes(s), "next");
    if (!next) return s;
    s = act(action(next));
  }
  ADD_FAILURE() << "the flow never ended";
  return s;
}

inline Reply openedAndLoaded() {
  Reply s = send({{"op", "tutorial"}, {"tool", KESTROW_SD_TUTORIAL}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  s = act(action(withID(nodes(s), "load-example")));
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  return s;
}

// The walk of a new user in one interface language ("en" or "zh-Hans").
inline void walk(const std::string& lang) {
  const std::string language = documentLanguage(lang);
  ASSERT_EQ(send({{"op", "set_language"}, {"lang", lang}})["lang"], lang);

  const Reply tools = send({{"op", "tools"}});
  EXPECT_TRUE(listsTutorial(tools, KESTROW_SD_TUTORIAL)) << tools.dump().substr(0, 3000);

  Reply s = send({{"op", "tutorial"}, {"tool", KESTROW_SD_TUTORIAL}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const Reply& page = nodes(s);
  ASSERT_GE(page.size(), 3u) << page.dump();
  EXPECT_EQ(page[0]["text"], shown(document()["summary"], language));
  for (const auto& step : document()["steps"]) {
    if (step["highlight"] == "load") {
      EXPECT_NE(withText(page, "label", shown(step["text"], language)), nullptr);
    }
  }

  s = act(action(withID(page, "load-example")));
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  // The map lists its layers top first: the last loaded on top.
  std::vector<std::string> titles;
  for (const auto& d : document()["data"]) titles.insert(titles.begin(), d["title"]["en"].get<std::string>());
  EXPECT_EQ(layerNames(s), titles);
  EXPECT_EQ(shownStep(s), 0);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"none", "none", "none"}));

  s = runOnFrom(s, lang);
  EXPECT_EQ(shownStep(s), 2);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  expectTutorialChartsReadable(KESTROW_SD_TUTORIAL, lang);
}

}  // namespace sd_tutorial

TEST(KESTROW_SD_TUTORIAL_SUITE, ANewUserRunsTheThreeStepsToTheGreenSelfCheckInEnglish) { sd_tutorial::walk("en"); }

TEST(KESTROW_SD_TUTORIAL_SUITE, ANewUserRunsTheThreeStepsToTheGreenSelfCheckInChinese) {
  sd_tutorial::walk("zh-Hans");
}

// Saved after the selection, the project reopens as the tutorial on the
// selection step with its green self-check, and the user goes on to step 3.
TEST(KESTROW_SD_TUTORIAL_SUITE, TheExampleSavedHalfWayReopensAsTheTutorialOnItsStepAndGoesOn) {
  using namespace sd_tutorial;
  Reply s = openedAndLoaded();
  s = runFrom(s);
  ASSERT_EQ(selfCheck(s), "green");
  s = runFrom(act(action(withID(nodes(s), "next"))));
  ASSERT_EQ(selfCheck(s), "green");
  ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "none"}));
  const fs::path bundle = testFolder("saved") / "meuse neighbourhoods.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});

  s = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const Reply* button = withID(nodes(s), "load-example");
  ASSERT_NE(button, nullptr) << nodes(s).dump().substr(0, 3000);
  EXPECT_FALSE(button->value("enabled", true)) << "the example is the project's";
  EXPECT_EQ(shownStep(s), 1);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "none"}));
  EXPECT_EQ(selfCheck(s), "green");

  s = runOnFrom(act(action(withID(nodes(s), "next"))), "en");
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(s["projectLabel"], "meuse neighbourhoods");
}

// Walked to green, step 1 changed and run again leaves the later steps
// stale and fills step 2 with what it derived; changed and not run, it is
// itself stale. Saved and opened again, the tutorial shows the same marks,
// the same step-1 value and the same candidates as before, in either
// language.
TEST(KESTROW_SD_TUTORIAL_SUITE, StaleStepsAndTheirFillsSurviveSaveAndReopen) {
  using namespace sd_tutorial;
  struct Case {
    bool run;  // step 1 run again after the change
    std::vector<std::string> marks;
  };
  const std::vector<Case> cases = {{true, {"done", "stale", "stale"}}, {false, {"stale", "stale", "stale"}}};
  // A step-1 value other than the example's: sda's radii, sdo's spatial scale.
  const bool sda = std::string(KESTROW_SD_TUTORIAL) == "sda";
  const std::string param = sda ? "buffers" : "s";
  for (const Case& c : cases) {
    for (const std::string lang : {"en", "zh-Hans"}) {
      SCOPED_TRACE(lang + (c.run ? " run again" : " not run"));
      send({{"op", "new_project"}});
      ASSERT_EQ(send({{"op", "set_language"}, {"lang", lang}})["lang"], lang);
      Reply s = runOnFrom(openedAndLoaded(), lang);
      ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
      s = toStep(s, 0);
      s = setParam(param, sda ? "0.15, 0.35" : "2");
      if (c.run) s = runFrom(s);
      ASSERT_EQ(marks(s), c.marks);
      const Reply changed = *withID(nodes(withAdvanced(s)), "param:" + param);
      s = toStep(s, 1);
      const std::string samples = selected(withID(nodes(s), "param:samples"));
      const std::vector<std::string> ticked = tickedInList(s);
      const std::string missing = problem(s);

      const fs::path bundle = testFolder("saved-" + lang + (c.run ? "-run" : "-edited")) / "stale tutorial.kestrow";
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      send({{"op", "new_project"}});
      s = send({{"op", "open_project"}, {"path", bundle.string()}});
      EXPECT_EQ(s["inspector"]["kind"], "tutorial");
      EXPECT_EQ(marks(s), c.marks);
      s = toStep(s, 1);
      EXPECT_EQ(marks(s), c.marks);
      EXPECT_EQ(selected(withID(nodes(s), "param:samples")), samples);
      EXPECT_EQ(tickedInList(s), ticked);
      EXPECT_EQ(problem(s), missing);
      s = toStep(s, 0);
      ASSERT_TRUE(changed.is_object()) << changed.dump();
      const Reply advanced = withAdvanced(s);
      const Reply* shown = withID(nodes(advanced), "param:" + param);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->value("text", ""), changed.value("text", ""));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Step 1 run, one of its values changed marks it stale and set back as it
// ran marks it done again, whatever order the form now holds a list in: a
// covariate ticked and unticked, the radii typed anew, a single number. The
// mark holds after the project is saved and opened again.
TEST(KESTROW_SD_TUTORIAL_SUITE, AStepValueSetBackAsItRanMarksTheStepDoneAgain) {
  using namespace sd_tutorial;
  const bool sda = std::string(KESTROW_SD_TUTORIAL) == "sda";
  struct Case {
    std::string name;
    std::string param;  // empty: the covariate box "soil" ticked, then unticked
    Reply changed;
  };
  const std::vector<Case> cases = {
      {"covariate ticked and unticked", "", Reply()},
      {"radii typed anew", "buffers", sda ? "0.15, 0.35" : "200, 450"},
      {sda ? "quantiles typed anew" : "spatial scale", sda ? "quantiles" : "s", sda ? "0, 0.5, 1" : "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "set_language"}, {"lang", "en"}})["lang"], "en");
    Reply s = runFrom(openedAndLoaded());
    ASSERT_EQ(marks(s).at(0), "done");
    if (c.param.empty()) {
      const Reply* box = withText(nodes(s), "checkbox", "soil");
      ASSERT_NE(box, nullptr);
      ASSERT_FALSE(box->value("on", true));
      s = act(action(box), true);
      EXPECT_EQ(marks(s).at(0), "stale");
      s = act(action(withText(nodes(s), "checkbox", "soil")), false);
    } else {
      const Reply advanced = withAdvanced(s);
      const Reply* control = withID(nodes(advanced), "param:" + c.param);
      ASSERT_NE(control, nullptr);
      const std::string ran = control->value("text", "");
      s = setParam(c.param, c.changed);
      EXPECT_EQ(marks(s).at(0), "stale");
      s = setParam(c.param, ran);
    }
    EXPECT_EQ(marks(s).at(0), "done");

    const fs::path bundle = testFolder("set back " + c.name) / "set back.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    send({{"op", "new_project"}});
    s = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_EQ(marks(s).at(0), "done");
  }
}

TEST(KESTROW_SD_TUTORIAL_SUITE, TheSelectionNotesSayWhatTheRunSelectedAndWhy) {
  expectSelectionNotesFollowTheRun(KESTROW_SD_TUTORIAL, KESTROW_SD_TUTORIAL ".select");
}

// ---- the reference tables ----
namespace sd_tutorial {

using Table = NamedRows;

inline Table reference(const std::string& file) { return referenceTable(KESTROW_SD_TUTORIAL, file); }

inline bool missingCell(const std::string& cell) { return cell.empty() || cell == "NA"; }

// A cell against R's number (a missing value on both sides agrees).
inline void expectNear(const std::string& cell, const std::string& r, double relative, const std::string& what) {
  if (missingCell(cell) || missingCell(r)) {
    EXPECT_EQ(missingCell(cell), missingCell(r)) << what << ": " << cell << " against R's " << r;
    return;
  }
  const double v = std::stod(cell);
  const double want = std::stod(r);
  EXPECT_LE(std::fabs(v - want), relative * std::fabs(want)) << what << ": " << cell << " against R's " << r;
}

// Each reference table against R's table of the same name in folder r, in
// every column R recomputes, to a relative tolerance (0: bit for bit).
struct RCheck {
  const char* file;
  double relative;
};
inline void expectAgreeWithR(const fs::path& r, const std::vector<RCheck>& checks) {
  for (const RCheck& c : checks) {
    const Table ours = reference(c.file);
    const Table theirs = namedRows(r / c.file);
    ASSERT_EQ(ours.size(), theirs.size()) << c.file;
    ASSERT_FALSE(theirs.empty()) << c.file;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      for (const auto& [column, value] : theirs[i]) {
        const std::string what = std::string(c.file) + " row " + std::to_string(i + 1) + " " + column;
        ASSERT_TRUE(ours[i].contains(column)) << what;
        if (column == "partition" || column == "block") {
          EXPECT_EQ(ours[i].at(column), value) << what;
        } else {
          expectNear(ours[i].at(column), value, c.relative, what);
        }
      }
    }
  }
}

// The selection tables follow the rule of stability selection: the raw
// covariates are always kept; of every group of variables (covariate and
// category) marked among the top in at least pi of the B resamples, the
// member marked most often (the first in the catalogue on a tie) is selected;
// every fold's selection starts with the raw covariates too.
inline void expectSelectionRule(int B, double pi, const std::vector<std::string>& raw,
                                const std::set<std::string>& selected) {
  std::map<std::string, std::size_t> order;
  for (const auto& row : reference("catalog.csv")) order.emplace(row.at("feature"), order.size());
  // group key -> (best frequency, earlier in the catalogue, name)
  std::map<std::string, std::tuple<double, std::size_t, std::string>> best;
  std::map<std::string, double> fire;
  std::set<std::string> marked;
  std::vector<std::string> kept;
  const Table selection = reference("selection.csv");
  ASSERT_EQ(selection.size(), order.size());
  for (const auto& row : selection) {
    const std::string& name = row.at("variable");
    if (row.at("category") == "X") {
      EXPECT_EQ(row.at("selected"), "TRUE") << name;
      kept.push_back(name);
      continue;
    }
    const double frequency = std::stod(row.at("frequency"));
    EXPECT_NEAR(frequency * B, std::round(frequency * B), 1e-9) << name;
    const std::string key = row.at("group") + " " + row.at("category");
    fire[key] = std::stod(row.at("group_fire"));
    EXPECT_GE(fire[key], frequency) << name;
    ASSERT_TRUE(order.contains(name)) << name;
    const auto candidate = std::make_tuple(frequency, order.size() - order.at(name), name);
    if (!best.contains(key) || candidate > best[key]) best[key] = candidate;
    if (row.at("selected") == "TRUE") marked.insert(name);
  }
  EXPECT_EQ(kept, raw);
  std::set<std::string> chosen;
  for (const auto& [key, member] : best) {
    if (fire.at(key) >= pi) chosen.insert(std::get<2>(member));
  }
  EXPECT_EQ(marked, chosen);
  EXPECT_EQ(chosen, selected);
  std::set<std::string> listed;
  for (const auto& row : reference("selected_vars.csv")) listed.insert(row.at("variable"));
  EXPECT_EQ(listed, chosen);

  std::map<std::string, std::vector<std::string>> perFold;
  for (const auto& row : reference("fold_selections.csv")) {
    perFold[row.at("partition") + row.at("fold")].push_back(row.at("variable"));
  }
  for (const auto& row : reference("folds.csv")) {
    const auto& vars = perFold[row.at("partition") + row.at("fold")];
    EXPECT_EQ(std::to_string(vars.size()), row.at("n_selected"));
    ASSERT_GE(vars.size(), raw.size());
    EXPECT_EQ(std::vector<std::string>(vars.begin(), vars.begin() + static_cast<std::ptrdiff_t>(raw.size())), raw);
  }
}

}  // namespace sd_tutorial
}  // namespace kestrow::host_testing
