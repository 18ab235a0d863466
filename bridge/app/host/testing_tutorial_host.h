#pragma once
// Test support for hosts walking a shipped tool's tutorial as a new user: the
// tool's manifest and tutorial folder in the host's tools, the walk from the
// welcome page through every step to the green self-check in one interface
// language, the saved example reopened as the tutorial, and the reference
// tables read as named cells for the checks against R.
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

inline fs::path shippedTutorial(const std::string& tool) {
  return fs::path(KESTROW_SOURCE_DIR) / "tools" / tool / "tutorial";
}

// A shipped tool as the product ships it: its manifest and its tutorial.
inline void copyShippedTutorial(const fs::path& tools, const std::string& tool) {
  copyProjectTool(tools, tool);
  fs::copy(shippedTutorial(tool), tools / tool / "tutorial", fs::copy_options::recursive);
}

inline const nlohmann::json& tutorialDocument(const std::string& tool) {
  static std::map<std::string, nlohmann::json> documents;
  auto it = documents.find(tool);
  if (it == documents.end()) it = documents.emplace(tool, readJSON(shippedTutorial(tool) / "tutorial.json")).first;
  return it->second;
}

inline std::string tutorialSelfCheck(const Reply& state) {
  const Reply* check = withID(nodes(state), "self-check");
  EXPECT_NE(check, nullptr) << nodes(state).dump();
  if (check && check->value("style", "") != "green") ADD_FAILURE() << check->value("text", "");
  return check ? check->value("style", "") : "";
}

inline std::size_t framedBoxes(const Reply& nodes) {
  std::size_t n = 0;
  if (nodes.is_array()) {
    for (const Reply& node : nodes) n += framedBoxes(node);
  } else if (nodes.is_object() && nodes.value("k", "") != "popup") {
    n += nodes.value("k", "") == "box" && nodes.value("style", "") == "framed";
    if (nodes.contains("items")) n += framedBoxes(nodes["items"]);
  }
  return n;
}

// Runs every step of the tutorial's tool panel that runs a tool, in the order
// of the flow, each to the green self-check; answers the last state.
inline Reply runEveryTutorialStep(Reply s) {
  for (std::size_t guard = 0; guard < 20; ++guard) {
    if (withID(nodes(s), "run")) {
      s = runFrom(s);
      EXPECT_EQ(tutorialSelfCheck(s), "green");
    }
    const Reply* next = withID(nodes(s), "next");
    if (!next) return s;
    s = act(action(next));
  }
  ADD_FAILURE() << "the flow never ended";
  return s;
}

// The walk of a new user in one interface language ("en" or "zh-Hans"): the
// tutorial's page, the example loaded onto the map, the notes of the form's
// steps each beside its control, the run to the green self-check and the
// result notes with their links. Answers the last state.
inline Reply walkTutorial(const std::string& tool, const std::string& lang) {
  const std::string language = lang == "en" ? "en" : "zh";
  const nlohmann::json& document = tutorialDocument(tool);
  const auto text = [&](const nlohmann::json& step) { return step["text"][language].get<std::string>(); };
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", lang}})["lang"], lang);

  const Reply tools = send({{"op", "tools"}});
  bool listed = false;
  for (const Reply& t : tools["tools"]) listed = listed || (t["id"] == tool && t["tutorial"] == true);
  EXPECT_TRUE(listed) << tools.dump();

  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const Reply& page = nodes(s);
  EXPECT_GE(page.size(), 3u) << page.dump();
  if (page.empty()) return s;
  EXPECT_EQ(page[0]["text"], document["summary"][language]);
  EXPECT_NE(withText(page, "label", text(document["steps"][0])), nullptr) << page.dump();

  const Reply* load = withID(page, "load-example");
  EXPECT_NE(load, nullptr) << page.dump();
  if (!load) return s;
  s = act(action(load));
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  // The layers from the top down: the example's last data set on top.
  std::vector<std::string> titles;
  for (const auto& d : document["data"]) titles.insert(titles.begin(), d["title"]["en"].get<std::string>());
  EXPECT_EQ(layerNames(s), titles);
  // The notes of the form's steps, and a frame round every control a note
  // points at.
  std::size_t pointed = 0;
  for (const auto& step : document["steps"]) {
    const std::string h = step["highlight"];
    if (h == "layers" || h == "run" || h.starts_with("param:")) {
      EXPECT_NE(containing(nodes(s), "label", text(step)), nullptr) << text(step);
      pointed += h.starts_with("param:");
    }
  }
  EXPECT_EQ(framedBoxes(nodes(s)), pointed);
  // The form is filled with the example's values.
  const nlohmann::json& params = document["runs"][0]["params"];
  if (params.contains("y")) {
    EXPECT_EQ(selected(withID(nodes(s), "param:y")), params["y"]);
  }

  s = runEveryTutorialStep(s);
  const Reply* check = withID(nodes(s), "self-check");
  EXPECT_NE(check, nullptr);
  if (!check) return s;
  EXPECT_EQ((*check)["text"], wording("kestrowbridge.tutorialpanel.matches_the_reference_results_this.dbc2ef", {}, lang));
  for (const auto& step : document["steps"]) {
    const std::string h = step["highlight"];
    if (h == "results") {
      EXPECT_NE(withText(nodes(s), "label", text(step)), nullptr) << nodes(s).dump();
    }
    if (!h.starts_with("output:")) continue;
    const Reply* link = withText(nodes(s), "label", text(step));
    EXPECT_NE(link, nullptr) << text(step);
    if (link) {
      EXPECT_EQ((*link)["style"], "link");
    }
  }
  return s;
}

// The example run, saved as a project, a new project, and the saved one
// reopened: it opens as the tutorial on the results page with its example,
// its green self-check and its marks, and runs again. "name" is the bundle's
// name without its extension.
inline void reopenTutorial(const std::string& tool, const std::string& name) {
  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  s = act(action(withID(nodes(s), "load-example")));
  s = runEveryTutorialStep(s);
  const fs::path bundle = testFolder("saved") / (name + ".kestrow");
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});

  s = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(s["page"], 4);
  const Reply* button = withID(nodes(s), "load-example");
  ASSERT_NE(button, nullptr) << nodes(s).dump();
  EXPECT_FALSE(button->value("enabled", true)) << "the example is the project's";
  EXPECT_EQ(tutorialSelfCheck(s), "green");
  const Reply* bar = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ((*bar)["items"][0]["mark"], "done");

  s = runEveryTutorialStep(s);
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(s["projectLabel"], name);
  EXPECT_EQ(layerNames(s).back(), tutorialDocument(tool)["data"][0]["title"]["en"]);
}

// A reference table of a shipped tutorial as rows of named cells.
inline std::vector<std::map<std::string, std::string>> referenceTable(const std::string& tool, const std::string& file) {
  const auto rows = csvRows(shippedTutorial(tool) / file);
  std::vector<std::map<std::string, std::string>> out;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) row[rows[0][c]] = rows[r][c];
    out.push_back(std::move(row));
  }
  return out;
}

// R sums in long double: agreement to a relative tolerance, not bit for bit.
inline void expectNearR(const std::string& cell, double r, double relative, const std::string& what) {
  const double v = std::stod(cell);
  EXPECT_LE(std::fabs(v - r), relative * std::fabs(r)) << what << ": " << cell << " against R's " << r;
}

}  // namespace kestrow::host_testing
