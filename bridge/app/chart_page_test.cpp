#include "app/chart_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/reply.h"
#include "app/testing_app.h"
#include "app/windows_fonts.h"
#include "data/symbology.h"
#include "project/testing_project.h"
#include "project/timestamp.h"
#include "toolkit/paths.h"
#include "property.h"
#include "testing_deadline.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using charts::ChartData;
using charts::ChartSpec;
using charts::Column;
using charts::Series;
using project::OutputRecord;
using project::RunRecord;
using project::testing::readBytes;
using project::testing::TempFolder;
using project::testing::writeBytes;
using toolkit::L;
using toolkit::Language;
using toolkit::LocalizedText;

// A bar chart of two categories, titled when a title is given.
std::string barChart(const std::optional<LocalizedText>& title, std::optional<std::string> id = std::nullopt,
                     std::string kind = "bar") {
  ChartSpec spec(kind, charts::ChartSize::single,
                 ChartData({Column("c", std::vector<std::optional<std::string>>{"a", "b"}),
                            Column("v", std::vector<double>{1.5, 2.5})}),
                 {Series(Series::Mark::bar, "c", "v")});
  spec.title = title;
  spec.id = std::move(id);
  return spec.encode();
}

// A layer of two points whose field "c" holds the categories of `barChart`.
std::shared_ptr<data::Layer> categoryLayer(const std::string& name) {
  return data::Layer::make(
      name, name + ".csv", std::nullopt, "CSV", std::nullopt,
      std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{data::Field{"c"}},
                                         std::vector<data::Feature>(2), std::vector<std::vector<std::string>>{{"a"}, {"b"}},
                                         std::vector<std::optional<std::vector<double>>>{std::nullopt}),
      data::Rect::null());
}

std::string text(const std::string& key) { return L(key)(Language::current()); }

std::string folderNameOf(const fs::path& folder) { return toolkit::standardizedFile(folder).filename().string(); }

// Every choice of the list: its title, selection key and chart files.
std::vector<std::string> describe(const ChartPage& page) {
  std::vector<std::string> out;
  for (const auto& [title, choice] : page.choices) {
    std::string line = title + " = " + ChartPage::selectionKey(choice);
    if (const auto* r = std::get_if<ChartPage::RunChoice>(&choice)) line += " " + r->url.string();
    if (const auto* f = std::get_if<ChartFamilies::Family>(&choice)) {
      for (const auto& m : f->members) line += " " + m.output + ":" + m.url.string();
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The rows of a CSV file as Python's csv module reads them, joined by "|".
std::string pythonCSV(const fs::path& file) {
  const std::string command = "python3 -c 'import csv,sys; print(\"|\".join(\",\".join(r) for r in "
                              "csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"))))' '" +
                              file.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

struct Chart {
  std::string id;
  std::string path;
  std::optional<std::string> bytes;  // none: no file is written
};

class ChartPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    testing::useCheckoutTools();
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    workspace_ = std::make_unique<Workspace>(document_);
    page_ = ChartPage::make(document_, *workspace_);
  }
  void TearDown() override {
    page_.reset();
    workspace_.reset();
    ::unsetenv("TZ");
    ::tzset();
  }

  // A run of the open project `seconds` after a fixed start, with its chart
  // outputs (files written where bytes are given).
  Workspace::RunEntry addRun(const std::string& tool, int seconds, const std::vector<Chart>& charts,
                             RunRecord::Status status = RunRecord::Status::ok) {
    const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + seconds));
    const fs::path folder = workspace_->bundle().makeRunFolder(tool, date);
    std::vector<OutputRecord> outputs;
    for (const auto& c : charts) {
      if (c.bytes) writeBytes(folder / c.path, *c.bytes);
      outputs.emplace_back(c.id, toolkit::OutputType::chart, c.path, std::nullopt);
    }
    RunRecord record(RunRecord::Tool(tool, "1"),
                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, std::nullopt), date, 1.0, status,
                     {}, {}, std::move(outputs));
    workspace_->writeRun(record, folder);
    return Workspace::RunEntry{folder, record, std::nullopt};
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& c : page_->choices) out.push_back(c.first);
    return out;
  }
  const ChartFamilies::Family& family(std::size_t i) const {
    return std::get<ChartFamilies::Family>(page_->choices.at(i).second);
  }
  // The node of the tool bar with that id.
  Node barNode(UIActions& actions, const std::string& id) {
    UI ui{actions};
    for (auto& n : page_->bar(ui)) {
      if (n.value("id", "") == id) return n;
    }
    return Node();
  }
  std::vector<Node> panel(UIActions& actions) {
    UI ui{actions};
    return page_->panel(ui);
  }
  // Every export button of the panel, by kind.
  std::map<std::string, Node> exportButtons(UIActions& actions) {
    std::map<std::string, Node> out;
    for (const auto& n : panel(actions)) {
      if (n["k"] != "row") continue;
      for (const auto& b : n["items"]) {
        if (b["k"] == "button" && b.contains("name")) {
          const std::string name = b["name"];
          out[name.substr(name.rfind('.') + 1)] = b;
        }
      }
    }
    return out;
  }

  TempFolder home_;
  data::MapDocument document_;
  std::unique_ptr<Workspace> workspace_;
  std::shared_ptr<ChartPage> page_;
};

TEST_F(ChartPageTest, WithoutShownRunsOnlyTheLayerChartIsListed) {
  page_->reload();
  EXPECT_EQ(titles(), std::vector<std::string>{text("morvex.chartpage.chart_of_a_layer_s.2f956f")});
  EXPECT_FALSE(page_->svg);
  EXPECT_EQ(page_->page(), toolkit::Json({{"status", ""}}));
  UIActions actions;
  const auto nodes = panel(actions);
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0]["text"], text("morvex.chartpage.no_charts_yet_run_a.866556"));
  for (const auto& [kind, button] : exportButtons(actions)) EXPECT_FALSE(button["enabled"].get<bool>()) << kind;
}

