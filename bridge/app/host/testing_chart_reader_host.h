#pragma once
// Every chart a tool's runs made, drawn through "chart_svg" in one language
// and read back as a reader sees it: every text inside the page with a margin,
// tiles and points large enough to see, no legend or axis label twice. Text
// extents come from the renderer's own metrics.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "app/host/testing_run_host.h"
#include "charts/svg_check_testing.h"

namespace kestrow::host_testing {

// The charts of one run of `tool`; `lang` is a chart language, "en" or "zh".
// Answers how many it drew.
inline std::size_t expectRunChartsReadable(const std::string& tool, const fs::path& run, const std::string& language) {
  std::size_t charts = 0;
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o["type"] != "chart" || !o.contains("path")) continue;
    const std::string id = o["id"];
    const Reply drawn =
        send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()}, {"lang", language}});
    EXPECT_EQ(drawn.value("ok", false), true) << tool << " " << id << ": " << drawn.dump().substr(0, 400);
    ++charts;
    if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS")) {
      std::ofstream(fs::path(keep) / (tool + "." + run.filename().string() + "." + id + "." + language + ".svg")) << drawn.value("svg", "");
    }
    for (const std::string& problem : charts::testing::readerProblems(drawn.value("svg", ""), 1)) {
      ADD_FAILURE() << tool << " " << id << " (" << language << "): " << problem;
    }
  }
  return charts;
}

// Every mark that stands for a value (a rectangle of a marks group with a
// size: a bar, a box, a heat-map cell) of the charts on the chart page whose
// drawn title starts with one of `titles`, each member of a family of charts
// included, answers a tip on "chart_hover" at its middle. Answers how many
// charts it hovered.
inline std::size_t expectMarksHover(const std::vector<std::string>& titles) {
  std::size_t hovered = 0;
  Reply s = send({{"op", "page"}, {"page", 3}});
  const Reply* list = withID(s["chart"]["bar"], "chart-list");
  if (list == nullptr) {
    ADD_FAILURE() << "no chart list";
    return 0;
  }
  const std::string listAction = action(list);
  const std::size_t items = (*list)["items"].size();
  const auto hoverAll = [&](const Reply& state) {
    const std::string svg = state["chart"].value("svg", "");
    pugi::xml_document x;
    if (!x.load_string(svg.c_str())) return;
    const std::string title = x.child("svg").child_value("title");
    if (std::none_of(titles.begin(), titles.end(), [&](const std::string& t) { return title.starts_with(t); })) return;
    ++hovered;
    std::size_t marks = 0;
    for (const pugi::xpath_node& r : x.select_nodes("//g[starts-with(@id, 'marks')]/rect")) {
      const double w = r.node().attribute("width").as_double(), h = r.node().attribute("height").as_double();
      if (!(w > 0 && h > 0)) continue;
      ++marks;
      const double cx = r.node().attribute("x").as_double() + w / 2, cy = r.node().attribute("y").as_double() + h / 2;
      const std::string tip = send({{"op", "chart_hover"}, {"at", {cx, cy}}}).value("tip", "");
      if (tip.empty()) ADD_FAILURE() << "\"" << title << "\": the mark at " << cx << ", " << cy << " answers no tip";
    }
    EXPECT_GT(marks, 0u) << title;
  };
  for (std::size_t i = 0; i < items; ++i) {
    s = act(listAction, static_cast<std::int64_t>(i));
    hoverAll(s);
    // The other members of a family, by the variable pop-up beside the list.
    const Reply& bar = s["chart"]["bar"];
    for (const Reply& node : bar) {
      if (&node == list || !node.contains("items") || node.value("id", "") == "chart-list") continue;
      const std::string variable = action(&node);
      for (std::size_t k = 1; k < node["items"].size(); ++k) hoverAll(act(variable, static_cast<std::int64_t>(k)));
      break;
    }
  }
  return hovered;
}

// The charts of the runs of every tool named; `lang` is a chart language,
// "en" or "zh" (the interface language "zh-Hans" is taken as "zh").
inline void expectChartsReadable(const std::vector<std::string>& tools, const std::string& lang) {
  const std::string language = lang == "en" ? "en" : "zh";
  std::size_t charts = 0;
  for (const std::string& tool : tools) {
    for (const fs::path& run : runFolders(tool)) charts += expectRunChartsReadable(tool, run, language);
  }
  EXPECT_GT(charts, 0u);
}

}  // namespace kestrow::host_testing
