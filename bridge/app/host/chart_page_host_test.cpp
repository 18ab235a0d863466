// A host on the chart page: meuse on the map through the CSV-points data
// tool, opgd runs through the real worker, then the chart list, families, the
// run history and the exports, all through `kestrow_call`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <nlohmann/json.hpp>

#include "app/host/testing_full_disk.h"
#include "app/host/testing_run_host.h"
#include "charts/svg_ink_testing.h"
#include "property.h"

namespace kestrow::host_testing {

// opgd is all these tests run.
void writeHostTools(const fs::path&) {}

namespace {

const std::string kSeparator = " \u00B7 ";

const Reply& chartList(const Reply& s) { return *withID(s["chart"]["bar"], "chart-list"); }
std::vector<std::string> titles(const Reply& s) { return chartList(s)["items"].get<std::vector<std::string>>(); }
std::int64_t indexOfTitle(const Reply& s, const std::string& title) { return indexOf(&chartList(s), title); }
Reply choose(const Reply& s, std::int64_t index) { return act(action(&chartList(s)), index); }
// The chart page after a language round trip, which makes the whole list again.
Reply wholeListAgain() {
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  send({{"op", "page"}, {"page", 3}});
  send({{"op", "set_language"}, {"lang", "en"}});
  return send({{"op", "page"}, {"page", 3}});
}


// The rows of a chart file's data table: the length of its first column.
std::size_t dataRows(const fs::path& chart) {
  const nlohmann::json j = readJSON(chart);
  const nlohmann::json& columns = j["data"]["columns"];
  EXPECT_FALSE(columns.empty()) << j["data"].dump().substr(0, 200);
  if (columns.empty()) return 0;
  return columns[0].contains("numbers") ? columns[0]["numbers"].size() : columns[0]["strings"].size();
}

// The chart files of one output id pattern in a run's record, in record order.
std::vector<fs::path> chartFiles(const fs::path& run, const std::string& prefix) {
  std::vector<fs::path> out;
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o.value("type", "") == "chart" && o["id"].get<std::string>().rfind(prefix, 0) == 0 && o.contains("path")) {
      out.push_back(run / o["path"].get<std::string>());
    }
  }
  return out;
}

// The export button of the chart panel with that kind's file name ending.
const Reply* exportButton(const Reply& s, const std::string& ending) {
  return find(nodes(s), [&](const Reply& n) {
    const std::string name = n.value("name", "");
    return n.value("k", "") == "button" && name.size() > ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  });
}

TEST(KestrowChartPageHostTest, AnOpgdRunLandsOnItsMainChartWithItsFamiliesAndExports) {
  meuseOnMap();
  Reply s = opgdRun();
  ASSERT_EQ(s["page"], 3);
  ASSERT_TRUE(s["chart"].contains("svg")) << s["chart"].dump().substr(0, 300);
  const fs::path run = runFolders("opgd").back();
  const auto mainChart = chartFiles(run, "factorplot");
  ASSERT_EQ(mainChart.size(), 1u) << run;

  // Every entry but the layer chart carries the tool label; the layer chart
  // comes last, and no title repeats.
  const std::vector<std::string> list = titles(s);
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list.back(), wording("morvex.chartpage.chart_of_a_layer_s.2f956f"));
  for (std::size_t i = 0; i + 1 < list.size(); ++i) EXPECT_EQ(list[i].rfind("opgd" + kSeparator, 0), 0u) << list[i];
  EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size());
  const std::string factor = "opgd" + kSeparator + wording("tools.opgd.factorplot.86e499");
  EXPECT_EQ(chartList(s)["selected"], indexOfTitle(s, factor));
  EXPECT_FALSE(s["chart"]["bar"].size() > 1) << "a single chart has no variable pop-up";

  // The six risk-mean charts are one entry.
  const std::string riskMeans = "opgd" + kSeparator + wording("tools.opgd.riskmeanplot.7e4513");
  const std::int64_t family = indexOfTitle(s, riskMeans);
  const auto members = chartFiles(run, "riskmeanplot");
  ASSERT_EQ(members.size(), 6u);
  std::size_t familyRows = 0;
  for (const fs::path& m : members) familyRows += dataRows(m);
  s = choose(s, family);
  const Reply* variables = withID(s["chart"]["bar"], "chart-variable");
  ASSERT_NE(variables, nullptr);
  const auto variableTitles = (*variables)["items"].get<std::vector<std::string>>();
  ASSERT_EQ(variableTitles.size(), 7u);
  // Neither pop-up has tips.
  EXPECT_EQ((*variables)["tips"], Reply::array());
  EXPECT_EQ(chartList(s)["tips"], Reply::array());
  EXPECT_EQ(variableTitles[0], wording("morvex.chartpage.all_variables_subplots.6e86b3"));
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The members' titles less what they share ("Risk mean: elev" gives "elev").
    const std::string title = readJSON(members[i])["title"]["en"];
    const std::string& shown = variableTitles[i + 1];
    ASSERT_GT(title.size(), shown.size()) << title;
    EXPECT_EQ(title.substr(title.size() - shown.size()), shown);
  }
  const std::string chooseOne = wording("morvex.chartpage.choose_one_variable_in_the.b023b5");
  EXPECT_EQ(s["chart"]["status"], chooseOne);
  const std::string grid = s["chart"]["svg"];
  const Reply member2 = act(action(variables), 2);
  EXPECT_NE(member2["chart"]["status"], chooseOne);
  EXPECT_NE(member2["chart"]["svg"], grid);
  EXPECT_LT(member2["chart"]["svg"].get<std::string>().size(), grid.size());
  s = act(action(withID(member2["chart"]["bar"], "chart-variable")), 0);
  EXPECT_EQ(s["chart"]["svg"], grid);
  // Indices outside the chart list change nothing.
  for (const std::int64_t outside : {std::int64_t{-1}, static_cast<std::int64_t>(list.size())}) {
    const Reply after = choose(s, outside);
    EXPECT_EQ(chartList(after)["selected"], family);
    EXPECT_EQ(after["chart"]["svg"], grid);
  }

  // The user's own visit to the page brings the chart panel with its exports.
  s = send({{"op", "page"}, {"page", 3}});
  EXPECT_EQ(s["inspector"]["kind"], "chart");
  EXPECT_EQ(s["inspector"]["title"], wording("morvex.layoutpage.chart.0bd112"));
  const fs::path out = RunHost::shared().root / "exports";
  fs::create_directories(out);
  s = act(action(exportButton(s, ".csv")), (out / "family.csv").string());
  const auto stacked = csvRows(out / "family.csv");
  ASSERT_EQ(stacked.size(), familyRows + 1);
  EXPECT_EQ(stacked[0][0], "variable");
  std::set<std::string> named;
  for (std::size_t r = 1; r < stacked.size(); ++r) named.insert(stacked[r][0]);
  EXPECT_EQ(named, std::set<std::string>(variableTitles.begin() + 1, variableTitles.end()));

  s = choose(s, indexOfTitle(s, factor));
  const std::string factorSVG = s["chart"]["svg"];
  s = act(action(exportButton(s, ".svg")), (out / "factor.svg").string());
  EXPECT_TRUE(s["effects"].empty()) << s["effects"].dump();
  const std::string written = readText(out / "factor.svg");
  EXPECT_NE(written, factorSVG);
  std::size_t lists = 0;
  for (std::size_t at = 0; (at = written.find("font-family=\"", at)) != std::string::npos; ++at) {
    const std::size_t end = written.find('"', at + 13);
    EXPECT_NE(written.substr(at, end - at).find("Microsoft YaHei"), std::string::npos) << written.substr(at, end - at);
    ++lists;
  }
  EXPECT_GT(lists, 0u);
  s = act(action(exportButton(s, ".csv")), (out / "factor.csv").string());
  EXPECT_EQ(csvRows(out / "factor.csv").size(), dataRows(mainChart[0]) + 1);

  // PDF and PNG are the host's to write from the SVG.
  for (const std::string kind : {"png", "pdf"}) {
    const fs::path target = out / ("factor." + kind);
    s = act(action(exportButton(s, "." + kind)), target.string());
    ASSERT_EQ(s["effects"].size(), 1u) << s["effects"].dump();
    const Reply& render = s["effects"][0]["renderSVG"];
    EXPECT_EQ(render["svg"], factorSVG);
    EXPECT_EQ(render["path"], target.string());
    EXPECT_EQ(render["kind"], kind);
    if (kind == "png") {
      EXPECT_EQ(render["dpi"], 300);
    } else {
      EXPECT_FALSE(render.contains("dpi"));
    }
    EXPECT_FALSE(fs::exists(target));
  }

  // Into a folder that does not exist: one alert, no file, the page as it was.
  const Reply before = send({{"op", "state"}});
  const fs::path missing = out / "missing" / "factor.svg";
  s = act(action(exportButton(before, ".svg")), missing.string());
  ASSERT_EQ(s["effects"].size(), 1u) << s["effects"].dump();
  EXPECT_EQ(s["effects"][0]["alert"]["title"], wording("kestrowbridge.chartpage.the_chart_could_not_be.ab751b"));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(s["chart"], before["chart"]);
  EXPECT_EQ(s["page"], 3);
}

