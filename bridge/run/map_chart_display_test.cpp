// The map charts of real "opgd" runs, stamped with their layer's system and
// shown in another one: every point, cell corner and county border vertex
// lands where PROJ's cs2cs puts it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/map_chart_job.h"
#include "data/map_display.h"
#include "data/testing_data.h"
#include "run/run_engine.h"
#include "workerclient/worker_client.h"

namespace kestrow::run {
namespace {

using charts::ChartSpec;
using charts::Column;
using data::CRS;
using data::MapDisplay::project;
using data::mapchart::Rings;
using data::testing::TempDir;
using toolkit::JSONValue;
using toolkit::Language;
using toolkit::ParamValues;
using toolkit::ToolManifest;
using Mark = charts::Series::Mark;
namespace fs = std::filesystem;

ToolManifest opgd(const std::string& extra) {
  return ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"opgd","name":"opgd","title":{"en":"OPGD"},)"
      R"("engine":{"kind":"morvexcore","entry":"opgd"},)" +
      extra +
      R"("params":[)"
      R"({"id":"layer","type":"layer","label":{"en":"Layer"},"accepts":["point","polygon"]},)"
      R"({"id":"y","type":"field","label":{"en":"Y"},"of":"layer","kind":"numeric"},)"
      R"({"id":"cont","type":"fields","label":{"en":"X"},"of":"layer","kind":"numeric"},)"
      R"({"id":"map_units","type":"choice","label":{"en":"Units"},"choices":[{"value":"auto"},{"value":"Auto"},)"
      R"({"value":"metres"},{"value":"km"},{"value":"degrees"}],"default":"auto"},)"
      R"({"id":"compute_crs","type":"crs","label":{"en":"CRS"},"optional":true,"whenGeographic":true}]})");
}

// One coordinate of a chart before and after projection.
struct Pair {
  double x, y;    // as the chart held it, in its system's axis order
  double px, py;  // projected
};

struct Walk {
  std::vector<Pair> points;  // point, line and tile centres
  std::vector<Pair> vertices;
  int mapPanels = 0;
  int polygonSeries = 0;
};

const std::vector<double>* numbersIn(const ChartSpec& panel, const ChartSpec* figure, const std::string& name) {
  if (const Column* c = panel.data.column(name)) return c->numbers();
  if (figure) {
    if (const Column* c = figure->data.column(name)) return c->numbers();
  }
  return nullptr;
}

const Column* textsIn(const ChartSpec& panel, const ChartSpec* figure, const std::string& name) {
  if (const Column* c = panel.data.column(name)) return c;
  return figure ? figure->data.column(name) : nullptr;
}

// Pairs every coordinate of `in` (a chart or panel; `figure` its figure) with
// the same coordinate of its projection `out` (and the projected figure).
void walk(const ChartSpec& in, const ChartSpec* figure, const ChartSpec& out, const ChartSpec* figureOut, Walk& w,
          const std::string& targetText) {
  if (in.panels) {
    ASSERT_EQ(in.panels->size(), out.panels->size());
    for (std::size_t i = 0; i < in.panels->size(); ++i) walk((*in.panels)[i], &in, (*out.panels)[i], &out, w, targetText);
    return;
  }
  if (!in.map || !in.map->crs) return;
  ++w.mapPanels;
  EXPECT_EQ(out.map->crs, targetText);
  EXPECT_EQ(out.equalAxes, true);
  ASSERT_TRUE(out.x && out.y && out.x->title && out.y->title);
  for (std::size_t i = 0; i < in.series.size(); ++i) {
    const auto& s = in.series[i];
    const auto& t = out.series[i];
    if (s.mark == Mark::polygon) {
      if (!s.rings) continue;
      ++w.polygonSeries;
      const Column* before = textsIn(in, figure, *s.rings);
      const Column* after = textsIn(out, figureOut, *t.rings);
      ASSERT_TRUE(before && after && before->strings() && after->strings());
      ASSERT_EQ(before->count(), after->count());
      for (std::size_t r = 0; r < before->count(); ++r) {
        const auto a = Rings::read((*before->strings())[r]);
        const auto b = Rings::read((*after->strings())[r]);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a) continue;
        const auto fa = a->flat(), fb = b->flat();
        ASSERT_EQ(fa.size(), fb.size());
        for (std::size_t k = 0; k < fa.size(); ++k) w.vertices.push_back({fa[k].x, fa[k].y, fb[k].x, fb[k].y});
      }
      continue;
    }
    if (!s.x || !s.y) continue;
    const auto* xs = numbersIn(in, figure, *s.x);
    const auto* ys = numbersIn(in, figure, *s.y);
    if (!xs || !ys) continue;
    const Column* px = out.data.column(*t.x);
    const Column* py = out.data.column(*t.y);
    ASSERT_TRUE(px && py && px->numbers() && py->numbers());
    for (std::size_t k = 0; k < xs->size(); ++k) {
      w.points.push_back({(*xs)[k], (*ys)[k], (*px->numbers())[k], (*py->numbers())[k]});
    }
  }
}

