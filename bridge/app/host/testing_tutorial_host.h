#pragma once
// Test support for hosts walking a shipped tutorial as a new user does: the
// page, the example loaded, every step run through the real worker to the
// green self-check, the saved project reopened as the tutorial, and the
// reference tables read for their checks against an outside oracle.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// The shipped tutorial folder of a tool.
inline fs::path tutorialFolder(const std::string& tool) {
  return fs::path(KESTROW_SOURCE_DIR) / "tools" / tool / "tutorial";
}

// A shipped tool's tutorial folder in the host's tools folder, beside its
// manifest (opgd's manifest the host copies itself).
inline void copyProjectTutorial(const fs::path& tools, const std::string& tool) {
  if (tool != "opgd") copyProjectTool(tools, tool);
  fs::copy(tutorialFolder(tool), tools / tool / "tutorial", fs::copy_options::recursive);
}

// A tool's shipped tutorial document.
inline nlohmann::json tutorialDocument(const std::string& tool) {
  return readJSON(tutorialFolder(tool) / "tutorial.json");
}

// The language of a tutorial document's texts ("en" or "zh") for an
// interface language ("en" or "zh-Hans").
inline std::string documentLanguage(const std::string& lang) { return lang == "en" ? "en" : "zh"; }

// A text of a tutorial document in the language ("en" or "zh").
inline std::string shown(const nlohmann::json& text, const std::string& language) { return text[language]; }

// The flow step a tutorial step notes or shows the results of: the place of
// its tool among the document's runs (a step naming no tool is the first's).
inline std::size_t flowStepOf(const nlohmann::json& document, const nlohmann::json& step) {
  const auto& runs = document["runs"];
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i]["tool"] == step.value("tool", runs[0]["tool"].get<std::string>())) return i;
  }
  ADD_FAILURE() << step.dump();
  return 0;
}
// Every chart of the runs of a tutorial's tools, read back as a reader sees it (in "en" or "zh-Hans").
inline void expectTutorialChartsReadable(const std::string& tutorial, const std::string& lang) {
  std::vector<std::string> tools;
  const nlohmann::json document = tutorialDocument(tutorial);
  for (const auto& run : document["runs"]) tools.push_back(run["tool"]);
  expectChartsReadable(tools, lang);
  // On the chart page every mark of every chart and figure answers its tip.
  EXPECT_GT(expectMarksHover({}), 0u);
}
// Whether a tutorial step shows a run's results rather than noting its form.
inline bool isResultStep(const nlohmann::json& step) {
  const std::string h = step.value("highlight", "");
  return h == "results" || h.starts_with("output:");
}

// Whether the tools list lists the tool with a tutorial.
inline bool listsTutorial(const Reply& tools, const std::string& tool) {
  for (const Reply& t : tools["tools"]) {
    if (t["id"] == tool && t["tutorial"] == true) return true;
  }
  return false;
}

// The style of the self-check of a state's panel, failing the test unless green.
inline std::string selfCheck(const Reply& state) {
  const Reply* check = withID(nodes(state), "self-check");
  EXPECT_NE(check, nullptr) << nodes(state).dump();
  if (check && check->value("style", "") != "green") ADD_FAILURE() << check->value("text", "");
  return check ? check->value("style", "") : "";
}

// Runs every step of the tutorial's tool panel that runs a tool, in the
// order of the flow, each to the green self-check; answers the last state.
inline Reply runEveryStep(Reply s) {
  for (std::size_t guard = 0; guard < 20; ++guard) {
    if (withID(nodes(s), "run")) {
      s = runFrom(s);
      EXPECT_EQ(selfCheck(s), "green");
    }
    const Reply* next = withID(nodes(s), "next");
    if (!next) return s;
    s = act(action(next));
  }
  ADD_FAILURE() << "the flow never ended";
  return s;
}