// A chart saved as SVG or its table as CSV onto a full disk, in both
// languages: one alert with the disk's cause, the file it would have
// replaced as it was, nothing left beside it.
TEST(KestrowChartPageHostTest, AChartSavedOntoAFullDiskFailsWithItsCauseAndKeepsTheOldFile) {
  meuseOnMap();
  opgdRun();
  const fs::path out = RunHost::shared().root / "full-chart";
  fs::create_directories(out);
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply page = send({{"op", "page"}, {"page", 3}});
    for (const std::string ending : {".svg", ".csv"}) {
      const fs::path file = out / ("chart" + ending);
      writeFile(file, "old");
      const Reply* button = exportButton(page, ending);
      ASSERT_NE(button, nullptr) << ending;
      Reply s;
      {
        const FullDisk full(64);
        s = act(action(button), file.string());
      }
      EXPECT_EQ(readText(file), "old") << ending;
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{file.filename().string()});
      const std::vector<Reply> said = alerts(s);
      ASSERT_EQ(said.size(), 1u) << s["effects"].dump();
      EXPECT_EQ(said[0]["title"], wording("kestrowbridge.chartpage.the_chart_could_not_be.ab751b", {}, language));
      EXPECT_EQ(said[0]["text"],
                wording("toolkit.filefailure.cannot_be_written_because.e24c1f",
                        {{"file", file.filename().string()},
                         {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)}},
                        language))
          << ending;
      fs::remove(file);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowChartPageHostTest, TwoRunsAreListedWithTheirStartTimesAndTheHistoryHidesOne) {
  meuseOnMap();
  opgdRun();
  Reply s = opgdRun();
  ASSERT_EQ(s["page"], 3);
  const std::vector<fs::path> runs = runFolders("opgd");
  ASSERT_EQ(runs.size(), 2u);
  const std::vector<std::string> both = titles(s);

  // Each run's prefix is the tool label and its start time in the test's
  // time zone, read here from the record.
  std::vector<std::string> prefixes;
  for (const fs::path& run : runs) {
    const std::string started = readJSON(run / "run.json")["started"];
    struct tm utc {};
    ASSERT_NE(strptime(started.c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr) << started;
    const time_t t = timegm(&utc) + 8 * 3600;
    struct tm shown {};
    gmtime_r(&t, &shown);
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", shown.tm_hour, shown.tm_min);
    prefixes.push_back("opgd " + std::string(hhmm) + kSeparator);
  }
  std::map<std::string, int> byPrefix;
  for (std::size_t i = 0; i + 1 < both.size(); ++i) {
    for (const std::string& p : std::set<std::string>(prefixes.begin(), prefixes.end())) {
      if (both[i].rfind(p, 0) == 0) ++byPrefix[p];
    }
  }
  ASSERT_EQ(prefixes.size(), 2u);
  const std::string factor = wording("tools.opgd.factorplot.86e499");
  if (prefixes[0] == prefixes[1]) {
    // Started within one minute: the later copy of each title is numbered.
    EXPECT_EQ(byPrefix[prefixes[0]], static_cast<int>(both.size() - 1));
    const auto first = std::find(both.begin(), both.end(), prefixes[0] + factor);
    ASSERT_NE(first, both.end());
    EXPECT_NE(std::find(first + 1, both.end(), prefixes[0] + factor + " (2)"), both.end());
  } else {
    EXPECT_EQ(byPrefix[prefixes[0]], byPrefix[prefixes[1]]);
    EXPECT_EQ(byPrefix[prefixes[0]] * 2, static_cast<int>(both.size() - 1));
  }
  EXPECT_EQ(std::set<std::string>(both.begin(), both.end()).size(), both.size());

  // Hiding the first run leaves the second alone, without a time.
  s = send({{"op", "history_check"}, {"folder", runs[0].string()}, {"on", false}});
  const std::vector<std::string> one = titles(s);
  EXPECT_EQ(one.size() * 2 - 1, both.size());
  for (std::size_t i = 0; i + 1 < one.size(); ++i) EXPECT_EQ(one[i].rfind("opgd" + kSeparator, 0), 0u) << one[i];
  // Without "on" the run is shown again; an unknown folder changes nothing.
  s = send({{"op", "history_check"}, {"folder", runs[0].string()}});
  EXPECT_EQ(titles(s), both);
  // A folder that is not there names no run, and ticking it changes nothing.
  s = send({{"op", "history_check"}, {"folder", (runs[0] / "x").string()}, {"on", false}});
  EXPECT_EQ(s.value("ok", false), true);
  EXPECT_TRUE(s.contains("note"));
  EXPECT_EQ(titles(send({{"op", "state"}})), both);
  s = send({{"op", "history_check"}, {"on", false}});
  EXPECT_EQ(s.value("ok", true), false);
}

// A tick moves only the choices of the run whose box changed; a language
// round trip then makes the whole list again, which must read the same, with
// the same chart selected and drawn.
TEST(KestrowChartPageHostTest, EveryTickListsWhatTheWholeListMadeAgainLists) {
  meuseOnMap();
  opgdRun();
  opgdRun();
  Reply s = opgdRun();
  const std::vector<fs::path> runs = runFolders("opgd");
  ASSERT_EQ(runs.size(), 3u);
  const std::vector<std::string> all = titles(s);
  const std::int64_t selected = chartList(s)["selected"];
  const std::string svg = s["chart"].value("svg", "");
  ASSERT_FALSE(svg.empty());
  // The last run made holds the selected chart; the others are ticked first.
  const fs::path last = runs.back().filename() < runs.front().filename() ? runs.front() : runs.back();
  std::vector<fs::path> others;
  for (const fs::path& run : runs) {
    if (run != last) others.push_back(run);
  }
  ASSERT_EQ(others.size(), 2u);
  const std::vector<std::pair<fs::path, bool>> ticks{{others[0], false}, {others[1], false}, {others[0], true},
                                                     {others[1], true},  {last, false},      {last, true}};
  for (const auto& [run, on] : ticks) {
    const std::string step = run.filename().string() + (on ? " on" : " off");
    s = send({{"op", "history_check"}, {"folder", run.string()}, {"on", on}});
    const std::vector<std::string> ticked = titles(s);
    const Reply whole = wholeListAgain();
    EXPECT_EQ(titles(whole), ticked) << step;
    EXPECT_EQ(chartList(whole)["selected"], chartList(s)["selected"]) << step;
    EXPECT_EQ(s["chart"].value("svg", ""), whole["chart"].value("svg", "")) << step;
    if (run != last) {
      const std::int64_t now = chartList(s)["selected"];
      EXPECT_EQ(ticked.at(static_cast<std::size_t>(now)).substr(ticked[now].rfind(kSeparator)),
                all.at(static_cast<std::size_t>(selected)).substr(all[selected].rfind(kSeparator)))
          << step;
      EXPECT_EQ(s["chart"].value("svg", ""), svg) << step;
    }
  }
  EXPECT_EQ(titles(s), all);
}

// Boxes ticked while the map is shown change the chart list only when the
// chart page is shown again: it must then list, select and draw what the
// whole list made again does, with the charts of the runs ticked on.
TEST(KestrowChartPageHostTest, TicksOnTheMapPageAreListedWhenTheChartPageIsShown) {
  meuseOnMap();
  opgdRun();
  opgdRun();
  Reply s = opgdRun();
  const std::vector<fs::path> runs = runFolders("opgd");
  ASSERT_EQ(runs.size(), 3u);
  const std::vector<std::string> all = titles(s);
  const std::size_t perRun = (all.size() - 1) / runs.size();
  ASSERT_EQ(perRun * runs.size() + 1, all.size());
  std::vector<bool> on(runs.size(), true);
  const std::vector<std::vector<std::pair<std::size_t, bool>>> rounds{
      {{0, false}}, {{1, false}, {2, false}}, {{0, true}, {2, true}}, {{1, true}}, {{2, false}, {2, true}, {0, false}}};
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    const std::string step = "round " + std::to_string(r);
    EXPECT_FALSE(send({{"op", "page"}, {"page", 0}}).contains("chart"));
    for (const auto& [run, box] : rounds[r]) {
      EXPECT_FALSE(send({{"op", "history_check"}, {"folder", runs[run].string()}, {"on", box}}).contains("chart"));
      on[run] = box;
    }
    const Reply shown = send({{"op", "page"}, {"page", 3}});
    const Reply whole = wholeListAgain();
    const auto ticked = static_cast<std::size_t>(std::count(on.begin(), on.end(), true));
    EXPECT_EQ(titles(shown).size(), 1 + perRun * ticked) << step;
    EXPECT_EQ(titles(shown), titles(whole)) << step;
    EXPECT_EQ(chartList(shown)["selected"], chartList(whole)["selected"]) << step;
    EXPECT_EQ(shown["chart"].value("svg", ""), whole["chart"].value("svg", "")) << step;
  }
  send({{"op", "history_check"}, {"folder", runs[0].string()}, {"on", true}});
  EXPECT_EQ(titles(send({{"op", "page"}, {"page", 3}})), all);
}