// cs2cs of the pairs; `swapIn`/`swapOut` when a side is latitude first.
std::vector<std::pair<double, double>> cs2cs(const std::vector<Pair>& pairs, const char* from, const char* to,
                                             bool swapIn, bool swapOut, const fs::path& scratch) {
  std::string text;
  char line[128];
  for (const auto& p : pairs) {
    std::snprintf(line, sizeof line, "%.17g %.17g\n", swapIn ? p.y : p.x, swapIn ? p.x : p.y);
    text += line;
  }
  data::testing::writeFile(scratch, text);
  const auto out = data::testing::runProgram({"/usr/bin/cs2cs", "-f", "%.17g", from, to, scratch.string()});
  EXPECT_EQ(out.exitCode, 0);
  std::istringstream lines(out.out);
  std::vector<std::pair<double, double>> result;
  double a = 0, b = 0, z = 0;
  while (lines >> a >> b >> z) result.emplace_back(swapOut ? b : a, swapOut ? a : b);
  EXPECT_EQ(result.size(), pairs.size());
  return result;
}

class MapChartDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // The run's charts as the run engine saves them: stamped with its system.
  std::vector<ChartSpec> charts(const RunEngine::Prepared& p) {
    const auto result = workerclient::WorkerClient(MORVEXWORKER_PATH)
                            .run(p.plan.engine.entry, p.workerParams, p.tables,
                                 workerclient::BridgeOptions(1, workerclient::BridgeOptions::Mode::fast));
    EXPECT_TRUE(result.isOK()) << (result.error ? result.error->render(Language::en()) : "");
    EXPECT_TRUE(p.mapCRS);
    std::vector<ChartSpec> out;
    for (const auto& c : result.charts) out.push_back(ChartSpec::decode(data::MapDisplay::stamp(c.json, *p.mapCRS)));
    return out;
  }

  TempDir dir;
  RunEngine engine{MORVEXWORKER_PATH};
};