// A new user in one interface language ("en" or "zh-Hans") opens the tool's
// tutorial from the tools list and loads its example onto the map, which
// then holds those layers; answers the state with the tool panel. The page
// shows the summary and the steps before loading, the panel every note with
// a frame round each control a note points at.
inline Reply openAndLoadTutorial(const std::string& tool, const std::string& lang,
                                 const std::vector<std::string>& layers) {
  const std::string language = documentLanguage(lang);
  const nlohmann::json document = tutorialDocument(tool);
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", lang}})["lang"], lang);

  const Reply tools = send({{"op", "tools"}});
  EXPECT_TRUE(listsTutorial(tools, tool)) << tools.dump();

  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const Reply page = nodes(s);
  EXPECT_GE(page.size(), 3u) << page.dump();
  if (page.empty()) return s;
  EXPECT_EQ(page[0]["text"], shown(document["summary"], language));
  std::size_t pointed = 0;
  for (const nlohmann::json& step : document["steps"]) {
    const std::string highlight = step.value("highlight", "");
    if (highlight == "load") {
      EXPECT_NE(withText(page, "label", shown(step["text"], language)), nullptr);
    }
  }

  s = act(action(withID(page, "load-example")));
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(layerNames(s), layers);
  for (const nlohmann::json& step : document["steps"]) {
    const std::string highlight = step.value("highlight", "");
    if (highlight != "layers" && highlight != "run" && !highlight.starts_with("param:")) continue;
    const std::string text = shown(step["text"], language);
    EXPECT_NE(containing(nodes(s), "label", text), nullptr) << text;
    pointed += highlight.starts_with("param:");
  }
  EXPECT_EQ(framedBoxes(nodes(s)), pointed);
  // The form is filled with the example's values.
  const nlohmann::json& params = document["runs"][0]["params"];
  if (params.contains("y")) {
    EXPECT_EQ(selected(withID(nodes(s), "param:y")), params["y"]);
  }
  return s;
}

// Runs the loaded tutorial to the green self-check in the language of
// openAndLoadTutorial; the results box then holds the sentences of the
// results and a link to every output a step names. Answers the last state.
inline Reply runTutorialToGreen(const std::string& tool, const std::string& lang, const Reply& loaded) {
  const std::string language = documentLanguage(lang);
  const nlohmann::json document = tutorialDocument(tool);
  const Reply s = runEveryStep(loaded);
  expectTutorialChartsReadable(tool, lang);
  const Reply* check = withID(nodes(s), "self-check");
  EXPECT_NE(check, nullptr);
  if (!check) return s;
  EXPECT_EQ((*check)["text"], wording("kestrowbridge.tutorialpanel.matches_the_reference_results_this.dbc2ef", {}, lang));
  for (const nlohmann::json& step : document["steps"]) {
    const std::string highlight = step.value("highlight", "");
    const std::string text = shown(step["text"], language);
    if (highlight == "results") {
      EXPECT_NE(withText(nodes(s), "label", text), nullptr) << text;
    } else if (highlight.starts_with("output:")) {
      const Reply* link = withText(nodes(s), "label", text);
      EXPECT_NE(link, nullptr) << text;
      if (link) {
        EXPECT_EQ((*link)["style"], "link");
      }
    }
  }
  return s;
}

// The example run, saved as a project bundle of that name and reopened after
// a new project: the tutorial comes back on the step of its newest run with
// the example taken as the project's (load button off), the green self-check
// and the step marked done; running it again keeps the tutorial, the
// project's name and its layer.
inline void reopenSavedTutorial(const std::string& tool, const std::string& bundleName, const std::string& layer) {
  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  s = act(action(withID(nodes(s), "load-example")));
  s = runEveryStep(s);
  const fs::path bundle = testFolder("saved") / (bundleName + ".kestrow");
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});

  s = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(s["page"], 4);
  const Reply* button = withID(nodes(s), "load-example");
  ASSERT_NE(button, nullptr) << nodes(s).dump();
  EXPECT_FALSE(button->value("enabled", true)) << "the example is the project's";
  EXPECT_EQ(selfCheck(s), "green");
  const Reply* bar = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ((*bar)["items"][0]["mark"], "done");

  s = runEveryStep(s);
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(s["projectLabel"], bundleName);
  EXPECT_EQ(layerNames(s).back(), layer);
}

// A CSV table, such as a reference table, as rows of named cells.
using NamedRows = std::vector<std::map<std::string, std::string>>;
inline NamedRows namedRows(const fs::path& file) {
  const auto rows = csvRows(file);
  NamedRows out;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) row[rows[0][c]] = rows[r][c];
    out.push_back(std::move(row));
  }
  return out;
}

// A reference table of a tool's tutorial as rows of named cells.
inline NamedRows referenceTable(const std::string& tool, const std::string& file) {
  return namedRows(tutorialFolder(tool) / file);
}