TEST_F(ChartPageTest, FamiliesFormByInstanceAndRepeatedTitlesAreNumbered) {
  const std::string chart = barChart(LocalizedText::same("T"));
  addRun("handmade", 0,
         {{"main", "main.json", chart},
          {"a_1", "a_1.json", chart},
          {"a_3", "a_3.json", chart},
          {"a_2", "a_2.json", chart},
          {"b_2", "b_2.json", chart},
          {"b_1", "b_1.json", chart},
          {"x_1", "x1.json", chart},
          {"x_1", "x2.json", chart},
          {"x_1", "x3.json", chart}});
  page_->reload();
  const std::string p = "handmade \u00B7 ";
  EXPECT_EQ(titles(), (std::vector<std::string>{p + "main", p + "a", p + "b", p + "b (2)", p + "x", p + "x (2)",
                                                 p + "x (3)", text("morvex.chartpage.chart_of_a_layer_s.2f956f")}));
  std::vector<std::string> members;
  for (const auto& m : family(1).members) members.push_back(m.output);
  EXPECT_EQ(members, (std::vector<std::string>{"a_1", "a_2", "a_3"}));
  EXPECT_EQ(family(2).members.size(), 1u);
  EXPECT_EQ(family(2).members[0].output, "b_2");
  EXPECT_EQ(family(3).members[0].output, "b_1");
  EXPECT_EQ(family(4).members[0].url.filename(), "x1.json");
  EXPECT_EQ(family(6).members[0].url.filename(), "x3.json");
}

TEST_F(ChartPageTest, TwoRunsOfOneToolArePrefixedWithTheirLocalStartTime) {
  const std::string chart = barChart(LocalizedText::same("T"));
  // 1700000000 is 2023-11-14 22:13:20 UTC, 06:13 the next day at UTC+8.
  addRun("handmade", 0, {{"main", "main.json", chart}});
  addRun("handmade", 3600, {{"main", "main.json", chart}});
  addRun("other", 0, {{"main", "main.json", chart}});
  page_->reload();
  // Newest run folder first: the folder names begin with the start time.
  EXPECT_EQ(titles(), (std::vector<std::string>{"handmade 07:13 \u00B7 main", "other \u00B7 main",
                                                 "handmade 06:13 \u00B7 main",
                                                 text("morvex.chartpage.chart_of_a_layer_s.2f956f")}));
}

// A family's variable titles come from its members' files, which are read
// again on a reload only where a file changed.
TEST_F(ChartPageTest, AFamilysVariableTitlesFollowItsMemberFiles) {
  std::vector<Chart> charts;
  for (int i = 1; i <= 3; ++i) {
    charts.push_back({"r_" + std::to_string(i), "r" + std::to_string(i) + ".json",
                      barChart(LocalizedText::same("Risk: v" + std::to_string(i)))});
  }
  addRun("handmade", 0, charts);
  page_->reload();
  const std::string all = text("morvex.chartpage.all_variables_subplots.6e86b3");
  EXPECT_EQ(page_->variableTitles, (std::vector<std::string>{all, "v1", "v2", "v3"}));
  const auto* family = std::get_if<ChartFamilies::Family>(&page_->choices.at(0).second);
  ASSERT_TRUE(family);
  ASSERT_EQ(family->members.size(), 3u);
  const fs::path second = family->members[1].url;
  page_->reload();
  EXPECT_EQ(page_->variableTitles, (std::vector<std::string>{all, "v1", "v2", "v3"}));
  std::ofstream(second, std::ios::trunc) << barChart(LocalizedText::same("Risk: renamed"));
  page_->reload();
  EXPECT_EQ(page_->variableTitles, (std::vector<std::string>{all, "v1", "renamed", "v3"}));
}

TEST_F(ChartPageTest, AFamilyDrawsAsAGridOrOneMemberAtATime) {
  std::vector<Chart> charts;
  for (int i = 1; i <= 3; ++i) {
    charts.push_back({"r_" + std::to_string(i), "r" + std::to_string(i) + ".json",
                      barChart(LocalizedText::pair("Risk: v" + std::to_string(i), "风险：v" + std::to_string(i)))});
  }
  addRun("handmade", 0, charts);
  page_->reload();
  EXPECT_EQ(page_->variableTitles,
            (std::vector<std::string>{text("morvex.chartpage.all_variables_subplots.6e86b3"), "v1", "v2", "v3"}));
  ASSERT_TRUE(page_->svg);
  EXPECT_EQ(page_->statusText, text("morvex.chartpage.choose_one_variable_in_the.b023b5"));
  EXPECT_EQ(page_->exportName, "r");
  const std::string grid = *page_->svg;
  ASSERT_TRUE(page_->exportData);
  EXPECT_EQ(page_->exportData->columns.at(0).name, "variable");
  EXPECT_EQ(page_->exportData->rowCount(), 6u);
  // Python's csv module reads the family's export back as the stacked table.
  page_->export_("csv", (home_.path() / "family.csv").string());
  EXPECT_EQ(pythonCSV(home_.path() / "family.csv"), "variable,c,v|v1,a,1.5|v1,b,2.5|v2,a,1.5|v2,b,2.5|v3,a,1.5|v3,b,2.5");

  UIActions actions;
  Node variable = barNode(actions, "chart-variable");
  ASSERT_TRUE(variable.is_object());
  EXPECT_EQ(variable["selected"], 0);
  ASSERT_TRUE(actions.fire(variable["action"].get<std::string>(), toolkit::JSONValue(2.0)));
  EXPECT_EQ(page_->view, 2);
  ASSERT_TRUE(page_->svg);
  EXPECT_NE(*page_->svg, grid);
  EXPECT_EQ(page_->statusText, "");
  EXPECT_EQ(page_->exportData->rowCount(), 2u);

  // Indices outside the chart list change nothing.
  actions.removeAll();
  Node list = barNode(actions, "chart-list");
  const std::string svg = *page_->svg;
  for (double i : {-1.0, static_cast<double>(page_->choices.size())}) {
    actions.fire(list["action"].get<std::string>(), toolkit::JSONValue(i));
    EXPECT_EQ(page_->selected, 0);
    EXPECT_EQ(page_->view, 2);
    EXPECT_EQ(page_->svg, svg);
  }
}