// Runs started close together share their titles, numbered in list order.
// Ticking the first, a middle and the last run renumbers the equal titles
// after it: the list must read as the numbering rule gives it (worked out
// here from the titles without their numbers) and as the whole list made
// again reads.
TEST(KestrowChartPageHostTest, TwinTitlesKeepTheirNumbersInListOrderWhicheverRunIsTicked) {
  meuseOnMap();
  for (int i = 0; i < 4; ++i) opgdRun();
  Reply s = opgdRun();
  std::vector<fs::path> runs = runFolders("opgd");
  ASSERT_EQ(runs.size(), 5u);
  const auto numberedAsTheRuleSays = [](const std::vector<std::string>& list) {
    std::map<std::string, int> seen;
    std::vector<std::string> out;
    for (const std::string& title : list) {
      std::string base = title;
      if (const auto open = base.rfind(" ("); open != std::string::npos && base.back() == ')') base.resize(open);
      const int n = ++seen[base];
      out.push_back(n < 2 ? base : base + " (" + std::to_string(n) + ")");
    }
    return out;
  };
  const std::vector<std::string> all = titles(s);
  EXPECT_EQ(numberedAsTheRuleSays(all), all);
  // Five runs within two minutes: three at least share their titles.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& t) { return t.ends_with(" (3)"); }));
  // The list shows the newest run first.
  std::sort(runs.begin(), runs.end(), [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
  const std::vector<std::pair<std::size_t, bool>> ticks{{0, false}, {2, false}, {4, false}, {0, true},
                                                        {4, true},  {2, true},  {4, false}, {4, true}};
  for (const auto& [run, on] : ticks) {
    const std::string step = "run " + std::to_string(run) + (on ? " on" : " off");
    s = send({{"op", "history_check"}, {"folder", runs[run].string()}, {"on", on}});
    const std::vector<std::string> ticked = titles(s);
    EXPECT_EQ(numberedAsTheRuleSays(ticked), ticked) << step;
    EXPECT_EQ(titles(wholeListAgain()), ticked) << step;
  }
  EXPECT_EQ(titles(s), all);
}

// A tick draws the chart on show again only where something it is drawn from
// changed: a chart file another program rewrote since, the map's display
// system under a map chart. A language round trip draws afresh, and the
// tick's drawing must be that one.
TEST(KestrowChartPageHostTest, ATickDrawsTheChartAgainWhereItsFileOrTheMapSystemChanged) {
  meuseOnMap();
  Reply s = opgdRun();
  ASSERT_EQ(s["page"], 3);
  const fs::path run = runFolders("opgd").back();
  const std::string drawn = s["chart"].value("svg", "");
  ASSERT_FALSE(drawn.empty());
  const auto tick = [&] { return send({{"op", "history_check"}, {"folder", run.string()}, {"on", true}}); };
  s = tick();
  EXPECT_EQ(s["chart"].value("svg", ""), drawn);

  // The main chart's file rewritten in place, its title changed.
  const auto main = chartFiles(run, "factorplot");
  ASSERT_EQ(main.size(), 1u);
  nlohmann::ordered_json chart = nlohmann::ordered_json::parse(readText(main[0]));
  chart["title"] = {{"en", "A title written since"}, {"zh", "后来写的标题"}};
  {
    std::ofstream out(main[0], std::ios::binary | std::ios::trunc);
    out << chart.dump();
  }
  s = tick();
  const std::string rewritten = s["chart"].value("svg", "");
  EXPECT_NE(rewritten.find("A title written since"), std::string::npos);
  s = wholeListAgain();
  EXPECT_EQ(s["chart"].value("svg", ""), rewritten);

  // A map chart, then the map in another system.
  s = choose(s, indexOfTitle(s, "opgd" + kSeparator + wording("tools.opgd.riskmeanmaps.3e09dc")));
  const std::string before = s["chart"].value("svg", "");
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before, rewritten);
  EXPECT_EQ(tick()["chart"].value("svg", ""), before);
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})["ok"], true);
  s = tick();
  const std::string mercator = s["chart"].value("svg", "");
  EXPECT_NE(mercator, before);
  EXPECT_EQ(wholeListAgain()["chart"].value("svg", ""), mercator);
}

TEST(KestrowChartPageHostTest, ThePageCommandStoresPagesAndOnlyTheChartPageSendsItsState) {
  Reply s = send({{"op", "page"}, {"page", 3}});
  EXPECT_EQ(s["page"], 3);
  EXPECT_EQ(s["inspector"]["kind"], "chart");
  EXPECT_EQ(titles(s), std::vector<std::string>{wording("morvex.chartpage.chart_of_a_layer_s.2f956f")});
  EXPECT_NE(withText(nodes(s), "label", wording("morvex.chartpage.no_charts_yet_run_a.866556")), nullptr);
  for (const std::int64_t page : {0, 1, 2}) {
    s = send({{"op", "page"}, {"page", page}});
    EXPECT_EQ(s["page"], page);
    EXPECT_FALSE(s.contains("chart"));
  }
  // A number that names no page, and a text, leave the page shown (7 was
  // stored, and "3" showed the map).
  for (const Reply& page : {Reply(7), Reply("3")}) {
    s = send({{"op", "page"}, {"page", page}});
    EXPECT_EQ(s["page"], 2) << page.dump();
    EXPECT_TRUE(s.contains("note")) << page.dump();
    EXPECT_FALSE(s.contains("chart"));
  }
}

// The chart's texts where librsvg draws them: each text's middle and the
// foot of its ink, its baseline for digits.
struct DrawnText {
  std::string text;
  double x = 0;
  double y = 0;
};
std::vector<DrawnText> drawnTexts(const std::string& svg) {
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  std::vector<DrawnText> out;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    if (!t.ink.empty()) out.push_back({t.text, (t.ink.x0 + t.ink.x1) / 2, t.ink.y1});
  }
  return out;
}

// The chart page's layer chart, the last of its list, as "Bar (counts)" of
// the field; answers the state.
Reply layerBarChart(const std::string& field) {
  Reply s = send({{"op", "page"}, {"page", 3}});
  s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
  Reply bar = s["chart"]["bar"];
  EXPECT_EQ(bar.size(), 5u) << bar.dump();
  if (bar.size() != 5) return s;
  s = act(action(&bar[2]), 3);
  bar = s["chart"]["bar"];
  return act(action(&bar[4]), indexOf(&bar[4], field));
}

// A reader's CSV of points in a row, one field's cells a point each, on the
// map as points; the file and the field share the name.
void cellsOnMap(const std::string& field, const std::vector<std::string>& cells) {
  std::string csv = "x,y," + field + "\n";
  for (std::size_t i = 0; i < cells.size(); ++i)
    csv += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * i) + "," + cells[i] + "\n";
  const fs::path file = testFolder("data") / (field + ".csv");
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
}

