// Charts the real worker writes for an "opgd" run on the Meuse data: every one
// reads, writes back to the worker's JSON value, takes the run's coordinate
// system, survives hostile mutations of its text, and the single charts render.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <random>
#include <sstream>

#include "charts/chart_spec.h"
#include "charts/display_name.h"
#include "charts/plot_frames.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"
#include "workerclient/bridge_table.h"
#include "workerclient/worker_client.h"

namespace kestrow::charts {
namespace {

using workerclient::BridgeColumn;
using workerclient::BridgeResult;
using workerclient::BridgeTable;

// Cells are cut at bare commas with no quoting, so no field may hold a comma. A trailing empty
// cell is lost: "a,b," gives two cells, and an empty line gives none.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) out.push_back(cell);
  return out;
}

// testdata/meuse.csv: the Meuse soil data with a ".geom" column of point texts,
// columns renamed as asked.
BridgeTable meuse(const std::map<std::string, std::string>& renamed = {}) {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/charts/testdata/meuse.csv");
  std::string line;
  std::getline(in, line);
  // The header row fixes the column count and order; every later row is read by these positions.
  const std::vector<std::string> names = split(line);
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) rows.push_back(split(line));
  std::vector<BridgeColumn> columns;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string& n = names[c];
    std::vector<std::optional<std::string>> texts;
    std::vector<std::optional<double>> numbers;
    for (const auto& r : rows) {
      // The checked at() comes first, so a row with fewer cells than the header throws
      // std::out_of_range here and the plain r[c] below stays in bounds.
      const bool na = r.at(c) == "NA";
      texts.push_back(na ? std::nullopt : std::optional<std::string>(r[c]));
      // For these five columns numbers stays empty, and that is what later tells them from the
      // numeric ones. std::stod would throw on text that is not a number.
      if (n != ".geom" && n != "ffreq" && n != "soil" && n != "lime" && n != "landuse") {
        numbers.push_back(na ? std::nullopt : std::optional<double>(std::stod(r[c])));
      }
    }
    // Only the name handed to the table changes. The kind of column is still chosen by the file's
    // own name, so a renamed ffreq stays categorical.
    const auto to = renamed.find(n);
    const std::string name = to == renamed.end() ? n : to->second;
    if (n == ".geom") {
      columns.push_back(BridgeColumn::strings(name, texts));
    } else if (numbers.size() == rows.size()) {
      // An "NA" cell adds an empty entry instead of being skipped, so a numeric column has exactly
      // one entry per row and matches rows.size().
      columns.push_back(BridgeColumn::numeric(name, numbers));
    } else {
      columns.push_back(BridgeColumn::categorical(name, texts));
    }
  }
  return BridgeTable("data", std::move(columns));
}

const BridgeResult& opgdRun() {
  // A function-local static, so the worker runs on the first call and the tests of this process
  // share the one result. They hold it by const reference and copy out the specs they change.
  static const BridgeResult result = workerclient::WorkerClient(MORVEXWORKER_PATH)
                                         .run("opgd",
                                              R"({"y":"zinc","cont":["dist","elev","om"],)"
                                              R"("cat":["ffreq","soil","landuse"],"map_units":"metres"})",
                                              {meuse()}, workerclient::BridgeOptions(2, workerclient::BridgeOptions::Mode::fast));
  return result;
}

// Counts the map styles, at any depth of panels, whose system equals crs. Passing std::nullopt
// counts the maps that have none, since two empty optionals compare equal.
int mapStyles(const ChartSpec& s, const std::optional<std::string>& crs) {
  int n = s.map && s.map->crs == crs ? 1 : 0;
  if (s.panels) {
    for (const auto& p : *s.panels) n += mapStyles(p, crs);
  }
  return n;
}