TEST_F(ChartPageTest, ReloadKeepsSelectionAndViewAndFallsBackWhenTheChartVanishes) {
  const std::string chart = barChart(LocalizedText::same("T"));
  addRun("handmade", 0, {{"main", "main.json", chart}});
  const auto second = addRun("other", 0, {{"f_1", "f1.json", chart}, {"f_2", "f2.json", chart}});
  page_->show("f_2", std::nullopt);
  ASSERT_EQ(titles()[static_cast<std::size_t>(page_->selected)], "other \u00B7 f");
  EXPECT_EQ(page_->view, 2);
  page_->reload();
  EXPECT_EQ(titles()[static_cast<std::size_t>(page_->selected)], "other \u00B7 f");
  EXPECT_EQ(page_->view, 2);

  workspace_->setShown(second, false);
  page_->reload();
  EXPECT_EQ(page_->selected, 0);
  EXPECT_EQ(page_->view, 0);
  EXPECT_EQ(titles()[0], "handmade \u00B7 main");
}

// The page keeps what it found of each run between replies; the list still
// follows a new run, a rewritten record, the language and a hidden run.
TEST_F(ChartPageTest, TheChartListFollowsEveryChangeOfTheRunsItShows) {
  const std::string chart = barChart(LocalizedText::same("T"));
  const auto first = addRun("handmade", 0, {{"one", "one.json", chart}});
  page_->reload();
  page_->reload();
  const std::string layer = text("morvex.chartpage.chart_of_a_layer_s.2f956f");
  EXPECT_EQ(titles(), (std::vector<std::string>{"handmade \u00B7 one", layer}));

  const auto second = addRun("other", 60, {{"two", "two.json", chart}});
  page_->reload();
  EXPECT_EQ(titles(), (std::vector<std::string>{"other \u00B7 two", "handmade \u00B7 one", layer}));

  writeBytes(first.folder / "three.json", chart);
  RunRecord rewritten = first.record;
  rewritten.outputs.emplace_back("three", toolkit::OutputType::chart, "three.json", std::nullopt);
  rewritten.outputs.emplace_back("up", toolkit::OutputType::chart, "../two.json", std::nullopt);
  workspace_->writeRun(rewritten, first.folder);
  page_->reload();
  EXPECT_EQ(titles(), (std::vector<std::string>{"other \u00B7 two", "handmade \u00B7 one", "handmade \u00B7 three",
                                                 layer}));

  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  page_->reload();
  toolkit::Language::setCurrent(toolkit::Language::en());
  EXPECT_EQ(page_->choices.back().first, L("morvex.chartpage.chart_of_a_layer_s.2f956f")(toolkit::Language::zhHans()));

  workspace_->setShown(second, false);
  page_->reload();
  EXPECT_EQ(titles(), (std::vector<std::string>{"handmade \u00B7 one", "handmade \u00B7 three", layer}));
}

// A page that keeps the choices of unchanged runs between reloads must list,
// after any ticks and rewrites, what a page that never saw the runs before
// lists: the same titles (counts of equal titles and start times included),
// choices and family members, in the same order.
TEST_F(ChartPageTest, TickingRunsInAndOutListsWhatAFreshPageLists) {
  const std::string chart = barChart(LocalizedText::same("T"));
  const std::vector<Chart> charts{{"main", "main.json", chart}, {"a_2", "a_2.json", chart}, {"a_1", "a_1.json", chart}};
  // The first two start in one minute, so their titles are equal.
  std::vector<Workspace::RunEntry> runs{addRun("handmade", 0, charts), addRun("handmade", 30, charts),
                                        addRun("handmade", 3600, charts), addRun("other", 10, charts)};
  const auto expectFresh = [&](const std::string& step) {
    page_->reload();
    const auto fresh = ChartPage::make(document_, *workspace_);
    fresh->reload();
    EXPECT_EQ(describe(*page_), describe(*fresh)) << step;
  };
  expectFresh("all shown");
  const auto lists = [&](const std::string& title) {
    const std::vector<std::string> listed = titles();
    return std::find(listed.begin(), listed.end(), title) != listed.end();
  };
  EXPECT_TRUE(lists("handmade 06:13 \u00B7 main (2)"));
  const std::vector<std::pair<std::size_t, bool>> ticks{{1, false}, {0, false}, {1, true}, {2, false},
                                                        {3, false}, {0, true},  {2, true}, {3, true}};
  for (const auto& [run, on] : ticks) {
    workspace_->setShown(runs[run], on);
    expectFresh("run " + std::to_string(run) + (on ? " on" : " off"));
  }
  // Another program rewrites a shown run's record: its charts change in place.
  writeBytes(runs[1].folder / "b.json", chart);
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(readBytes(runs[1].folder / "run.json"));
  record["outputs"].erase(0);
  record["outputs"].push_back({{"id", "b"}, {"type", "chart"}, {"path", "b.json"}});
  writeBytes(runs[1].folder / "run.json", record.dump(2));
  workspace_->expireRuns();
  expectFresh("rewritten");
  EXPECT_TRUE(lists("handmade 06:13 \u00B7 b"));
}