TEST_F(MapChartDisplayTest, MeusePointsShownInLongitudeAndLatitudeAndBack) {
  fs::copy_file(data::testing::fixture("meuse.csv"), dir / "meuse.csv");
  const auto points = data::CSVImport::load(dir / "meuse.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  const auto p = engine.prepare(
      opgd(R"("coords":"native","geometry":true,)"),
      *JSONValue::parse(R"({"layer":")" + points->idText() + R"(","y":"zinc","cont":["dist","elev"]})").object(),
      {points});
  const auto wgs = *CRS::fromUserInput("EPSG:4326");
  const auto rd = *CRS::fromUserInput("EPSG:28992");
  Walk w;
  bool sharedPoints = false;
  for (const auto& chart : charts(p)) {
    const auto shown = project(chart, wgs);
    walk(chart, nullptr, shown, nullptr, w, "EPSG:4326");
    if (chart.panels) {
      // The figure's x and y are converted once for all its panels.
      data::mapchart::Job job(wgs, chart.data);
      for (const auto& panel : *chart.panels) job.panel(panel);
      EXPECT_LE(job.points.size(), 1u);
      sharedPoints |= job.points.size() == 1 && chart.panels->size() > 1;
    }
    // Back into RD New: where cs2cs takes the shown points back, which PROJ's
    // datum shift puts within a millimetre of where the run had them.
    Walk back;
    walk(shown, nullptr, project(shown, rd), nullptr, back, "EPSG:28992");
    if (back.points.empty()) continue;
    const auto expected = cs2cs(back.points, "EPSG:4326", "EPSG:28992", true, false, dir / "back.txt");
    const std::size_t first = w.points.size() - back.points.size();
    for (std::size_t i = 0; i < back.points.size(); ++i) {
      ASSERT_NEAR(back.points[i].px, expected[i].first, 1e-6) << i;
      ASSERT_NEAR(back.points[i].py, expected[i].second, 1e-6) << i;
      ASSERT_NEAR(back.points[i].px, w.points[first + i].x, 1e-3) << i;
      ASSERT_NEAR(back.points[i].py, w.points[first + i].y, 1e-3) << i;
    }
  }
  EXPECT_TRUE(sharedPoints);
  EXPECT_GT(w.mapPanels, 0);
  ASSERT_GE(w.points.size(), 155u);
  // printf "x y\n" | cs2cs -f %.17g EPSG:28992 EPSG:4326 (latitude first out)
  const auto expected = cs2cs(w.points, "EPSG:28992", "EPSG:4326", false, true, dir / "meuse.txt");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NEAR(w.points[i].px, expected[i].first, 1e-9) << i;
    ASSERT_NEAR(w.points[i].py, expected[i].second, 1e-9) << i;
  }
}

TEST_F(MapChartDisplayTest, NCCountiesShownInUTM17) {
  fs::copy_file(data::testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  const auto counties = data::DataSource::loadVector(dir / "nc.gpkg");
  const auto p = engine.prepare(
      opgd(R"("coords":"native","geometry":true,)"),
      *JSONValue::parse(R"({"layer":")" + counties->idText() + R"(","y":"BIR74","cont":["AREA","SID74"]})").object(),
      {counties});
  const auto utm = *CRS::fromUserInput("EPSG:32617");
  Walk w;
  bool sharedRings = false;
  for (const auto& chart : charts(p)) {
    const auto shown = project(chart, utm);
    walk(chart, nullptr, shown, nullptr, w, "EPSG:32617");
    if (chart.panels) {
      data::mapchart::Job job(utm, chart.data);
      for (const auto& panel : *chart.panels) job.panel(panel);
      EXPECT_LE(job.rings.size(), 1u);
      sharedRings |= job.rings.size() == 1;
    }
    std::function<void(const ChartSpec&)> check = [&](const ChartSpec& s) {
      if (s.panels) {
        for (const auto& q : *s.panels) check(q);
      }
      if (s.map && s.map->crs) {
        EXPECT_EQ(s.map->units, charts::MapStyle::Units::metres);
        EXPECT_EQ(s.x->title->id(), "datakit.mapdisplay.x_coordinate.d4360f");
        // A projected map carries the north and scale of its centre.
        EXPECT_TRUE(s.map->northAngle && s.map->groundFactor);
      }
    };
    check(shown);
  }
  EXPECT_TRUE(sharedRings);
  EXPECT_GT(w.polygonSeries, 0);
  ASSERT_GT(w.vertices.size(), 1000u);
  // cs2cs -f %.17g EPSG:4267 EPSG:32617, latitude first in
  const auto expected = cs2cs(w.vertices, "EPSG:4267", "EPSG:32617", true, false, dir / "nc.txt");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NEAR(w.vertices[i].px, expected[i].first, 1e-6) << i;
    ASSERT_NEAR(w.vertices[i].py, expected[i].second, 1e-6) << i;
  }
  if (!w.points.empty()) {
    const auto centres = cs2cs(w.points, "EPSG:4267", "EPSG:32617", true, false, dir / "ncp.txt");
    for (std::size_t i = 0; i < centres.size(); ++i) {
      if (std::isnan(w.points[i].x)) continue;
      ASSERT_NEAR(w.points[i].px, centres[i].first, 1e-6) << i;
      ASSERT_NEAR(w.points[i].py, centres[i].second, 1e-6) << i;
    }
  }
}

}  // namespace
}  // namespace kestrow::run