TEST(ChartWorkerTest, EveryChartReadsAndWritesBackTheWorkersValue) {
  const BridgeResult& r = opgdRun();
  ASSERT_TRUE(r.isOK()) << (r.error ? r.error->en() : "");
  ASSERT_FALSE(r.charts.empty());
  // These flags show that the charts with maps were really met. Without them the coordinate system
  // checks below would pass on a run that has no maps, as 0 == 0.
  bool sawRiskMeanMaps = false, sawFeatureMapPanel = false;
  for (const auto& chart : r.charts) {
    SCOPED_TRACE(chart.id);
    const ChartSpec spec = chart.spec<ChartSpec>();
    const std::string written = spec.encode();
    // Nothing lost, nothing invented: the same JSON value, numbers exact.
    EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(chart.json));  // key order ignored
    // The check above ignores key order; this one compares text, so encoding what was just decoded
    // must give the same bytes again.
    EXPECT_EQ(ChartSpec::decode(written).encode(), written);
    if (chart.id == "riskmeanmaps") sawRiskMeanMaps = spec.lacksMapCRS();
    if (chart.id == "feature" && spec.panels) {
      for (const auto& p : *spec.panels) sawFeatureMapPanel |= p.map.has_value();
    }
    const ChartSpec filled = spec.withMapCRS("EPSG:28992");
    EXPECT_FALSE(filled.lacksMapCRS());
    // As many maps carry the system afterwards as lacked one before, so each gap is filled and no
    // map had this system already.
    EXPECT_EQ(mapStyles(filled, std::string("EPSG:28992")), mapStyles(spec, std::nullopt));
    ChartSpec undone = filled;
    // Only the map styles changed: strip the system again and compare.
    std::function<void(ChartSpec&, const ChartSpec&)> strip = [&](ChartSpec& f, const ChartSpec& o) {
      // Resets only where the worker's chart had no system, so one that the worker set itself
      // stays and has to match in the final comparison.
      if (f.map && o.map && !o.map->crs) f.map->crs.reset();
      if (f.panels) {
        // Both specs are walked by the same index, which relies on filling the system keeping the
        // number and order of panels.
        for (std::size_t i = 0; i < f.panels->size(); ++i) strip((*f.panels)[i], (*o.panels)[i]);
      }
    };
    strip(undone, spec);
    EXPECT_EQ(undone, spec);
  }
  EXPECT_TRUE(sawRiskMeanMaps);
  EXPECT_TRUE(sawFeatureMapPanel);
  std::vector<ChartSpec> all;
  for (const auto& chart : r.charts) all.push_back(chart.spec<ChartSpec>());
  EXPECT_FALSE(ChartSpec::largeMapNote(all));  // 155 points
}

TEST(ChartWorkerTest, TheWorkersSingleChartsRenderAsSoundSvg) {
  const BridgeResult& r = opgdRun();
  ASSERT_TRUE(r.isOK());
  int drawn = 0;
  for (const auto& chart : r.charts) {
    SCOPED_TRACE(chart.id);
    const ChartSpec spec = chart.spec<ChartSpec>();
    if (spec.kind == "panels" || spec.facet) continue;  // figures of several panels are composed elsewhere
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      const std::string svg = SVGRenderer::render(spec, lang);
      testing::expectSoundSVG(svg);
    }
    // Stands outside the language loop, so it counts charts and not renderings. The minimum below
    // keeps the test from passing when the loop skips nearly everything.
    ++drawn;
  }
  EXPECT_GE(drawn, 3);
}