// A tick moves only the choices of the run it shows or hides, so each change
// that also alters other runs' choices (a tool's run count passing one, the
// time zone, the language, a rewritten record, runs of one folder name in two
// projects, one folder listed twice) must still give a fresh page's list,
// with the selection kept on its chart.
TEST_F(ChartPageTest, EveryTickListsWhatAFreshPageListsWhateverChangedBesideIt) {
  const std::string chart = barChart(LocalizedText::same("T"));
  const std::vector<Chart> charts{{"main", "main.json", chart}, {"a_2", "a_2.json", chart}, {"a_1", "a_1.json", chart}};
  std::map<std::string, Workspace::RunEntry> runs{{"h0", addRun("handmade", 0, charts)},
                                                  {"h30", addRun("handmade", 30, charts)},
                                                  {"h3600", addRun("handmade", 3600, charts)},
                                                  {"other", addRun("other", 10, charts)},
                                                  {"lone", addRun("lone", 20, charts)}};
  const std::string lone = folderNameOf(runs.at("lone").folder);
  page_->show("main", lone);
  const std::string key = ChartPage::selectionKey(page_->choices.at(static_cast<std::size_t>(page_->selected)).second);
  ASSERT_EQ(key, lone + "/main");
  const std::string drawn = page_->svg.value_or("");
  ASSERT_FALSE(drawn.empty());
  const auto tick = [&](const std::string& run, bool on) { workspace_->setShown(runs.at(run), on); };
  const auto rewrite = [&](const std::string& run) {
    const fs::path folder = runs.at(run).folder;
    writeBytes(folder / "b.json", chart);
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(readBytes(folder / "run.json"));
    record["outputs"].push_back({{"id", "b"}, {"type", "chart"}, {"path", "b.json"}});
    writeBytes(folder / "run.json", record.dump(2));
    workspace_->expireRuns();
  };
  struct Step {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Step> steps{
      {"a lone tool's run hidden", [&] { tick("other", false); }},
      {"and shown again", [&] { tick("other", true); }},
      {"three runs of a tool become two", [&] { tick("h0", false); }},
      {"two become one, which loses its time", [&] { tick("h30", false); }},
      {"one becomes two again", [&] { tick("h0", true); }},
      {"another time zone, then a tick",
       [&] {
         ::setenv("TZ", "UTC0", 1);
         ::tzset();
         tick("h30", true);
       }},
      {"another language, then a tick",
       [&] {
         toolkit::Language::setCurrent(toolkit::Language::zhHans());
         tick("other", false);
       }},
      {"back to English, then a tick",
       [&] {
         toolkit::Language::setCurrent(toolkit::Language::en());
         tick("other", true);
       }},
      {"a hidden run's record rewritten, then it is shown",
       [&] {
         tick("h3600", false);
         page_->reload();
         rewrite("h3600");
         tick("h3600", true);
       }},
      {"a shown run's record rewritten", [&] { rewrite("h0"); }},
      {"two boxes at once", [&] {
         tick("h0", false);
         tick("other", false);
       }},
      {"and back", [&] {
         tick("h0", true);
         tick("other", true);
       }},
  };
  const auto expectFresh = [&](const std::string& step) {
    page_->reload();
    const auto fresh = ChartPage::make(document_, *workspace_);
    fresh->reload();
    EXPECT_EQ(describe(*page_), describe(*fresh)) << step;
    ASSERT_LT(static_cast<std::size_t>(page_->selected), page_->choices.size()) << step;
    EXPECT_EQ(ChartPage::selectionKey(page_->choices[static_cast<std::size_t>(page_->selected)].second), key) << step;
    EXPECT_EQ(page_->svg.value_or(""), drawn) << step;
  };
  expectFresh("all shown");
  for (const Step& step : steps) {
    step.change();
    expectFresh(step.name);
  }
  toolkit::Language::setCurrent(toolkit::Language::en());

  // Runs of another project named as this one's: the runs share families.
  workspace_->startUntitled();
  runs.emplace("again h0", addRun("handmade", 0, charts));
  ASSERT_EQ(folderNameOf(runs.at("again h0").folder), folderNameOf(runs.at("h0").folder));
  expectFresh("a new project's run named as a retired one's");
  for (const auto& [run, on] : std::vector<std::pair<std::string, bool>>{
           {"h0", false}, {"again h0", false}, {"h0", true}, {"other", false}, {"again h0", true}}) {
    tick(run, on);
    expectFresh(run + (on ? " on" : " off") + " beside a retired project");
  }
}

// Runs started in one minute share every title, so each tick renumbers the
// equal titles after the run it shows or hides: the first, one in the middle
// and the last, one at a time and two at once. Written out by hand, the n-th
// of the equal titles carries " (n)" from the second on.
TEST_F(ChartPageTest, TwinTitlesAreNumberedInListOrderWhicheverRunIsTicked) {
  const std::string chart = barChart(LocalizedText::same("T"));
  const std::vector<Chart> charts{{"main", "main.json", chart}, {"a_1", "a_1.json", chart}, {"a_2", "a_2.json", chart}};
  std::vector<Workspace::RunEntry> runs;
  for (int i = 0; i < 7; ++i) runs.push_back(addRun("handmade", i * 5, charts));
  // Newest first: the list's first run is the last made.
  std::reverse(runs.begin(), runs.end());
  const std::string p = "handmade 06:13 \u00B7 ";
  const auto numbered = [](const std::string& title, std::size_t n) {
    return n < 2 ? title : title + " (" + std::to_string(n) + ")";
  };
  std::vector<bool> shown(runs.size(), true);
  const auto expectNumbered = [&](const std::string& step) {
    page_->reload();
    std::vector<std::string> expected;
    std::size_t n = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (!shown[r]) continue;
      ++n;
      expected.push_back(numbered(p + "main", n));
      expected.push_back(numbered(p + "a", n));
    }
    if (n == 1) {
      // One run of the tool left: no start time, no numbers.
      expected = {"handmade \u00B7 main", "handmade \u00B7 a"};
    }
    expected.push_back(text("morvex.chartpage.chart_of_a_layer_s.2f956f"));
    EXPECT_EQ(titles(), expected) << step;
    const auto fresh = ChartPage::make(document_, *workspace_);
    fresh->reload();
    EXPECT_EQ(describe(*page_), describe(*fresh)) << step;
    UIActions actions;
    // The list the host reads, as the reply writes it.
    const auto written = nlohmann::json::parse(replyText(barNode(actions, "chart-list")));
    EXPECT_EQ(written["items"].get<std::vector<std::string>>(), expected) << step;
  };
  expectNumbered("all shown");
  const std::vector<std::vector<std::size_t>> ticks{{0}, {3}, {6}, {0}, {3}, {6}, {1, 5}, {1, 5}, {0, 6}, {0, 6}};
  for (const auto& boxes : ticks) {
    std::string step;
    for (const std::size_t r : boxes) {
      shown[r] = !shown[r];
      workspace_->setShown(runs[r], shown[r]);
      step += "run " + std::to_string(r) + (shown[r] ? " on " : " off ");
    }
    expectNumbered(step);
  }
  // Down to one run and back up: the prefixes change, every title with them.
  for (std::size_t r = 1; r < runs.size(); ++r) {
    shown[r] = false;
    workspace_->setShown(runs[r], false);
  }
  expectNumbered("one left");
  for (std::size_t r = runs.size(); r-- > 1;) {
    shown[r] = true;
    workspace_->setShown(runs[r], true);
    expectNumbered("run " + std::to_string(r) + " back");
  }
}