// The ink of each name's lowest drawing, its axis label (turned where the
// names are long).
std::map<std::string, charts::testing::InkBox> axisLabels(const std::string& svg, const std::map<std::string, int>& names) {
  std::map<std::string, charts::testing::InkBox> at;
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    if (!t.ink.empty() && names.contains(t.text) && (!at.contains(t.text) || t.ink.y1 > at[t.text].y1)) at[t.text] = t.ink;
  }
  return at;
}

// A layer's field chart whose layer is removed draws again: the page kept
// the removed layer's drawing under its key while its list moved on.
TEST(KestrowChartPageHostTest, ALayerChartDrawsAgainWhenItsLayerIsRemoved) {
  const Reply shownMap = meuseOnMap();
  Reply s = layerBarChart("soil");
  ASSERT_TRUE(s["chart"].contains("svg"));
  const std::string key = s["chart"].value("drawing", "");
  ASSERT_FALSE(key.empty());

  const Reply removed = send({{"op", "layer_remove"}, {"layer", layerID(shownMap, "meuse_points")}});
  EXPECT_NE(removed["chart"].value("drawing", ""), key) << removed["chart"].dump().substr(0, 300);
  EXPECT_NE(send({{"op", "state"}})["chart"].value("drawing", ""), key);
}

// The user's trial: blank text was "missing" in the table and dropped by
// opgd as missing, but a class "(empty)" on the layer's "Bar (counts)",
// while a numeric blank was "NA" there. A reader's CSV of 60 points whose
// land use is blank in 12 rows: the blank rows stand on the bar of no value,
// last, named "NA" as the legend names missing values, and its tip counts
// them, in either language.
TEST(KestrowChartPageHostTest, ALayersBarChartCountsBlankTextsAsMissingValues) {
  const std::vector<std::string> kinds{"Forest", "Farm", "Town", "Water"};
  std::vector<std::string> uses;
  std::map<std::string, int> counts;
  for (int i = 0; i < 60; ++i) {
    uses.push_back(i % 5 == 0 ? "" : kinds[static_cast<std::size_t>(i) % 4]);
    ++counts[uses.back().empty() ? "NA" : uses.back()];
  }
  ASSERT_EQ(counts["NA"], 12);
  cellsOnMap("landuse", uses);
  for (const std::string language : {"zh-Hans", "en"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = layerBarChart("landuse");
    ASSERT_TRUE(s["chart"].contains("svg"));
    std::map<std::string, charts::testing::InkBox> at = axisLabels(s["chart"]["svg"], counts);
    // The claim first: no bar is named otherwise than the classes and "NA".
    ASSERT_EQ(at.size(), counts.size());
    const auto last = std::max_element(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.second.x1 < b.second.x1; });
    EXPECT_EQ(last->first, "NA");
    int counted = 0;
    for (const auto& [name, count] : counts) {
      const charts::testing::InkBox& label = at[name];
      const std::string tip = send({{"op", "chart_hover"}, {"at", {(label.x0 + label.x1) / 2, label.y0 - 2}}})["tip"];
      const std::string line = wording(
          "engine.compose.label_value.000000",
          {{"label", wording("morvex.chartpage.count.aeadd0", {}, language)}, {"value", std::to_string(count)}}, language);
      EXPECT_EQ(tip.substr(0, tip.find('\n')), name) << tip;
      EXPECT_NE(tip.find("\n" + line), std::string::npos) << tip;
      counted += count;
    }
    EXPECT_EQ(counted, 60);
  }
}

// A reader's GeoPackage of 60 points whose land use is '' in 12 rows and
// NULL in 5: both are missing values, on one bar "NA" 17 high, whose tip
// says "Features on the map: 17" and whose click selects those 17.
TEST(KestrowChartPageHostTest, TheMissingBarsTipAndSelectionCountItsBlankAndNullRows) {
  std::string csv = "x,y,landuse\n";
  for (int i = 0; i < 60; ++i) {
    const std::string use = i % 5 == 0 ? "" : (i % 5 == 1 && i < 25) ? "N" : i % 2 == 0 ? "Farm" : "Town";
    csv += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * i) + "," + use + "\n";
  }
  const fs::path folder = testFolder("gpkg");
  writeFile(folder / "landuse.csv", csv);
  const fs::path file = folder / "landuse.gpkg";
  const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-a_srs", "EPSG:28992", "-nln", "landuse", "-oo",
                                      "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", file.string(),
                                      (folder / "landuse.csv").string()});
  ASSERT_EQ(made.status, 0) << made.out;
  const ProgramRun nulled = runProgram(
      {"/usr/bin/python3", "-c",
       "import sqlite3, sys\n"
       "db = sqlite3.connect(sys.argv[1])\n"
       // The R-tree's triggers call functions only GDAL's SQLite has; the
       // shapes stay as they are.
       "for (name,) in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'trigger'\").fetchall():\n"
       "    db.execute('DROP TRIGGER \"' + name + '\"')\n"
       "db.execute(\"UPDATE landuse SET landuse = NULL WHERE landuse = 'N'\")\n"
       "db.commit()\n"
       "print(*db.execute(\"SELECT sum(landuse IS NULL), sum(landuse = '') FROM landuse\").fetchone())\n",
       file.string()});
  ASSERT_EQ(nulled.status, 0) << nulled.out;
  ASSERT_EQ(nulled.out.substr(0, nulled.out.find('\n')), "5 12");
  fs::remove(folder / "landuse.csv");
  send({{"op", "add_data"}, {"paths", {file.string()}}});
  send({{"op", "add_done"}});
  const Reply s = layerBarChart("landuse");
  ASSERT_TRUE(s["chart"].contains("svg"));
  std::optional<charts::testing::InkBox> label;
  const charts::testing::InkReader reader(s["chart"]["svg"].get<std::string>());
  ASSERT_TRUE(reader.ok()) << reader.message();
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    if (!t.ink.empty() && t.text == "NA" && (!label || t.ink.y1 > label->y1)) label = t.ink;
  }
  ASSERT_TRUE(label);
  const Reply at = {(label->x0 + label->x1) / 2, label->y0 - 2};
  const std::string tip = send({{"op", "chart_hover"}, {"at", at}})["tip"];
  const std::string count = wording("engine.compose.label_value.000000",
                                    {{"label", wording("morvex.chartpage.count.aeadd0")}, {"value", "17"}});
  EXPECT_NE(tip.find("\n" + count + "\n"), std::string::npos) << tip;
  EXPECT_TRUE(tip.ends_with("\n" + wording("morvex.chartpage.features_on_the_map.d70b82") + "17")) << tip;
  send({{"op", "chart_click"}, {"at", at}, {"shift", false}});
  const Reply clicked = send({{"op", "state"}});
  std::size_t selected = 0;
  for (const Reply& l : clicked["layers"]) {
    if (l.contains("selection")) selected += l["selection"].size();
  }
  EXPECT_EQ(selected, 17u) << clicked["layers"].dump().substr(0, 400);
}