// Every chart of the run as the results export draws it, figures of several
// panels included; the feature figure comes out as one page of eight aligned,
// tagged panels with the key of its map panel.
TEST(ChartWorkerTest, EveryChartOfTheRunRenders) {
  const BridgeResult& r = opgdRun();
  ASSERT_TRUE(r.isOK()) << (r.error ? r.error->en() : "");
  int figures = 0;
  for (const auto& chart : r.charts) {
    SCOPED_TRACE(chart.id);
    const ChartSpec spec = chart.spec<ChartSpec>().withMapCRS("EPSG:28992");
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      const std::string svg = SVGRenderer::render(spec, lang);
      testing::expectSoundSVG(svg);
      if (spec.kind != "panels") continue;
      // Counted once per language, so one figure of panels adds 2.
      ++figures;
      const auto frames = PlotFrames::parse(svg);
      EXPECT_EQ(frames.size(), spec.panels->size());
      if (chart.id == "feature") {
        // A fatal assertion, because the loops below index frames and panels from 0 to 7.
        ASSERT_EQ(frames.size(), 8u);
        std::vector<bool> isMap(8, false);
        // The alignment check is told which panels are maps, in the same order as the frames and
        // cells.
        for (std::size_t i = 0; i < 8; ++i) isMap[i] = (*spec.panels)[i].map.has_value();
        const auto cells = SVGRenderer::panelCells(8, spec.panelColumns, std::nullopt).cells;
        for (const auto& problem : PlotFrames::problems(frames, cells, isMap)) ADD_FAILURE() << problem;
        // Meuse's strata give the two-column figure, whose map panel carries its own marks.
        EXPECT_EQ(svg.find("<g id=\"panel-key\">") != std::string::npos, spec.panelKey.has_value());
        for (std::size_t i = 0; i < 8; ++i) {
          const auto& map = (*spec.panels)[i].map;
          // Marks are looked for only when the figure has no shared key and the map is bare with a
          // north arrow. Their ids count from 1: the panel at i = 0 has "map-marks-1".
          if (!spec.panelKey && map && map->bare == true && map->northArrow == true) {
            EXPECT_NE(svg.find("id=\"map-marks-" + std::to_string(i + 1) + "\""), std::string::npos) << i;
          }
        }
        // The first and last of eight tags, a to h, stand for the whole sequence.
        for (const char* tag : {">a</text>", ">h</text>"}) EXPECT_NE(svg.find(tag), std::string::npos) << tag;
      }
    }
  }
  EXPECT_GE(figures, 2);
  // The whole result as the chart page's family view shows it: one grid of its single charts.
  std::vector<ChartSpec> singles;
  for (const auto& chart : r.charts) {
    const ChartSpec spec = chart.spec<ChartSpec>();
    if (spec.kind != "panels" && !spec.facet) singles.push_back(spec);
  }
  ASSERT_FALSE(singles.empty());
  const std::string grid =
      SVGRenderer::render(singles, LocalizedText::pair("OPGD", "最优参数地理探测器"), std::nullopt, toolkit::Language::en());
  testing::expectSoundSVG(grid);
  // One frame per chart, so a chart dropped from the grid or drawn twice shows up as a wrong
  // count.
  EXPECT_EQ(PlotFrames::parse(grid).size(), singles.size());
}

// This name and the next share their first 20 characters, "Soil_property_measur", so a plain cut
// at 20 could not tell them apart. The flooding name shares its start with neither and needs no
// number.
const std::string kDistance = "Soil_property_measured_distance_river";
const std::string kElevation = "Soil_property_measured_elevation";
const std::string kFlooding = "Flooding_frequency_levels";

const BridgeResult& renamedRun() {
  // The same run as opgdRun but for three column names, which must agree between the JSON and the
  // renamed table. They are pasted into the JSON unescaped, so they may hold no quote or
  // backslash.
  static const BridgeResult result =
      workerclient::WorkerClient(MORVEXWORKER_PATH)
          .run("opgd",
               R"({"y":"zinc","cont":[")" + kDistance + R"(",")" + kElevation + R"(","om"],)" +
                   R"("cat":[")" + kFlooding + R"(","soil","landuse"],"map_units":"metres"})",
               {meuse({{"dist", kDistance}, {"elev", kElevation}, {"ffreq", kFlooding}})},
               workerclient::BridgeOptions(2, workerclient::BridgeOptions::Mode::fast));
  return result;
}

// Every text and category value the charts show.
std::vector<std::string> shownTexts(std::vector<ChartSpec> specs) {
  // The label columns of all the charts are gathered before the first visit, so a column that one
  // chart labels is treated alike in the others.
  std::set<std::string> columns;
  for (const auto& s : specs) {
    const auto c = s.labelColumns();
    columns.insert(c.begin(), c.end());
  }
  std::vector<std::string> out;
  for (auto& s : specs) {
    // mapNames serves as a visitor here: both callbacks record what they are given and return it
    // unchanged.
    s.mapNames(
        [&](const LocalizedText& t) {
          out.push_back(t.en());
          out.push_back(t.zh());
          return t;
        },
        [&](const std::string& v) {
          out.push_back(v);
          return v;
        },
        columns);
  }
  return out;
}