// A run of many charts ticked into a short list brings more titles than the
// list had, some of them equal.
TEST_F(ChartPageTest, ARunOfManyChartsTicksIntoAShortListAsAFreshPageLists) {
  const std::string chart = barChart(LocalizedText::same("T"));
  std::vector<Chart> many;
  for (int i = 1; i <= 40; ++i) many.push_back({"c" + std::to_string(i % 30), "c" + std::to_string(i) + ".json", chart});
  const auto big = addRun("big", 0, many);
  addRun("small", 10, {{"main", "main.json", chart}});
  for (const bool on : {false, true, false, true}) {
    workspace_->setShown(big, on);
    page_->reload();
    const auto fresh = ChartPage::make(document_, *workspace_);
    fresh->reload();
    EXPECT_EQ(describe(*page_), describe(*fresh)) << on;
    EXPECT_EQ(page_->choices.size(), on ? 42u : 2u) << on;
  }
  EXPECT_EQ(titles().at(31), "big \u00B7 c1 (2)");
}

// A reply that draws the chart on show again keeps the page's last drawing;
// whatever the drawing is made of changes, the page draws what a page that
// never drew before draws: a chart file rewritten in place, the colours of a
// map layer linked to the bars, the language, a record pointing elsewhere, a
// file gone and back, a family drawn whole and one member at a time.
TEST_F(ChartPageTest, AKeptDrawingFollowsEverythingItIsDrawnFrom) {
  const auto run = addRun("handmade", 0,
                          {{"main", "main.json", barChart(LocalizedText::same("First title"))},
                           {"f_1", "f1.json", barChart(LocalizedText::same("Risk: v1"))},
                           {"f_2", "f2.json", barChart(LocalizedText::same("Risk: v2"))}});
  const std::string name = folderNameOf(run.folder);
  // A map field holding the bars' categories, the map coloured by it.
  const auto layer = categoryLayer("classes");
  document_.add(layer, false);
  const auto colour = [&](const std::string& palette) {
    data::LayerStyle style;
    style.renderer = data::LayerStyle::Renderer::categories;
    style.field = "c";
    style.palette = palette;
    layer->setStyle(style);
    data::Symbology::apply(*layer);
  };
  colour("Set1");

  std::string output = "main";
  const auto drawn = [](const ChartPage& page) {
    std::vector<std::string> out{page.svg.value_or("(none)"), page.statusText, page.exportName,
                                 page.exportData ? page.exportData->csv() : "(none)",
                                 page.exportNote ? (*page.exportNote)(Language::current()) : "(none)",
                                 page.page().dump()};
    // The marks a pointer finds, which a drawing shown again takes back
    // with it.
    for (const auto& hit : page.hits) {
      std::string mark = std::to_string(hit.x) + " " + std::to_string(hit.y) + " " + std::to_string(hit.w) + " " +
                         std::to_string(hit.h) + " " + std::to_string(hit.panel.value_or(99)) + ":";
      for (const std::size_t row : hit.rows) mark += " " + std::to_string(row);
      for (const std::string& column : hit.along) mark += " " + column;
      out.push_back(std::move(mark));
    }
    return out;
  };
  // The drawing after a tick, beside a fresh page's drawing of the same output.
  const auto expectFresh = [&](const std::string& step) {
    page_->reload();
    const auto fresh = ChartPage::make(document_, *workspace_);
    fresh->show(output, name);
    EXPECT_EQ(drawn(*page_), drawn(*fresh)) << step;
    return page_->svg.value_or("");
  };
  page_->show(output, name);
  const std::string first = expectFresh("shown");
  EXPECT_NE(first.find("First title"), std::string::npos);
  EXPECT_FALSE(page_->hits.empty());
  ASSERT_TRUE(page_->link);
  EXPECT_EQ(page_->mapPalette->name, "Set1");
  EXPECT_EQ(expectFresh("nothing changed"), first);

  writeBytes(run.folder / "main.json", barChart(LocalizedText::pair("Second, a longer title", "第二个标题")));
  EXPECT_NE(expectFresh("the file rewritten in place").find("Second, a longer title"), std::string::npos);

  const std::string set1 = page_->svg.value_or("");
  colour("Dark2");
  EXPECT_NE(expectFresh("the map coloured anew"), set1);
  EXPECT_EQ(page_->mapPalette->name, "Dark2");

  const std::string english = page_->svg.value_or("");
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  EXPECT_NE(expectFresh("in Chinese").find("第二个标题"), std::string::npos);
  toolkit::Language::setCurrent(toolkit::Language::en());
  EXPECT_EQ(expectFresh("in English again"), english);

  writeBytes(run.folder / "other.json", barChart(LocalizedText::same("Third title")));
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(readBytes(run.folder / "run.json"));
  record["outputs"][0]["path"] = "other.json";
  writeBytes(run.folder / "run.json", record.dump(2));
  workspace_->expireRuns();
  EXPECT_NE(expectFresh("the record rewritten").find("Third title"), std::string::npos);

  fs::rename(run.folder / "other.json", run.folder / "away.json");
  EXPECT_EQ(expectFresh("the file gone"), "");
  EXPECT_FALSE(page_->statusText.empty());
  fs::rename(run.folder / "away.json", run.folder / "other.json");
  EXPECT_NE(expectFresh("the file back").find("Third title"), std::string::npos);

  output = "f";
  page_->show(output, name);
  const std::string grid = expectFresh("the family whole");
  EXPECT_NE(grid.find("v2"), std::string::npos);
  output = "f_2";
  page_->show(output, name);
  EXPECT_NE(expectFresh("its second member"), grid);
  output = "f";
  page_->show(output, name);
  EXPECT_EQ(expectFresh("whole again"), grid);
}

