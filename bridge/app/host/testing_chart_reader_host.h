#pragma once
// Every chart a tool's runs made, drawn through "chart_svg" in one language
// and read back as a reader sees it: every text inside the page with a margin,
// tiles and points large enough to see, no legend or axis label twice. Text
// extents come from the renderer's own metrics.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