// A reader's CSV of 80 points whose integer class is blank in 14 rows: the
// "Bar (counts)" of the class drew 66 features and said nothing of the 14,
// while a text field's blanks got a bar of their own. The features with no
// value stand on a bar of their own, last and named as the legend names
// them, in the bars, the chart's data CSV, the tips and the click, in either
// language.
TEST(KestrowChartPageHostTest, ANumericFieldsBarChartCountsItsMissingValuesOnABarOfTheirOwn) {
  std::vector<std::string> classes;
  std::map<std::string, int> counts;
  for (int i = 0; i < 80; ++i) {
    classes.push_back(i < 70 && i % 5 == 4 ? "" : std::to_string(i % 4));
    ++counts[classes.back().empty() ? "NA" : classes.back()];
  }
  ASSERT_EQ(counts["NA"], 14);
  cellsOnMap("klass", classes);
  for (const std::string language : {"zh-Hans", "en"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    Reply s = layerBarChart("klass");
    ASSERT_TRUE(s["chart"].contains("svg"));
    std::map<std::string, charts::testing::InkBox> at = axisLabels(s["chart"]["svg"], counts);
    ASSERT_EQ(at.size(), counts.size());
    const auto last = std::max_element(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.second.x1 < b.second.x1; });
    EXPECT_EQ(last->first, "NA");
    const charts::testing::InkBox& na = at["NA"];
    const Reply point = {(na.x0 + na.x1) / 2, na.y0 - 2};
    const std::string tip = send({{"op", "chart_hover"}, {"at", point}})["tip"];
    const std::string count = wording("engine.compose.label_value.000000",
                                      {{"label", wording("morvex.chartpage.count.aeadd0", {}, language)}, {"value", "14"}},
                                      language);
    EXPECT_EQ(tip.substr(0, tip.find('\n')), "NA") << tip;
    EXPECT_NE(tip.find("\n" + count + "\n"), std::string::npos) << tip;
    EXPECT_TRUE(tip.ends_with("\n" + wording("morvex.chartpage.features_on_the_map.d70b82", {}, language) + "14")) << tip;
    send({{"op", "chart_click"}, {"at", point}, {"shift", false}});
    const Reply clicked = send({{"op", "state"}});
    std::set<std::int64_t> selected;
    for (const Reply& l : clicked["layers"]) {
      if (l.contains("selection")) for (const Reply& row : l["selection"]) selected.insert(row.get<std::int64_t>());
    }
    std::set<std::int64_t> blank;
    for (std::int64_t i = 4; i < 70; i += 5) blank.insert(i);
    EXPECT_EQ(selected, blank);

    const fs::path out = testFolder("export") / ("klass_" + language + ".csv");
    act(action(exportButton(send({{"op", "state"}}), ".csv")), out.string());
    const auto rows = csvRows(out);
    ASSERT_EQ(rows.size(), counts.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"klass", "n"}));
    int total = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), 2u);
      EXPECT_EQ(std::to_string(counts[rows[r][0]]), rows[r][1]) << rows[r][0];
      total += std::stoi(rows[r][1]);
    }
    EXPECT_EQ(rows.back()[0], "NA");
    EXPECT_EQ(total, 80);
  }
}

// Beside the "Bar (counts)" it drew of a layer, the chart page's inspector
// said "No charts yet. Run a tool, or chart a map layer …". It names what the
// page shows, in either language.
TEST(KestrowChartPageHostTest, TheInspectorOfADrawnLayerChartSaysItIsALayersChart) {
  meuseOnMap();
  for (const std::string language : {"zh-Hans", "en"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = layerBarChart("soil");
    ASSERT_TRUE(s["chart"].contains("svg"));
    EXPECT_NE(withText(nodes(s), "label", wording("morvex.chartpage.this_is_a_chart_of.9bd479", {}, language)), nullptr);
    EXPECT_EQ(withText(nodes(s), "label", wording("morvex.chartpage.no_charts_yet_run_a.866556", {}, language)), nullptr);
  }
}

TEST(KestrowChartPageHostTest, ABarOfALayerFieldSelectsHoversAndOutlinesItsCategories) {
  meuseOnMap();
  Reply s = send({{"op", "page"}, {"page", 3}});
  s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
  Reply bar = s["chart"]["bar"];
  ASSERT_EQ(bar.size(), 5u) << bar.dump();
  EXPECT_EQ(bar[1]["items"], (Reply{"meuse_points"}));
  s = act(action(&bar[2]), 3);
  bar = s["chart"]["bar"];
  s = act(action(&bar[4]), indexOf(&bar[4], "soil"));
  ASSERT_TRUE(s["chart"].contains("svg"));
  EXPECT_EQ(s["chart"]["linked"], true);

  // Counted from meuse.csv with Python's csv module:
  // collections.Counter(r['soil'] for r in csv.DictReader(open('meuse.csv')))
  const std::map<std::string, int> counts = {{"1", 97}, {"2", 46}, {"3", 12}};
  // The lowest drawing of each category's text is its axis label.
  std::map<std::string, DrawnText> at;
  for (const DrawnText& t : drawnTexts(s["chart"]["svg"])) {
    if (counts.contains(t.text) && (!at.contains(t.text) || t.y > at[t.text].y)) at[t.text] = t;
  }
  ASSERT_EQ(at.size(), 3u);
  double lowest = 0;
  for (const auto& [category, count] : counts) {
    const DrawnText& label = at[category];
    lowest = std::max(lowest, label.y);
    const Reply tip = send({{"op", "chart_hover"}, {"at", {label.x, label.y - 2}}});
    EXPECT_EQ(tip["tip"], (Reply(category + "\n" + wording("morvex.chartpage.count.aeadd0") + ": " +
                                      std::to_string(count) + "\n" +
                                      wording("morvex.chartpage.features_on_the_map.d70b82") +
                                      std::to_string(count))));
  }
  const auto click = [&](const std::string& category, bool shift, double below = -2) {
    return send({{"op", "chart_click"}, {"at", {at[category].x, at[category].y + below}}, {"shift", shift}});
  };
  const auto outlines = [&] { return send({{"op", "chart_outlines"}})["rects"].size(); };
  EXPECT_EQ(outlines(), 0u);
  s = click("2", false);
  EXPECT_EQ(s["page"], 3);
  EXPECT_EQ(outlines(), 1u);
  click("3", true);
  EXPECT_EQ(outlines(), 2u);
  send({{"op", "chart_click"}, {"at", {at["1"].x, lowest + 5}}});
  EXPECT_EQ(outlines(), 2u);
  click("1", false);
  EXPECT_EQ(outlines(), 1u);
  EXPECT_EQ(send({{"op", "chart_hover"}, {"at", {at["1"].x, lowest + 5}}})["tip"], "");
  const Reply rects = send({{"op", "chart_outlines"}, {"slop", 2}});
  ASSERT_EQ(rects["rects"].size(), 1u);
  EXPECT_EQ(rects["rects"][0].size(), 4u);
}

}  // namespace
}  // namespace kestrow::host_testing
namespace kestrow::host_testing {
namespace {

// The bars of a rendered chart, read with pugixml: each filled rectangle of
// the marks group, by its centre, under the axis label at its centre's x.
std::map<std::string, std::pair<double, double>> barCentres(const std::string& svg) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(svg.c_str()));
  // A tick label sits above the axis title that may share its x.
  std::map<double, std::pair<double, std::string>> labels;
  for (const pugi::xml_node& text : doc.child("svg").find_child_by_attribute("g", "id", "axes").children("text")) {
    if (text.attribute("transform") || std::string(text.attribute("text-anchor").value()) != "middle") continue;
    const double x = text.attribute("x").as_double(), y = text.attribute("y").as_double();
    if (!labels.contains(x) || y < labels[x].first) labels[x] = {y, text.child_value()};
  }
  std::map<std::string, std::pair<double, double>> centres;
  for (const pugi::xml_node& rect : doc.child("svg").find_child_by_attribute("g", "id", "marks").children("rect")) {
    const double x = rect.attribute("x").as_double() + rect.attribute("width").as_double() / 2;
    const double y = rect.attribute("y").as_double() + rect.attribute("height").as_double() / 2;
    for (const auto& [lx, label] : labels) {
      if (std::abs(lx - x) < 0.05) centres[label.second] = {x, y};
    }
  }
  return centres;
}

// The selection sizes of the map's layers that have one.
std::vector<std::size_t> selections(const Reply& state) {
  std::vector<std::size_t> sizes;
  for (const Reply& l : state["layers"]) {
    if (l.contains("selection")) sizes.push_back(l["selection"].size());
  }
  return sizes;
}