// A run's chart links first to the layers that run left on the map; the page
// keeps its search, so showing another run's chart, or a layer no longer
// marked as a run's, must find the link again.
TEST_F(ChartPageTest, ARunsChartLinksToTheLayerOfThatRun) {
  const std::string chart = barChart(LocalizedText::same("T"));
  const auto one = addRun("handmade", 0, {{"main", "main.json", chart}});
  const auto two = addRun("handmade", 60, {{"main", "main.json", chart}});
  const auto left = [&](const Workspace::RunEntry& run, const std::string& name) {
    auto layer = categoryLayer(name);
    layer->derived = data::Layer::Derived{folderNameOf(run.folder), "strata"};
    document_.add(layer, false);
    return layer;
  };
  const auto first = left(one, "first");
  const auto second = left(two, "second");
  const auto linked = [&](const Workspace::RunEntry& run) -> std::string {
    page_->show("main", folderNameOf(run.folder));
    return page_->link ? page_->link->layer->name() : "none";
  };
  EXPECT_EQ(linked(one), "first");
  EXPECT_EQ(linked(two), "second");
  EXPECT_EQ(linked(one), "first");
  second->derived.reset();
  first->derived.reset();
  // Neither is a run's now: the map's first layer carries the link.
  EXPECT_EQ(linked(two), document_.layers().front()->name());
  first->derived = data::Layer::Derived{folderNameOf(two.folder), "strata"};
  EXPECT_EQ(linked(two), "first");
}

TEST_F(ChartPageTest, ShowingARunSelectsItsChartsAndAFailedRunGetsTheChartlessNote) {
  const std::string chart = barChart(LocalizedText::same("T"));
  const auto good = addRun("handmade", 0, {{"one", "one.json", chart}, {"two", "two.json", chart}});
  const auto failed = addRun("handmade", 10, {{"one", "one.json", chart}}, RunRecord::Status::failed);
  page_->show(good);
  EXPECT_EQ(page_->shownRun(), good.folder.filename().string());
  UIActions actions;
  auto nodes = panel(actions);
  EXPECT_EQ(nodes[0]["text"], text("morvex.chartpage.charts_of_this_run.2725aa"));
  EXPECT_EQ(nodes[1]["text"], "\u25B8 one");
  EXPECT_EQ(nodes[2]["text"], "two");
  EXPECT_EQ(nodes[2]["style"], "link");
  ASSERT_TRUE(actions.fire(nodes[2]["action"].get<std::string>(), std::nullopt));
  EXPECT_EQ(page_->selected, 1);

  const auto before = page_->svg;
  page_->show(failed);
  EXPECT_EQ(page_->chartlessRun, failed.folder.filename().string());
  EXPECT_EQ(page_->svg, before);
  actions.removeAll();
  nodes = panel(actions);
  EXPECT_EQ(nodes[0]["text"], text("morvex.chartpage.this_run_made_no_charts.ad5358"));
}

TEST_F(ChartPageTest, AMissingChartFileSetsTheStatusAndDisablesExports) {
  addRun("handmade", 0, {{"gone", "gone.json", std::nullopt}});
  page_->reload();
  EXPECT_FALSE(page_->svg);
  EXPECT_NE(page_->statusText, "");
  EXPECT_FALSE(page_->page().contains("svg"));
  UIActions actions;
  const auto buttons = exportButtons(actions);
  ASSERT_EQ(buttons.size(), 4u);
  for (const auto& [kind, button] : buttons) EXPECT_FALSE(button["enabled"].get<bool>()) << kind;
}

TEST_F(ChartPageTest, StoredPathsOutsideTheRunFolderAreNeverListed) {
  const std::string chart = barChart(LocalizedText::same("T"));
  const fs::path outside = home_.path() / "outside.json";
  writeBytes(outside, chart);
  addRun("handmade", 0,
         {{"up", "../x.json", std::nullopt},
          {"abs", outside.string(), std::nullopt},
          {"net", "/vsicurl/http://h/x", std::nullopt},
          {"fine", "fine.json", chart}});
  page_->reload();
  EXPECT_EQ(titles(), (std::vector<std::string>{"handmade \u00B7 fine",
                                                 text("morvex.chartpage.chart_of_a_layer_s.2f956f")}));
  EXPECT_TRUE(page_->svg);
  EXPECT_EQ(page_->statusText, "");
}

TEST_F(ChartPageTest, ExportNamesComeFromTheChartIdOrChart) {
  addRun("handmade", 0,
         {{"plain", "plain.json", barChart(std::nullopt)}, {"named", "named.json", barChart(std::nullopt, "fig")}});
  page_->reload();
  EXPECT_EQ(page_->exportName, "chart");
  page_->show("named", std::nullopt);
  EXPECT_EQ(page_->exportName, "fig");
  UIActions actions;
  EXPECT_EQ(exportButtons(actions).at("svg")["name"], "fig.svg");
}