// The notes on a stability selection's results against the example's run and
// its selection table: every "top N" is the run's ktop, every share of
// resamples one the table holds for a variable or a group (or the threshold
// pi), and every candidate set in bold is one the run selected.
inline void expectSelectionNotesFollowTheRun(const std::string& tool, const std::string& selectTool) {
  const nlohmann::json document = tutorialDocument(tool);
  nlohmann::json params;
  for (const auto& run : document["runs"]) {
    if (run["tool"] == selectTool) params = run["params"];
  }
  ASSERT_TRUE(params.is_object()) << selectTool;
  double pi = params.value("pi", -1.0);
  if (pi < 0) {
    const nlohmann::json manifest = readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools" / tool / "tool.json");
    for (const auto& t : manifest["tools"]) {
      if (t["id"] != selectTool) continue;
      for (const auto& p : t["params"]) {
        if (p["id"] == "pi") pi = p["default"];
      }
    }
  }
  const int ktop = params["ktop"];
  const int B = params["B"];
  std::set<int> percents = {static_cast<int>(std::lround(pi * 100))};
  std::map<std::string, bool> selected;
  for (const auto& row : referenceTable(tool, "selection.csv")) {
    for (const char* column : {"frequency", "group_fire"}) {
      if (row.at(column) != "NA") percents.insert(static_cast<int>(std::lround(std::stod(row.at(column)) * 100)));
    }
    if (row.at("category") != "X") selected[row.at("variable")] = row.at("selected") == "TRUE";
  }
  const auto all = [](const std::string& text, const std::regex& pattern) {
    std::vector<std::smatch> out;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.push_back(*it);
    return out;
  };
  // The claims checked, per language: notes that lost their numbers would
  // otherwise pass by saying nothing.
  std::map<std::string, std::size_t> tops;
  std::map<std::string, std::multiset<int>> shares;
  for (const auto& step : document["steps"]) {
    if (step.value("tool", "") != selectTool || !isResultStep(step)) continue;
    for (const std::string language : {"en", "zh"}) {
      const std::string text = step["text"][language];
      for (const auto& m : all(text, std::regex(language == "en" ? "top (\\d+)" : "前 (\\d+)"))) {
        EXPECT_EQ(std::stoi(m[1]), ktop) << text;
        ++tops[language];
      }
      for (const auto& m : all(text, std::regex("(\\d+) ?%"))) {
        EXPECT_TRUE(percents.contains(std::stoi(m[1]))) << m[0] << " in " << text;
        shares[language].insert(std::stoi(m[1]));
      }
      for (const auto& m : all(text, std::regex("(\\d+) of (?:the )?(\\d+) resamples"))) {
        EXPECT_EQ(std::stoi(m[2]), B) << text;
        EXPECT_TRUE(percents.contains(static_cast<int>(std::lround(100.0 * std::stoi(m[1]) / B)))) << m[0];
      }
      for (const auto& m : all(text, std::regex("threshold of ([0-9.]+)( %)?"))) {
        EXPECT_DOUBLE_EQ(std::stod(m[1]) / (m[2].matched ? 100 : 1), pi) << text;
      }
      for (const auto& m : all(text, std::regex("\\*\\*([^*]+)\\*\\*"))) {
        if (const auto it = selected.find(m[1]); it != selected.end()) {
          EXPECT_TRUE(it->second) << m[1] << ": " << text;
        }
      }
    }
  }
  for (const std::string language : {"en", "zh"}) {
    EXPECT_GE(tops[language], 1u) << language << ": no note names the run's top " << ktop;
    EXPECT_GE(shares[language].size(), 2u) << language << ": the notes quote fewer than two shares of resamples";
  }
  EXPECT_EQ(shares["en"], shares["zh"]) << "the two languages quote different shares";
}

// R sums in long double: agreement to a relative tolerance, not bit for bit.
inline void expectNearR(const std::string& cell, double r, double relative, const std::string& what) {
  const double v = std::stod(cell);
  EXPECT_LE(std::fabs(v - r), relative * std::fabs(r)) << what << ": " << cell << " against R's " << r;
}

// A relative agreement with R's number, with a floor for values near 0.
inline void expectClose(const std::string& cell, double r, const std::string& what) {
  EXPECT_NEAR(std::stod(cell), r, std::max(1e-12 * std::fabs(r), 1e-15)) << what;
}

// The tool's tutorial opened, its example loaded and run by `run`, the
// project saved under that name and opened again after a new project;
// answers the reopened state, which shows the tutorial with its example
// loaded.
inline Reply savedAndReopened(const std::string& tool, const std::string& name,
                              const std::function<Reply(Reply)>& run) {
  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  s = run(act(action(withID(nodes(s), "load-example"))));
  const fs::path bundle = testFolder("saved") / (name + ".kestrow");
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});

  s = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const Reply* button = withID(nodes(s), "load-example");
  EXPECT_NE(button, nullptr) << nodes(s).dump().substr(0, 2000);
  if (button) {
    EXPECT_FALSE(button->value("enabled", true)) << "the example is the project's";
  }
  return s;
}

}  // namespace kestrow::host_testing