TEST(KestrowChartPageHostTest, ABarOfAnOpgdRunsRiskMeansSelectsItsClassOnTheMap) {
  meuseOnMap();
  Reply s = opgdRun();
  const std::string riskMeans = "opgd" + kSeparator + wording("tools.opgd.riskmeanplot.7e4513");
  s = choose(s, indexOfTitle(s, riskMeans));
  const Reply* variables = withID(s["chart"]["bar"], "chart-variable");
  ASSERT_NE(variables, nullptr);
  s = act(action(variables), indexOf(variables, "ffreq"));
  const auto centres = barCentres(s["chart"]["svg"]);
  ASSERT_EQ(centres.size(), 3u) << s["chart"]["svg"].get<std::string>().substr(0, 600);

  // Counted from meuse.csv with Python's csv module:
  // collections.Counter(r['ffreq'] for r in csv.DictReader(open('meuse.csv')))
  // gives 84, 48 and 23 points for the classes 1, 2 and 3.
  const auto click = [&](const std::string& category, bool shift) {
    const auto [x, y] = centres.at(category);
    return send({{"op", "chart_click"}, {"at", {x, y}}, {"shift", shift}});
  };
  s = click("2", false);
  EXPECT_EQ(selections(s), (std::vector<std::size_t>{48})) << "class 2";
  s = click("3", true);
  EXPECT_EQ(selections(s), (std::vector<std::size_t>{71})) << "48 + 23 added";
  s = click("3", false);
  EXPECT_EQ(selections(s), (std::vector<std::size_t>{23})) << "replaced";
  const Reply rects = send({{"op", "chart_outlines"}});
  EXPECT_FALSE(rects.contains("effects"));
  ASSERT_EQ(rects["rects"].size(), 1u) << rects.dump();
  const Reply& r = rects["rects"][0];
  const auto [x3, y3] = centres.at("3");
  EXPECT_TRUE(r[0].get<double>() <= x3 && x3 <= r[0].get<double>() + r[2].get<double>()) << r.dump();
  EXPECT_TRUE(r[1].get<double>() <= y3 && y3 <= r[1].get<double>() + r[3].get<double>()) << r.dump();

  const auto [x1, y1] = centres.at("1");
  const Reply tip = send({{"op", "chart_hover"}, {"at", {x1, y1}}});
  EXPECT_FALSE(tip.contains("effects"));
  const std::string said = tip["tip"];
  EXPECT_EQ(said.rfind("1\n", 0), 0u) << said;
  EXPECT_NE(said.find(wording("morvex.chartpage.features_on_the_map.d70b82") + "84"), std::string::npos) << said;
  // The page's corner, left of the axis labels: no tip and no change.
  EXPECT_EQ(send({{"op", "chart_hover"}, {"at", {1, 1}}}), Reply({{"ok", true}, {"tip", ""}}));
  s = send({{"op", "chart_click"}, {"at", {1, 1}}});
  EXPECT_EQ(selections(s), (std::vector<std::size_t>{23}));
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// 200 names that differ only in their middle, in English and in Chinese: no
// cut of a name keeps both its ends and its number.
std::string middleName(int i, bool chinese) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", i);
  return chinese ? std::string("北京市朝阳区望京街道第") + number + "号社区居民委员会统计单元"
                 : std::string("Census tract area of Kings County ") + number + " borough of New York 1978-1982";
}

// Two points of each of the 200 names, on a lattice of its own, with a value
// that differs between the names and within each.
fs::path middleNamesCSV() {
  const fs::path file = testFolder("names") / "tracts.csv";
  std::ofstream out(file);
  out << "x,y,value,name,zhname\n";
  for (int row = 0; row < 400; ++row) {
    const int i = row % 200;
    out << 180000 + 40 * (row % 20) << ',' << 330000 + 40 * (row / 20) << ',' << i + 0.5 * (row / 200) << ",\""
        << middleName(i, false) << "\",\"" << middleName(i, true) << "\"\n";
  }
  return file;
}