TEST_F(ChartPageTest, ChartTitleReadsTheHeadAndFallsBackToTheWholeFile) {
  const fs::path dir = home_.path();
  // The title object after "data" is found only by the full decode.
  std::string late = barChart(std::nullopt);
  late.insert(late.size() - 1, R"(,"title":{"en":"Late","zh":"晚"})");
  writeBytes(dir / "late.json", late);
  // A title in the head while the head's end cuts a character in two.
  ChartSpec big("bar", charts::ChartSize::single,
                ChartData({Column("c", std::vector<std::optional<std::string>>{std::string("x") + "中"})}), {});
  big.title = LocalizedText::pair("Head", "头");
  std::string bigText = big.encode();
  const std::size_t cut = bigText.find("中");
  bigText.replace(cut, 0, std::string(65535 - cut, 'y'));  // 中 straddles byte 65,536
  writeBytes(dir / "big.json", bigText);
  writeBytes(dir / "broken.json", R"({"title":{"en":"Half")");
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);

  struct Case {
    std::string file;
    std::optional<std::string> en;
  };
  for (const Case& c : std::vector<Case>{{"late.json", "Late"},
                                         {"big.json", "Head"},
                                         {"broken.json", std::nullopt},
                                         {"pipe.json", std::nullopt},
                                         {"missing.json", std::nullopt}}) {
    // Reading the pipe would wait for a writer without end.
    const auto title = deadlines::withinDeadline("Reading the title", [&] { return ChartPage::chartTitle(dir / c.file); });
    EXPECT_EQ(title ? std::optional<std::string>(title->en()) : std::nullopt, c.en) << c.file;
  }
}

TEST_F(ChartPageTest, ExportsWriteSVGAndCSVAndHandPDFAndPNGToTheHost) {
  addRun("handmade", 0, {{"main", "main.json", barChart(LocalizedText::same("T"))}});
  page_->reload();
  std::vector<toolkit::Json> effects;
  page_->onEffect = [&](const toolkit::Json& e) { effects.push_back(e); };
  const fs::path dir = home_.path();

  page_->export_("svg", (dir / "c.svg").string());
  const std::string svg = readBytes(dir / "c.svg");
  EXPECT_NE(svg.find(WindowsFonts::font("en")), std::string::npos);
  page_->export_("csv", (dir / "c.csv").string());
  EXPECT_EQ(readBytes(dir / "c.csv"), page_->exportData->csv());

  page_->export_("png", (dir / "c.png").string());
  page_->export_("pdf", (dir / "c.pdf").string());
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0]["renderSVG"]["dpi"], 300);
  EXPECT_EQ(effects[0]["renderSVG"]["kind"], "png");
  EXPECT_EQ(effects[0]["renderSVG"]["svg"], *page_->svg);
  EXPECT_FALSE(effects[1]["renderSVG"].contains("dpi"));
  EXPECT_EQ(effects[1]["renderSVG"]["kind"], "pdf");
  EXPECT_FALSE(fs::exists(dir / "c.png"));
  EXPECT_FALSE(fs::exists(dir / "c.pdf"));

  effects.clear();
  const auto before = page_->page();
  page_->export_("svg", (dir / "missing/c.svg").string());
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["alert"]["title"], text("kestrowbridge.chartpage.the_chart_could_not_be.ab751b"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(page_->page(), before);
}

TEST_F(ChartPageTest, AMultiPanelChartExportsOneTableStackedByPanel) {
  auto panel = [](std::optional<LocalizedText> title) {
    return ChartSpec::decode(barChart(std::move(title)));
  };
  ChartSpec figure("panels", charts::ChartSize::single, ChartData(), {});
  figure.panels = std::vector<ChartSpec>{panel(LocalizedText::pair("First", "第一")), panel(std::nullopt)};
  addRun("handmade", 0, {{"fig", "fig.json", figure.encode()}});
  page_->reload();
  ASSERT_TRUE(page_->svg) << page_->statusText;
  ASSERT_TRUE(page_->exportData);
  const auto* names = page_->exportData->columns.at(0).strings();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(page_->exportData->columns[0].name, "variable");
  EXPECT_EQ(*names, (Column::Values::Strings{"First", "First", "2", "2"}));
}

TEST_F(ChartPageTest, ExportDoesNothingWithoutADrawing) {
  page_->reload();
  std::vector<toolkit::Json> effects;
  page_->onEffect = [&](const toolkit::Json& e) { effects.push_back(e); };
  for (const char* kind : {"svg", "csv", "png", "pdf"}) {
    page_->export_(kind, (home_.path() / (std::string("c.") + kind)).string());
    EXPECT_FALSE(fs::exists(home_.path() / (std::string("c.") + kind))) << kind;
  }
  EXPECT_TRUE(effects.empty());
}

TEST_F(ChartPageTest, ActionsOfAGonePageDoNothing) {
  page_->reload();
  UIActions actions;
  Node list = barNode(actions, "chart-list");
  page_.reset();
  EXPECT_TRUE(actions.fire(list["action"].get<std::string>(), toolkit::JSONValue(0.0)));
}

TEST(ChartPageTables, StackedAndWithoutGeometry) {
  const ChartData numbers({Column("v", std::vector<double>{1, 2})});
  const ChartData both({Column("v", std::vector<double>{3}), Column("p", std::vector<double>{0.5})});
  const ChartData texts({Column("p", std::vector<std::optional<std::string>>{"t"})});
  const ChartData named({Column("variable", std::vector<double>{9})});

  const ChartData s = ChartPage::stacked({{"A", numbers}, {"B", both}});
  ASSERT_EQ(s.columns.size(), 3u);
  EXPECT_EQ(*s.columns[0].strings(), (Column::Values::Strings{"A", "A", "B"}));
  EXPECT_EQ(*s.columns[1].numbers(), (std::vector<double>{1, 2, 3}));
  const auto& p = *s.columns[2].numbers();
  EXPECT_TRUE(std::isnan(p[0]) && std::isnan(p[1]));
  EXPECT_EQ(p[2], 0.5);

  const ChartData t = ChartPage::stacked({{"A", numbers}, {"B", texts}});
  EXPECT_EQ(*t.columns[2].strings(), (Column::Values::Strings{std::nullopt, std::nullopt, "t"}));
  EXPECT_EQ(ChartPage::stacked({{"A", named}}).columns[0].name, "panel");
  const ChartData none = ChartPage::stacked({});
  ASSERT_EQ(none.columns.size(), 1u);
  EXPECT_EQ(none.columns[0].name, "variable");
  EXPECT_EQ(none.rowCount(), 0u);

  ChartSpec map("map", charts::ChartSize::single,
                ChartData({Column("r", std::vector<std::optional<std::string>>{"ring"}),
                           Column("v", std::vector<double>{1})}),
                {Series(Series::Mark::polygon)});
  map.series[0].rings = "r";
  const ChartData plain = ChartPage::withoutGeometry(map);
  ASSERT_EQ(plain.columns.size(), 1u);
  EXPECT_EQ(plain.columns[0].name, "v");
}

}  // namespace
}  // namespace kestrow::app