TEST(ChartWorkerTest, LongVariableNamesShowOneDisplayNameInEveryChart) {
  const BridgeResult& r = renamedRun();
  ASSERT_TRUE(r.isOK()) << (r.error ? r.error->en() : "");
  std::vector<ChartSpec> specs;
  for (const auto& chart : r.charts) specs.push_back(chart.spec<ChartSpec>());
  const std::string full[] = {kDistance, kElevation, kFlooding};
  const auto before = shownTexts(specs);
  for (const auto& f : full) {
    // The full names must be visible before the cut; otherwise their absence afterwards would
    // prove nothing.
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const std::string& t) { return t.find(f) != std::string::npos; })) << f;
  }
  const std::vector<ChartSpec> cut = ChartSpec::withNamesCut(specs);
  const auto after = shownTexts(cut);
  // Each display name is 20 characters long: 16 of the name plus "_001", or 19 plus the ellipsis.
  const std::map<std::string, std::string> display = {
      {kDistance, "Soil_property_me_001"}, {kElevation, "Soil_property_me_002"}, {kFlooding, "Flooding_frequency_\u2026"}};
  for (const auto& f : full) {
    SCOPED_TRACE(f);
    bool shown = false;
    for (const auto& t : after) {
      EXPECT_EQ(t.find(f), std::string::npos) << t;
      shown |= t.find(display.at(f)) != std::string::npos;
    }
    EXPECT_TRUE(shown);
  }
  // The plain 20-character cut of the two names that share it appears nowhere.
  for (const auto& t : after) EXPECT_EQ(t.find("Soil_property_measur"), std::string::npos) << t;
  // Categories too: the flooding classes are drawn under the cut name wherever a chart names them.
  std::size_t mentions = 0;
  // Adds one for each text that holds the name, however often it occurs inside that text.
  for (const auto& t : after) mentions += t.find("Flooding_frequency_\u2026") != std::string::npos;
  EXPECT_GE(mentions, 2u);

  // A drawing may shorten a display name further, in the middle. The text stands here twice but is
  // expected once in the pairs, traced through "_001" back to the distance column.
  const std::string svg = "<svg><text x=\"1\">Soil_property…001</text><text>Soil_property…001</text></svg>";
  const auto pairs = ChartSpec::namesShortened(specs, svg, {});
  const std::vector<ChartSpec::NamePair> want = {
      {"Flooding_frequency_\u2026", kFlooding},
      {"Soil_property_me_001", kDistance},
      {"Soil_property_me_002", kElevation},
      {"Soil_property…001", kDistance},
  };
  EXPECT_EQ(pairs, want);
}

// Hostile text: every outcome is a chart or a DecodingError, never a crash.
void decodesOrRefuses(const std::string& text) {
  // Only these two exceptions count as a refusal; any other type escapes and fails the calling
  // test.
  try {
    const ChartSpec s = ChartSpec::decode(text);
    (void)s.encode();
  } catch (const DecodingError&) {
  } catch (const EncodingError&) {
  }
}

TEST(ChartWorkerTest, HostileMutationsOfTheFeatureChart) {
  const BridgeResult& r = opgdRun();
  ASSERT_TRUE(r.isOK());
  const auto feature = r.chart("feature");
  ASSERT_TRUE(feature);
  const std::string& base = feature->json;
  // The fixed seed and plain remainders, in place of library distributions, give the same draws on
  // every platform, so a failure can be repeated for the same chart text.
  std::mt19937_64 random(20261226);
  // Among them are a number beyond the range of double, one past the largest signed 64-bit
  // integer, bytes that are not UTF-8 and an encoded surrogate.
  const std::string pieces[] = {"null", "1e400", "9223372036854775808", "-1", "2.5", "\"\xff\xfe\"", "{}", "[]",
                                "\"", "true", "\"\xed\xa0\x80\""};
  for (int i = 0; i < 800; ++i) {
    // Each round starts from the worker's text again, so damage never builds up beyond four edits.
    std::string t = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % t.size();
      switch (random() % 4) {
        case 0: t[at] = static_cast<char>(random() % 256); break;
        case 1: t.erase(at, 1 + random() % 8); break;
        case 2: t.insert(at, pieces[random() % std::size(pieces)]); break;
        default: t.resize(at); break;
      }
      // Erasing or cutting at 0 can leave nothing, and the next edit would then take a remainder
      // by zero.
      if (t.empty()) t = "{";
    }
    decodesOrRefuses(t);
  }
  for (std::size_t cut = 0; cut < base.size(); cut += 61) decodesOrRefuses(base.substr(0, cut));
  // Nesting past the JSON depth cap.
  decodesOrRefuses(std::string(100000, '[') + std::string(100000, ']'));
  decodesOrRefuses(std::string(100000, '['));
  // The brackets balance, so this is well-formed JSON and has to be refused with a DecodingError
  // all the same.
  EXPECT_THROW(ChartSpec::decode(std::string(600, '[') + std::string(600, ']')), DecodingError);
}

}  // namespace
}  // namespace kestrow::charts