// The bars of the marks group, by their centres, left to right.
std::vector<std::pair<double, double>> barsLeftToRight(const std::string& svg) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(svg.c_str()));
  std::vector<std::pair<double, double>> out;
  for (const pugi::xml_node& rect : doc.child("svg").find_child_by_attribute("g", "id", "marks").children("rect")) {
    out.emplace_back(rect.attribute("x").as_double() + rect.attribute("width").as_double() / 2,
                     rect.attribute("y").as_double() + rect.attribute("height").as_double() / 2);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An opgd run on 200 long names, each of the names' fields alone, in either
// language: the risk means of the one factor, as the chart list opens them,
// were drawn as a figure of one panel that answered no pointer. Every bar now
// answers a hover with its full name, a click selects the name's two points,
// and the outline of the selection is drawn round its bar.
TEST(KestrowChartPageHostTest, EveryBarOfARunsRiskMeansAnswersByItsFullName) {
  pointsOnMap(middleNamesCSV(), "EPSG:28992");
  struct Case {
    bool chinese;          // the Chinese names, else the English ones
    std::string language;  // of the interface
  };
  for (const Case& c : {Case{false, "en"}, Case{true, "en"}, Case{true, "zh-Hans"}, Case{false, "zh-Hans"}}) {
    const bool chinese = c.chinese;
    SCOPED_TRACE(std::string(chinese ? "zhname" : "name") + " in " + c.language);
    send({{"op", "set_language"}, {"lang", c.language}});
    toolFormOn("opgd", "tracts_points", "value");
    tick(wording("tools.opgd.cat.4dbfda", {}, c.language), {chinese ? "zhname" : "name"});
    Reply s = runShownTool();
    // The run lands on its main chart; its risk means follow in its block of
    // the list (titled with a number when an earlier run has the same title).
    const std::string riskMeans = kSeparator + wording("tools.opgd.riskmeanplot.7e4513", {}, c.language);
    std::int64_t at = -1;
    const std::vector<std::string> list = titles(s);
    for (std::size_t i = static_cast<std::size_t>(chartList(s)["selected"].get<std::int64_t>()); i < list.size(); ++i) {
      if (list[i].find(riskMeans) != std::string::npos) {
        at = static_cast<std::int64_t>(i);
        break;
      }
    }
    ASSERT_GE(at, 0) << nlohmann::json(list).dump();
    // One factor: the family holds one chart, shown as itself.
    s = choose(s, at);
    ASSERT_TRUE(s["chart"].contains("svg")) << s["chart"].dump().substr(0, 300);
    ASSERT_EQ(s["chart"].value("linked", false), true) << s["chart"].value("status", "");
    const auto bars = barsLeftToRight(s["chart"]["svg"]);
    ASSERT_EQ(bars.size(), 200u);
    for (int i = 0; i < 200; ++i) {
      const std::string name = middleName(i, chinese);
      const auto [x, y] = bars[static_cast<std::size_t>(i)];
      const std::string tip = send({{"op", "chart_hover"}, {"at", {x, y}}})["tip"];
      ASSERT_EQ(tip.substr(0, tip.find('\n')), name) << i << " at " << x << ", " << y;
      EXPECT_NE(tip.find(wording("morvex.chartpage.features_on_the_map.d70b82", {}, c.language) + "2"),
                std::string::npos)
          << tip;
      s = send({{"op", "chart_click"}, {"at", {x, y}}});
      ASSERT_EQ(selections(s), (std::vector<std::size_t>{2})) << i;
      const Reply rects = send({{"op", "chart_outlines"}});
      ASSERT_EQ(rects["rects"].size(), 1u) << i;
      const Reply& r = rects["rects"][0];
      EXPECT_TRUE(r[0].get<double>() <= x && x <= r[0].get<double>() + r[2].get<double>()) << i << r.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The chart of a layer's field, as bars of counts and as boxes of the value,
// over the same 200 long names: each bar and box answers by its full name and
// selects its two points.
TEST(KestrowChartPageHostTest, EveryBarAndBoxOfALayerChartAnswersByItsFullName) {
  pointsOnMap(middleNamesCSV(), "EPSG:28992");
  struct Case {
    std::int64_t kind;  // in the kind pop-up: 2 box, 3 bar
    bool chinese;
  };
  for (const Case& c : {Case{3, false}, Case{3, true}, Case{2, false}, Case{2, true}}) {
    SCOPED_TRACE(std::string(c.kind == 3 ? "bar" : "box") + (c.chinese ? " of zhname" : " of name"));
    Reply s = send({{"op", "page"}, {"page", 3}});
    s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
    Reply bar = s["chart"]["bar"];
    s = act(action(&bar[1]), indexOf(&bar[1], "tracts_points"));
    bar = s["chart"]["bar"];
    s = act(action(&bar[2]), c.kind);
    bar = s["chart"]["bar"];
    s = act(action(&bar[4]), indexOf(&bar[4], c.chinese ? "zhname" : "name"));
    if (c.kind == 2) {
      bar = s["chart"]["bar"];
      s = act(action(&bar[6]), indexOf(&bar[6], "value"));
    }
    ASSERT_EQ(s["chart"].value("linked", false), true) << s["chart"].value("status", "");
    const auto marks = barsLeftToRight(s["chart"]["svg"]);
    ASSERT_EQ(marks.size(), 200u);
    // The layer chart draws its categories in the collation order of their
    // names; the names' numbers are zero-padded, so that is their number order.
    for (int i = 0; i < 200; ++i) {
      const auto [x, y] = marks[static_cast<std::size_t>(i)];
      const std::string tip = send({{"op", "chart_hover"}, {"at", {x, y}}})["tip"];
      ASSERT_EQ(tip.substr(0, tip.find('\n')), middleName(i, c.chinese)) << i << " at " << x << ", " << y;
      s = send({{"op", "chart_click"}, {"at", {x, y}}});
      ASSERT_EQ(selections(s), (std::vector<std::size_t>{2})) << i;
    }
    send({{"op", "clear_selection"}});
  }
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// A layer chart that cannot be drawn says why on the status line, in the
// interface language, instead of leaving the page blank: a layer whose fields
// are all decimal numbers has none that a box plot can group by or a bar
// chart can count by; the kinds that draw numbers still draw them.
TEST(KestrowChartPageHostTest, ALayerChartThatCannotBeDrawnSaysWhy) {
  const auto layerChart = [](std::int64_t kind) {
    Reply s = send({{"op", "page"}, {"page", 3}});
    s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
    return act(action(&s["chart"]["bar"][2]), kind);
  };
  struct Case {
    const char* what;
    std::int64_t kind;  // in the kind pop-up: 0 histogram, 1 scatter, 2 box, 3 bar
    std::string key;    // of the status line; empty: the chart is drawn
  };
  const std::vector<Case> decimals = {{"histogram", 0, ""},
                                      {"scatter", 1, ""},
                                      {"box", 2, "kestrowbridge.chartpage.a_box_plot_needs_a.b5c2e9"},
                                      {"bar", 3, "kestrowbridge.chartpage.a_bar_chart_needs_a.7a3f60"}};
  const auto check = [&](const std::vector<Case>& cases, const std::vector<std::pair<std::string, std::string>>& args) {
    for (const std::string language : {"en", "zh-Hans"}) {
      send({{"op", "set_language"}, {"lang", language}});
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in " + language);
        const Reply s = layerChart(c.kind);
        if (c.key.empty()) {
          EXPECT_TRUE(s["chart"].contains("svg"));
          EXPECT_EQ(s["chart"].value("status", ""), "");
        } else {
          EXPECT_EQ(s["chart"].value("status", ""), wording(c.key, args, language));
          EXPECT_FALSE(s["chart"].contains("svg"));
        }
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  };
  std::string csv = "x,y,value\n";
  for (int i = 0; i < 12; ++i) {
    csv += std::to_string(100000.5 + 10.25 * i) + "," + std::to_string(450000.5 + 7.75 * i) + "," +
           std::to_string(0.5 + 1.125 * i) + "\n";
  }
  const fs::path file = testFolder("data") / "decimals.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  check(decimals, {{"layer", "decimals_points"}});
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The drawing a reply carries and whether its text travelled with it.
std::string drawingOf(const Reply& s) { return s.contains("chart") ? s["chart"].value("drawing", "") : ""; }
bool drawingSent(const Reply& s) { return s.contains("chart") && s["chart"].contains("svg"); }
// The reply as the library wrote it, the drawing's text only where it travelled.
Reply sentAsIs(const Reply& request) { return parsedReplyAsSent(RunHost::shared().sendText(request.dump())); }

// The layer chart of meuse's soil classes on show; answers its state.
Reply soilBarsShown() {
  send({{"op", "page"}, {"page", 0}});
  Reply s = send({{"op", "page"}, {"page", 3}});
  s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
  s = act(action(&s["chart"]["bar"][2]), 3);
  const Reply* x = &s["chart"]["bar"][4];
  const std::int64_t soil = indexOf(x, "soil");
  return soil >= 0 ? act(action(x), soil) : s;
}

// Whatever changes between replies (the display system, a layer's
// visibility, a layer removed or added again, the language, a run's charts
// listed or not, or nothing), the page on show holds the drawing a page drawn
// afresh makes, and its text travels exactly when that is another drawing
// than the host holds.
KESTROW_PROPERTY(KestrowChartPageHostProperty, TheDrawingTravelsAgainExactlyWhenWhatItShowsChanged, 4, ()) {
  const std::string meuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
  const fs::path& run = madeForThisCasesHost([] {
    meuseOnMap();
    opgdRun();
    const std::vector<fs::path> runs = runFolders("opgd");
    RC_ASSERT(!runs.empty());
    return runs.back();
  });
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  if (layerNames(send({{"op", "state"}})).empty()) pointsOnMap(meuse, "EPSG:28992");
  soilBarsShown();
  // The host holds what the last reply named.
  std::string held = drawingOf(send({{"op", "state"}}));
  RC_ASSERT(!held.empty());

  enum Moment { nothing, system, visibility, removal, language, listing };
  const auto moments = *rc::gen::container<std::vector<int>>(rc::gen::inRange(0, 6));
  bool mercator = false, chinese = false, hidden = false, listed = true;
  for (const int moment : moments) {
    const Reply before = send({{"op", "state"}});
    const std::vector<std::string> names = layerNames(before);
    Reply last;
    switch (moment) {
      case nothing:
        last = {{"op", "state"}};
        break;
      case system:
        mercator = !mercator;
        last = {{"op", "display_crs"}, {"crs", mercator ? "EPSG:3857" : "EPSG:28992"}};
        break;
      case visibility:
        if (names.empty()) continue;
        hidden = !hidden;
        last = {{"op", "layer_visible"}, {"layer", layerID(before, names.front())}, {"on", !hidden}};
        break;
      case removal:
        if (names.empty()) {
          // Data added shows the map, whose replies name no drawing: the
          // chart page shown again sends its drawing whole.
          send({{"op", "add_data"}, {"paths", Reply::array({meuse})}});
          send({{"op", "add_csv"}, {"path", meuse}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
          RC_ASSERT(send({{"op", "add_done"}})["page"] == 0);
          held.clear();
          last = {{"op", "page"}, {"page", 3}};
        } else {
          last = {{"op", "layer_remove"}, {"layer", layerID(before, names.front())}};
        }
        break;
      case language:
        chinese = !chinese;
        // The language's own reply names it alone; the next state shows it.
        send({{"op", "set_language"}, {"lang", chinese ? "zh-Hans" : "en"}});
        last = {{"op", "state"}};
        break;
      case listing:
        listed = !listed;
        last = {{"op", "history_check"}, {"folder", run.string()}, {"on", listed}};
        break;
    }
    const Reply s = sentAsIs(last);
    RC_ASSERT(s["page"] == 3);
    const std::string now = drawingOf(s);
    const Reply quiet = sentAsIs({{"op", "state"}});
    // Away and back: the page draws its chart afresh and sends it whole.
    send({{"op", "page"}, {"page", 0}});
    const Reply fresh = sentAsIs({{"op", "page"}, {"page", 3}});
    RC_ASSERT(drawingOf(fresh) == now);
    RC_ASSERT(drawingSent(s) == (!now.empty() && now != held));
    if (drawingSent(s)) RC_ASSERT(s["chart"]["svg"] == fresh["chart"]["svg"]);
    RC_ASSERT(drawingOf(quiet) == now);
    RC_ASSERT(!drawingSent(quiet));
    held = now;
  }
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// A reader's fields named longer than a chart's room: the chart page's field
// pop-up, the axis of the layer's chart, the opgd form and its risk-mean
// chart's title showed their first 20 characters unmarked
// ("landcover_type_name_", "Risk mean: per_capita_crime_rat"), read as
// typing errors. Every place shows the one shortened name, marked with "…".
TEST(KestrowChartPageHostTest, ALongFieldNameIsShownCutWithItsMarkInFormsAndCharts) {
  const std::string crime = "per_capita_crime_rate_by_town_long";
  const std::string cover = "landcover_type_name_very_long";
  const std::string crimeShown = "per_capita_crime_ra\u2026";
  const std::string coverShown = "landcover_type_name\u2026";
  std::string csv = "x,y,value," + crime + "," + cover + "\n";
  const std::vector<std::string> kinds{"Forest", "Farm", "Town"};
  for (int i = 0; i < 60; ++i)
    csv += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * (i * 7 % 60)) + "," +
           std::to_string(i % 3 * 10 + i % 7) + "," + std::to_string(i * 0.5) + "," +
           kinds[static_cast<std::size_t>(i) % 3] + "\n";
  const fs::path file = testFolder("data") / "long_fields.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  // Whatever shows a name of the layer shows it whole or as its shortened
  // name: never its first 20 characters alone.
  const auto expectMarked = [&](const std::vector<std::string>& texts, const std::string& where) {
    for (const std::string& t : texts) {
      for (const auto& [full, shown] : {std::pair{crime, crimeShown}, std::pair{cover, coverShown}}) {
        const std::string head = full.substr(0, 20);
        for (std::size_t at = t.find(head); at != std::string::npos; at = t.find(head, at + 1))
          EXPECT_EQ(t.compare(at, full.size(), full), 0) << where << ": " << t;
      }
    }
  };

  Reply s = send({{"op", "page"}, {"page", 3}});
  s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
  Reply bar = s["chart"]["bar"];
  s = act(action(&bar[1]), indexOf(&bar[1], "long_fields_points"));
  bar = s["chart"]["bar"];
  s = act(action(&bar[2]), 3);
  bar = s["chart"]["bar"];
  const std::vector<std::string> fields = bar[4]["items"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(fields.begin(), fields.end(), coverShown), fields.end()) << bar[4].dump();
  expectMarked(fields, "the field pop-up");
  s = act(action(&bar[4]), indexOf(&bar[4], coverShown));
  ASSERT_TRUE(s["chart"].contains("svg")) << s["chart"].dump().substr(0, 300);
  std::vector<std::string> drawn;
  for (const DrawnText& t : drawnTexts(s["chart"]["svg"])) drawn.push_back(t.text);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), coverShown), drawn.end()) << nlohmann::json(drawn).dump();
  expectMarked(drawn, "the layer chart");

  toolFormOn("opgd", "long_fields_points", "value");
  const Reply form = send({{"op", "state"}});
  std::vector<std::string> boxes;
  const std::function<void(const Reply&)> walk = [&](const Reply& n) {
    if (n.is_object() && n.value("k", "") == "checkbox") boxes.push_back(n.value("text", ""));
    if (n.is_object() || n.is_array())
      for (const Reply& child : n) walk(child);
  };
  walk(nodes(form));
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), crimeShown), boxes.end()) << nlohmann::json(boxes).dump();
  expectMarked(boxes, "the opgd form");
  tick("Continuous factors", {crimeShown});
  s = runShownTool();
  const std::string riskMeans = wording("tools.opgd.riskmeanplot.7e4513", {}, "en");
  const std::vector<std::string> list = titles(s);
  expectMarked(list, "the chart list");
  std::int64_t at = -1;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].find(riskMeans) != std::string::npos) at = static_cast<std::int64_t>(i);
  ASSERT_GE(at, 0) << nlohmann::json(list).dump();
  s = choose(s, at);
  ASSERT_TRUE(s["chart"].contains("svg")) << s["chart"].dump().substr(0, 300);
  drawn.clear();
  for (const DrawnText& t : drawnTexts(s["chart"]["svg"])) drawn.push_back(t.text);
  const bool titled = std::any_of(drawn.begin(), drawn.end(), [&](const std::string& t) {
    return t.find(crimeShown) != std::string::npos;
  });
  EXPECT_TRUE(titled) << nlohmann::json(drawn).dump();
  expectMarked(drawn, "the risk-mean chart");
}

// The user's trial: two fields starting "number_of_households_" were
// "number_of_househ_001" and "_002" in the forms and the chart page's pop-up,
// but "number_of_household…" on the layer's bar chart and on every opgd
// figure, as each chart shortened the names it held among themselves. A
// figure names a field as the forms do, in either language.
TEST(KestrowChartPageHostTest, EveryChartNamesALongFieldAsTheFormsDo) {
  const std::string tract = "number_of_households_in_tract", car = "number_of_households_owning_a_car";
  const std::string unnumbered = "number_of_household\u2026";
  std::string csv = "x,y,value," + tract + "," + car + "\n";
  for (int i = 0; i < 60; ++i)
    csv += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * (i * 7 % 60)) + "," +
           std::to_string(i % 3 * 10 + i % 7) + "," + std::to_string(i % 4 + i % 3) + "," + std::to_string(i % 5) +
           "\n";
  const fs::path file = testFolder("data") / "households.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  const auto drawn = [](const Reply& s) {
    std::vector<std::string> out;
    for (const DrawnText& t : drawnTexts(s["chart"]["svg"])) out.push_back(t.text);
    return out;
  };
  const auto holds = [](const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };

  toolFormOn("opgd", "households_points", "value");
  std::vector<std::string> boxes;
  const std::function<void(const Reply&)> walk = [&](const Reply& n) {
    if (n.is_object() && n.value("k", "") == "checkbox") boxes.push_back(n.value("text", ""));
    if (n.is_object() || n.is_array())
      for (const Reply& child : n) walk(child);
  };
  walk(nodes(send({{"op", "state"}})));
  const std::vector<std::string> formNames{"number_of_househ_001", "number_of_househ_002"};
  for (const std::string& name : formNames)
    ASSERT_NE(std::find(boxes.begin(), boxes.end(), name), boxes.end()) << nlohmann::json(boxes).dump();
  tick("Continuous factors", formNames);
  Reply s = runShownTool();

  for (const char* lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    s = send({{"op", "page"}, {"page", 3}});
    const std::vector<std::string> list = titles(s);
    std::size_t named = 0;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      s = choose(send({{"op", "page"}, {"page", 3}}), static_cast<std::int64_t>(i));
      if (!s["chart"].contains("svg")) continue;
      const std::vector<std::string> texts = drawn(s);
      // The claim first: no figure names a field otherwise than the forms.
      EXPECT_FALSE(holds(texts, unnumbered)) << list[i] << ": " << nlohmann::json(texts).dump();
      if (holds(texts, formNames[0]) || holds(texts, formNames[1])) ++named;
    }
    EXPECT_GT(named, 0u) << nlohmann::json(list).dump();

    // The layer's bar chart of each field, chosen by the name its pop-up gives.
    s = send({{"op", "page"}, {"page", 3}});
    s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
    Reply bar = s["chart"]["bar"];
    s = act(action(&bar[1]), indexOf(&bar[1], "households_points"));
    bar = s["chart"]["bar"];
    s = act(action(&bar[2]), 3);
    for (const std::string& name : formNames) {
      bar = s["chart"]["bar"];
      const std::vector<std::string> items = bar[4]["items"].get<std::vector<std::string>>();
      ASSERT_NE(std::find(items.begin(), items.end(), name), items.end()) << bar[4].dump();
      s = act(action(&bar[4]), indexOf(&bar[4], name));
      ASSERT_TRUE(s["chart"].contains("svg")) << s["chart"].dump().substr(0, 300);
      const std::vector<std::string> texts = drawn(s);
      EXPECT_FALSE(holds(texts, unnumbered)) << nlohmann::json(texts).dump();
      EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << nlohmann::json(texts).dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The user's trial: two layers "plots", from two folders, were told apart in
// the tool forms but listed ["plots", "plots"] in the chart page's layer
// pop-up. It offers them by the titles the forms give them.
TEST(KestrowChartPageHostTest, TheLayerPopUpTellsLayersOfOneNameApartAsTheFormsDo) {
  std::string csv = "x,y,value\n";
  for (int i = 0; i < 20; ++i) csv += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * i) + "," + std::to_string(i % 4) + "\n";
  for (const char* folder : {"north", "south"}) {
    const fs::path file = testFolder(folder) / "plots.csv";
    writeFile(file, csv);
    send({{"op", "add_data"}, {"paths", {file.string()}}});
    send({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
    send({{"op", "add_done"}});
  }
  const Reply* formLayer = nullptr;
  const Reply form = send({{"op", "tool"}, {"tool", "opgd"}});
  formLayer = withID(nodes(form), "param:layer");
  ASSERT_NE(formLayer, nullptr);
  std::vector<std::string> offered;
  for (const std::string& item : formLayer->value("items", std::vector<std::string>()))
    if (item.find("plots") != std::string::npos) offered.push_back(item);
  ASSERT_EQ(offered.size(), 2u) << formLayer->dump();
  ASSERT_NE(offered[0], offered[1]);

  Reply s = send({{"op", "page"}, {"page", 3}});
  s = choose(s, static_cast<std::int64_t>(titles(s).size()) - 1);
  std::vector<std::string> listed = s["chart"]["bar"][1]["items"].get<std::vector<std::string>>();
  // The claim first: the page's pop-up names them as the form does.
  std::sort(listed.begin(), listed.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(listed, offered) << s["chart"]["bar"][1].dump();
}

}  // namespace
}  // namespace kestrow::host_testing