namespace kestrow::app {
namespace {

// One step of a history as a user and the runs make it.
struct HistoryStep {
  // A new project retires the open one: its runs stay listed beside the new
  // project's, whose run folders may take the same names.
  enum class Kind { add, tick, remove, rewrite, newProject } kind = Kind::add;
  int tool = 0;      // of the run added
  int seconds = 0;   // its start, in a few minutes so that titles are twins
  int charts = 0;    // a bit per chart output of the run added or rewritten
  int which = 0;     // the run ticked, removed or rewritten (modulo those listed)
  bool on = false;   // the box's state after a tick
};

rc::Gen<HistoryStep> historyStep() {
  return rc::gen::apply(
      [](int kind, int tool, int seconds, int charts, int which, bool on) {
        return HistoryStep{static_cast<HistoryStep::Kind>(kind), tool, seconds, charts, which, on};
      },
      rc::gen::weightedElement<int>({{4, 0}, {6, 1}, {1, 2}, {1, 3}, {1, 4}}), rc::gen::inRange(0, 3),
      rc::gen::inRange(0, 240), rc::gen::inRange(1, 32), rc::gen::inRange(0, 1000), rc::gen::arbitrary<bool>());
}

// The chart list as a reply writes it, and every choice behind it.
std::pair<std::string, std::vector<std::string>> listed(ChartPage& page) {
  UIActions actions;
  const auto bar = page.bar(UI{actions});
  return {replyText(bar.at(0).at("items")), describe(page)};
}

// However the history came about, the page kept from reply to reply lists
// what a page made afresh for that history lists, byte for byte: added,
// removed and rewritten runs, boxes ticked one by one, twins renumbered.
TEST(ChartPageHistory, AKeptPageListsWhatAFreshPageLists) {
  properties::check(25, [] {
    const auto steps = *rc::gen::container<std::vector<HistoryStep>>(historyStep());
    TempFolder home;
    testing::useCheckoutCatalogue();
    testing::useCheckoutTools();
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    data::MapDocument document;
    Workspace workspace(document);
    auto kept = ChartPage::make(document, workspace);
    static const char* const kTools[] = {"opgd", "gd", "handmade", "other"};
    // Single charts, and the members of two families out of order.
    static const char* const kCharts[] = {"factorplot", "riskmeanplot_2", "riskmeanplot_1", "f_3", "f_1"};
    const auto outputs = [](int bits) {
      std::vector<OutputRecord> out;
      for (int c = 0; c < 5; ++c) {
        if (bits & (1 << c)) out.emplace_back(kCharts[c], toolkit::OutputType::chart, std::string(kCharts[c]) + ".json", std::nullopt);
      }
      return out;
    };
    int made = 0;
    for (const HistoryStep& step : steps) {
      const Workspace::RunList runs = workspace.runs();
      const auto add = [&](const std::string& tool, project::Timestamp::Seconds date) {
        const fs::path folder = workspace.bundle().makeRunFolder(tool, date);
        workspace.writeRun(RunRecord(RunRecord::Tool(tool, "1"),
                                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, std::nullopt),
                                     date, 1.0, RunRecord::Status::ok, {}, {}, outputs(step.charts)),
                           folder);
        ++made;
      };
      if (step.kind == HistoryStep::Kind::newProject) {
        // The new project's first run is named as one of the retired one's.
        std::optional<RunRecord> named;
        if (!runs.empty()) named = runs[static_cast<std::size_t>(step.which) % runs.size()].record;
        workspace.startUntitled();
        if (named) add(named->tool.id, *project::Timestamp::parse(named->started));
      } else if (step.kind == HistoryStep::Kind::add || runs.empty()) {
        add(kTools[step.tool], project::Timestamp::Seconds(std::chrono::seconds(1700000000 + step.seconds)));
      } else {
        const Workspace::RunEntry& entry = runs[static_cast<std::size_t>(step.which) % runs.size()];
        if (step.kind == HistoryStep::Kind::tick) {
          workspace.setShown(entry, step.on);
        } else if (step.kind == HistoryStep::Kind::remove) {
          fs::remove_all(entry.folder);
        } else {
          RunRecord record = entry.record;
          record.outputs = outputs(step.charts);
          workspace.writeRun(record, entry.folder);
        }
      }
      workspace.expireRuns();
      kept->reload();
      auto fresh = ChartPage::make(document, workspace);
      fresh->reload();
      const auto [keptText, keptChoices] = listed(*kept);
      const auto [freshText, freshChoices] = listed(*fresh);
      RC_ASSERT(keptChoices == freshChoices);
      RC_ASSERT(keptText == freshText);
      // The panel lists the selected run's charts, found by the page's own
      // index of its runs: kept from reply to reply, it finds what a fresh
      // one finds.
      kept->selected = fresh->selected = static_cast<std::int64_t>(static_cast<std::size_t>(step.which) %
                                                                   kept->choices.size());
      UIActions keptActions, freshActions;
      RC_ASSERT(replyText(kept->panel(UI{keptActions})) == replyText(fresh->panel(UI{freshActions})));
    }
    RC_TAG(made);
  });
}

}  // namespace
}  // namespace kestrow::app
